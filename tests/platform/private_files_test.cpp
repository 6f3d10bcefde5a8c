// The user's files are readable by the user alone, whatever the session's umask.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "platform/paths/private_files.h"

using namespace quillsong;

namespace {

// Uses lstat so that a link would be reported itself and not its target. The mask drops the file
// type and keeps the permission bits along with setuid, setgid and sticky.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// The mode is set after creation because chmod, unlike creating a file, is not subject to the
// umask, so the file gets exactly the mode asked for.
void writeWithMode(const QString& path, mode_t mode) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

}  // namespace

TEST(PrivateFiles, OurFoldersAreCreatedPrivateWhateverTheUmask) {
    ::umask(022);
    // A umask of 022 alone would leave a plainly created folder at 0755, so 0700 shows that the
    // mode is chosen by the path functions.
    for (const QString& folder : {AppPaths::recordingsDir(), AppPaths::applicationSupport(), AppPaths::settingsDir(),
                                  AppPaths::logsDir(), AppPaths::customSoundsDir()})
        EXPECT_EQ(modeOf(folder), 0700u) << folder.toStdString();
}

TEST(PrivateFiles, StartTightensEarlierFilesWithoutFollowingLinks) {
    ::umask(022);
    // Sets up what an earlier start could have left behind: open folders at 0755 and files at
    // 0644.
    const QString support = AppPaths::applicationSupport();
    ::chmod(QFile::encodeName(support).constData(), 0755);
    const QString store = support + QStringLiteral("/default.store");
    const QString recording = AppPaths::recordingsDir() + QStringLiteral("/take.wav");
    const QString settings = AppPaths::settingsDir() + QStringLiteral("/settings.json");
    const QString outside = QDir::home().filePath(QStringLiteral("shared.txt"));
    for (const QString& path : {store, recording, settings, outside}) writeWithMode(path, 0644);
    ::chmod(QFile::encodeName(AppPaths::recordingsDir()).constData(), 0755);
    // The link lies inside a protected folder and its target outside. A plain chmod on the link
    // would change the target, which the check on the outside file would catch.
    ASSERT_TRUE(QFile::link(outside, support + QStringLiteral("/link.txt")));

    PrivateFiles::protectAtStart();
    for (const QString& path : {store, recording, settings}) EXPECT_EQ(modeOf(path), 0600u) << path.toStdString();
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(AppPaths::recordingsDir()), 0700u);
    EXPECT_EQ(modeOf(outside), 0644u);  // a link is no licence to change what it points at

    // New files from now on are private too: the settings, any file the app writes.
    UserDefaults::standard().set(QStringLiteral("SomeKey"), true);
    ASSERT_TRUE(UserDefaults::standard().synchronize());
    EXPECT_EQ(modeOf(AppPaths::settingsDir() + QStringLiteral("/settings.json")), 0600u);
    const QString fresh = AppPaths::recordingsDir() + QStringLiteral("/new.wav");
    QFile f(fresh);
    // Opened with no permissions given, this file would come out as 0644 under the umask set at
    // the top. 0600 shows that protectAtStart also changed what new files get.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(modeOf(fresh), 0600u);
}
