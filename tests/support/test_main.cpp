// Entry point of every test executable: each process gets a private HOME and private
// XDG folders, then a QApplication (offscreen unless a test sets the platform).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

#include "engines/model_file_verifier.h"
#include "engines/serial_executor.h"
#include "model/credentials/api_key_manager.h"
#include "support/layout_checks.h"
#include "support/waits.h"

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/quillsong-test-XXXXXX"));
    if (!home.isValid()) {
        fprintf(stderr, "cannot create a private test folder\n");
        return 2;
    }
    const QByteArray root = home.path().toUtf8();
    for (const char* sub : {"config", "data", "state", "cache", "runtime", "Downloads"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(sub));
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_DOWNLOAD_DIR", (root + "/Downloads").constData(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillsong"));
    QApplication::setOrganizationDomain(QStringLiteral("quellstone.com"));
    // No popover or dialog that a test opens may cut its text.
    quillsong::test::OpeningWindowTextCheck textCheck;
    app.installEventFilter(&textCheck);
    // Model files are loaded once in a child before use: the child is the app itself.
    quillsong::ModelFileVerifier::setProbeProgram(QStringLiteral(QUILLSONG_APP_BINARY));
    // The rig's keyring answers, if slowly on a loaded machine: tests read what they
    // just stored. The tests of a stalled keyring set the application's own bound.
    quillsong::APIKeyManager::setInteractiveWait(std::chrono::milliseconds(quillsong::test::kEventWaitMs));
    const int result = RUN_ALL_TESTS();
    // As the app does at quit: a model load or run a test left behind (a pre-warm, say)
    // ends before the statics it uses are destroyed.
    quillsong::SerialExecutor::stopAll();
    return result;
}
