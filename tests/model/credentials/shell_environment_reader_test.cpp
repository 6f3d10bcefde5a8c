// The login-shell environment reader against fixture shells.
#include "credentials_support.h"
#include "support/waits.h"

#include "model/credentials/shell_environment_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillsong;

namespace {

QString fixture(const char* name) {
    return QStringLiteral(QUILLSONG_SOURCE_DIR "/tests/model/credentials/fixtures/") + QLatin1String(name);
}

ShellEnvironmentReader::Options withShell(const char* name, int timeoutMs = 5000) {
    ShellEnvironmentReader::Options options;
    options.shellPath = fixture(name);
    options.timeout = std::chrono::milliseconds(timeoutMs);
    return options;
}

}  // namespace

TEST(ShellEnvironmentReaderTest, ValuesStayWholeAndNothingIsForged) {
    qputenv("SHELL", fixture("values.sh").toUtf8());  // the reader's own choice of shell
    ShellEnvironmentReader reader;
    test::LogCapture logs;
    reader.loadEnvironment();
    EXPECT_EQ(reader.value(QStringLiteral("QS_WITH_EQUALS")), QStringLiteral("b=c=d"));
    EXPECT_EQ(reader.value(QStringLiteral("QS_EMPTY")), QString());
    EXPECT_EQ(reader.value(QStringLiteral("QS_MULTILINE")), QStringLiteral("first line\nQS_FORGED=1\nlast line"));
    EXPECT_EQ(reader.value(QStringLiteral("QS_UNICODE")), QStringLiteral("grüße ✓"));
    EXPECT_FALSE(reader.value(QStringLiteral("QS_FORGED")));
    EXPECT_FALSE(reader.value(QStringLiteral("QS_NOISE")));        // start-up output is not the environment
    EXPECT_FALSE(reader.value(QStringLiteral("qs_with_equals")));  // exact case
    EXPECT_TRUE(logs.contains(QStringLiteral("Loaded %1 environment variables from shell").arg(reader.count())));
}

// Debian's ~/.bashrc returns at once unless the shell is interactive; the login shell
// reads it through ~/.profile.
TEST(ShellEnvironmentReaderTest, ExportsOfAnInteractiveBashrcAreFound) {
    const QDir home(QDir::homePath());
    auto write = [&](const char* name, const char* text) {
        QFile file(home.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write(".profile", "if [ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ]; then . \"$HOME/.bashrc\"; fi\n");
    write(".bashrc", "case $- in *i*) ;; *) return;; esac\nexport QS_FROM_BASHRC=interactive\n");
    ShellEnvironmentReader::Options options;
    options.shellPath = QStringLiteral("/bin/bash");
    ShellEnvironmentReader reader(options);
    reader.loadEnvironment();
    EXPECT_EQ(reader.value(QStringLiteral("QS_FROM_BASHRC")), QStringLiteral("interactive"));
    QFile::remove(home.filePath(QStringLiteral(".profile")));
    QFile::remove(home.filePath(QStringLiteral(".bashrc")));
}

// Starting the read never waits for the shell; the first look-up does.
TEST(ShellEnvironmentReaderTest, StartReturnsAtOnceAndTheLookUpWaits) {
    QTemporaryDir dir;
    const QString gate = dir.filePath(QStringLiteral("gate"));
    const QString started = dir.filePath(QStringLiteral("started"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    qputenv("QS_GATE", gate.toUtf8());
    qputenv("QS_STARTED", started.toUtf8());
    ShellEnvironmentReader reader(withShell("gated.sh", 60000));
    reader.startLoading();  // the shell now waits at its gate: this returned without it
    reader.startLoading();  // once
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(started); }, quillsong::test::kEventWaitMs));
    QFile opener(gate);
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("go\n");
    opener.close();
    EXPECT_EQ(reader.value(QStringLiteral("QS_AFTER_GATE")), QStringLiteral("opened"));
    reader.loadEnvironment();  // already loaded: no second shell
    QFile marks(started);
    ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
    EXPECT_EQ(marks.readAll(), QByteArray("started\n"));
}

TEST(ShellEnvironmentReaderTest, ParsingRules) {
    const auto parsed = ShellEnvironmentReader::parseNulSeparated(
        QStringLiteral("A=b=c") + QChar(0) + QStringLiteral("E=") + QChar(0) + QStringLiteral("=x") + QChar(0) +
        QStringLiteral("no equals") + QChar(0) + QStringLiteral("D=1") + QChar(0) + QStringLiteral("D=2") + QChar(0));
    const QHash<QString, QString> expected{{"A", "b=c"}, {"E", ""}, {"D", "2"}};
    EXPECT_EQ(parsed, expected);
}

TEST(ShellEnvironmentReaderTest, LargeOutputIsReadCompletely) {
    ShellEnvironmentReader reader(withShell("big.sh"));
    reader.loadEnvironment();
    const auto big = reader.value(QStringLiteral("QS_BIG"));
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, QString(102400, QLatin1Char('x')));
}

TEST(ShellEnvironmentReaderTest, ShellThatNeverExitsIsStoppedWithItsChildren) {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    qputenv("QS_PIDFILE", pidFile.toUtf8());
    ShellEnvironmentReader reader(withShell("hang.sh", 500));
    test::LogCapture logs;
    reader.loadEnvironment();
    EXPECT_EQ(reader.count(), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("did not finish within 500 ms")));

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t sleeper = pid_t(file.readAll().trimmed().toLong());
    ASSERT_GT(sleeper, 0);
    // The sleeping child went with the shell (it may linger as a zombie until reaped).
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(sleeper));
        gone = !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
        if (!gone) QThread::msleep(20);
    }
    EXPECT_TRUE(gone);
}

TEST(ShellEnvironmentReaderTest, MissingOrFailingShellLeavesItEmptyAndRunsOnce) {
    {
        ShellEnvironmentReader reader(withShell("does-not-exist.sh"));
        test::LogCapture logs;
        reader.loadEnvironment();
        EXPECT_EQ(reader.count(), 0);
        EXPECT_TRUE(logs.contains(QStringLiteral("Failed to read shell environment: ")));
    }
    QTemporaryDir dir;
    const QString countFile = dir.filePath(QStringLiteral("count"));
    qputenv("QS_COUNTFILE", countFile.toUtf8());
    ShellEnvironmentReader reader(withShell("counting_fail.sh"));
    reader.loadEnvironment();
    reader.loadEnvironment();
    EXPECT_EQ(reader.count(), 0);
    QFile file(countFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("run\n"));
}

TEST(ShellEnvironmentReaderTest, OutputThatIsNotUTF8IsRejected) {
    ShellEnvironmentReader reader(withShell("bad_utf8.sh"));
    test::LogCapture logs;
    reader.loadEnvironment();
    EXPECT_EQ(reader.count(), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("Could not decode shell environment output")));
}

TEST(ShellEnvironmentReaderTest, ShellChoice) {
    qputenv("SHELL", "/usr/bin/fish-of-choice");
    EXPECT_EQ(ShellEnvironmentReader::chooseShell(), QStringLiteral("/usr/bin/fish-of-choice"));
    qunsetenv("SHELL");
    const passwd* entry = getpwuid(getuid());
    const QString expected = entry && entry->pw_shell && *entry->pw_shell ? QString::fromLocal8Bit(entry->pw_shell)
                                                                          : QStringLiteral("/bin/sh");
    EXPECT_EQ(ShellEnvironmentReader::chooseShell(), expected);
}
