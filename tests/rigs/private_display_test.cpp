// Private X displays beside other X servers: a number another server holds by its lock
// file (started, not listening yet) or listens on without a lock (as -displayfd servers
// do) is never taken, and the server on the chosen number is the one started for it.
#include "support/private_desktop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <QFile>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillsong::test;

namespace {

QString lockFile(int number) { return QStringLiteral("/tmp/.X%1-lock").arg(number); }

// The process serving the display, from a connection to it; 0 when none answers.
long serverOf(int number) {
    Display* display = XOpenDisplay(QStringLiteral(":%1").arg(number).toLatin1().constData());
    if (!display) return 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = ::getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    XCloseDisplay(display);
    return known ? peer.pid : 0;
}

}  // namespace

TEST(PrivateDisplay, NumbersOtherServersHoldOrListenOnAreLeftToThem) {
    // A range of free numbers of this process's own.
    int base = 2000 + int(::getpid() % 4000);
    while (QFile::exists(lockFile(base)) || QFile::exists(lockFile(base + 1)) || QFile::exists(lockFile(base + 2)))
        base += 3;

    // base: a server that has taken its lock and does not listen yet (its pid: a live
    // process, this one), written the way X servers write it.
    const int held = ::open(lockFile(base).toLatin1().constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    ASSERT_GE(held, 0);
    const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n';
    ASSERT_EQ(::write(held, pid.constData(), size_t(pid.size())), pid.size());
    ::close(held);
    struct RemoveLock {
        QString path;
        ~RemoveLock() { QFile::remove(path); }
    } removeLock{lockFile(base)};

    // base + 1: a server that listens but keeps no lock.
    QString error;
    const std::optional<XServer> lockless = startXServer(base + 1, &error);
    ASSERT_TRUE(lockless) << error.toStdString();
    ASSERT_EQ(lockless->number, base + 1);
    ASSERT_TRUE(QFile::remove(lockFile(base + 1)));

    const std::optional<XServer> chosen = startXServer(base, &error);
    ASSERT_TRUE(chosen) << error.toStdString();
    EXPECT_EQ(chosen->number, base + 2);
    EXPECT_EQ(serverOf(chosen->number), chosen->pid) << "the display answers for another server";
    EXPECT_EQ(serverOf(base + 1), lockless->pid) << "the server beside it lost its display";
    EXPECT_TRUE(QFile::exists(lockFile(chosen->number))) << "the chosen display keeps no lock for others to see";
    stopXServer(*chosen);
    stopXServer(*lockless);
}
