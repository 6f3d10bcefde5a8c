#include "platform/paths/app_paths.h"

#include <gtest/gtest.h>

#include <QDir>

using quillsong::AppPaths;

TEST(AppPaths, FollowsXdgVariablesAndCreatesFolders) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    EXPECT_EQ(AppPaths::storeFile(), data + "/com.quellstone.QuillsongMac/default.store");
    EXPECT_EQ(AppPaths::recordingsDir(), data + "/com.quellstone.QuillsongMac/Recordings");
    EXPECT_EQ(AppPaths::customSoundsDir(), data + "/Quillsong/CustomSounds");
    EXPECT_TRUE(QDir(AppPaths::recordingsDir()).exists());
    EXPECT_EQ(AppPaths::settingsDir(), qEnvironmentVariable("XDG_CONFIG_HOME") + "/com.quellstone.QuillsongMac");
    EXPECT_EQ(AppPaths::logsDir(), qEnvironmentVariable("XDG_STATE_HOME") + "/com.quellstone.QuillsongMac/logs");
}

TEST(AppPaths, RelativeXdgValueFallsBackToHome) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(AppPaths::dataHome(), QDir::homePath() + "/.local/share");
    qputenv("XDG_DATA_HOME", saved);
}
