#include "support/rigs.h"
#include "support/waits.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <QtEndian>

#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdlib>

namespace quillsong::test {
namespace {

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

QString envOr(const char* name, const char* fallback) {
    const QString v = env(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

// Names with-rigs uses in its own messages and in $QUILLSONG_RIGS_FAILED.
struct RigInfo {
    Rig rig;
    const char* title;
    const char* launcherName;
};
constexpr RigInfo kRigs[] = {
    {Rig::X11, "X11 (Xvfb)", "x11"},
    {Rig::Pulse, "PulseAudio", "pulseaudio"},
    {Rig::SecretService, "Secret Service (gnome-keyring)", "secret-service"},
    {Rig::AtSpi, "AT-SPI", "at-spi"},
    {Rig::Wayland, "Wayland (headless sway)", "wayland"},
    {Rig::XWayland, "sway with XWayland", "xwayland"},
    {Rig::KWin, "KWin (headless Plasma compositor)", "kwin"},
    {Rig::Mutter, "mutter (headless GNOME compositor)", "mutter"},
};

QString probeX11() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return QStringLiteral("DISPLAY is not set");
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return QStringLiteral("cannot open display %1").arg(env("DISPLAY"));
    int opcode = 0, event = 0, error = 0;
    QString problem;
    if (!XQueryExtension(dpy, "XTEST", &opcode, &event, &error))
        problem = QStringLiteral("the display has no XTEST extension");
    else if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error))
        problem = QStringLiteral("the display has no XInput extension");
    XCloseDisplay(dpy);
    return problem;
}

QString probePulse() {
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) return QStringLiteral("PULSE_SERVER is not set");
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 640;
    for (const QString& source : {sineSourceName(), pipeSourceName()}) {
        int err = 0;
        const QByteArray dev = source.toUtf8();
        pa_simple* s = pa_simple_new(nullptr, "quillsong-tests", PA_STREAM_RECORD, dev.constData(), "rig probe", &spec,
                                     nullptr, &attr, &err);
        if (!s)
            return QStringLiteral("cannot record from %1 on %2: %3")
                .arg(source, env("PULSE_SERVER"), QString::fromUtf8(pa_strerror(err)));
        pa_simple_free(s);
    }
    return {};
}

// A connection of its own, so that a probe always sees the current environment.
QString probeDBusName(const QString& service) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("DBUS_SESSION_BUS_ADDRESS is not set");
    const QString name = QStringLiteral("rig-probe-") + QUuid::createUuid().toString(QUuid::Id128);
    QString problem;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (!bus.isConnected())
            problem = QStringLiteral("cannot connect to the session bus: %1").arg(bus.lastError().message());
        else if (!bus.interface()->isServiceRegistered(service))
            problem = QStringLiteral("nobody owns %1 on the session bus").arg(service);
    }
    QDBusConnection::disconnectFromBus(name);
    return problem;
}

QString probeWayland() {
    if (qEnvironmentVariableIsEmpty("QUILLSONG_WAYLAND_DISPLAY"))
        return QStringLiteral("QUILLSONG_WAYLAND_DISPLAY is not set");
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) return QStringLiteral("SWAYSOCK is not set");
    const QString keys = env("QUILLSONG_WAYLAND_KEYS");
    if (keys.isEmpty() || !QFileInfo(keys).exists())
        return QStringLiteral("the seat keyboard's QUILLSONG_WAYLAND_KEYS is missing");
    wl_display* display = wl_display_connect(waylandDisplay().constData());
    if (!display) return QStringLiteral("cannot connect to %1").arg(env("QUILLSONG_WAYLAND_DISPLAY"));
    const int rc = wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return rc < 0 ? QStringLiteral("the compositor does not answer") : QString();
}

QString probeXWayland() {
    const QByteArray x11 = qgetenv("QUILLSONG_XWAYLAND_DISPLAY");
    if (x11.isEmpty() || qEnvironmentVariableIsEmpty("QUILLSONG_XWAYLAND_SWAYSOCK"))
        return QStringLiteral("QUILLSONG_XWAYLAND_DISPLAY or QUILLSONG_XWAYLAND_SWAYSOCK is not set");
    wl_display* display = wl_display_connect(xwaylandWaylandDisplay().constData());
    if (!display) return QStringLiteral("cannot connect to %1").arg(env("QUILLSONG_XWAYLAND_WAYLAND_DISPLAY"));
    const int rc = wl_display_roundtrip(display);
    wl_display_disconnect(display);
    if (rc < 0) return QStringLiteral("the compositor does not answer");
    Display* dpy = XOpenDisplay(x11.constData());
    if (!dpy) return QStringLiteral("cannot open its X display %1").arg(QString::fromLocal8Bit(x11));
    XCloseDisplay(dpy);
    return {};
}

// KWin and mutter come up in the background: wait for the word of with-rigs.
QString probeBackgroundRig(const char* stateVariable, const QString& name) {
    const QString state = env(stateVariable);
    if (state.isEmpty()) return QStringLiteral("%1 is not set").arg(QLatin1String(stateVariable));
    QFile file(state);
    QDeadlineTimer deadline(kEventWaitMs);
    while (!file.exists() && !deadline.hasExpired()) QThread::msleep(50);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("with-rigs never said whether %1 started").arg(name);
    const QString said = QString::fromLocal8Bit(file.readAll()).trimmed();
    return said == QLatin1String("ready") ? QString() : said;
}

QString probe(Rig rig) {
    switch (rig) {
    case Rig::X11: return probeX11();
    case Rig::Pulse: return probePulse();
    case Rig::SecretService: return probeDBusName(QStringLiteral("org.freedesktop.secrets"));
    case Rig::AtSpi: return probeDBusName(QStringLiteral("org.a11y.Bus"));
    case Rig::Wayland: return probeWayland();
    case Rig::XWayland: return probeXWayland();
    case Rig::KWin: return probeBackgroundRig("QUILLSONG_KWIN_STATE", QStringLiteral("KWin"));
    case Rig::Mutter: return probeBackgroundRig("QUILLSONG_MUTTER_STATE", QStringLiteral("mutter"));
    }
    return QStringLiteral("unknown rig");
}

}  // namespace

::testing::AssertionResult requireRig(Rig rigs) {
    QStringList failures;
    const QStringList failedAtStart = env("QUILLSONG_RIGS_FAILED").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const bool inRigs = !qEnvironmentVariableIsEmpty("QUILLSONG_RIGS");
    for (const RigInfo& info : kRigs) {
        if (!(rigs & info.rig)) continue;
        const QString problem = probe(info.rig);
        if (problem.isEmpty()) continue;
        QString how;
        if (!inRigs) how = QStringLiteral("run the tests through tests/support/with-rigs (make test does)");
        else if (failedAtStart.contains(QLatin1String(info.launcherName)))
            how = QStringLiteral("with-rigs could not start it; its reason is printed at the top of the run");
        else how = QStringLiteral("it was started by with-rigs but no longer answers");
        failures << QStringLiteral("the %1 test rig is missing (%2): %3").arg(QLatin1String(info.title), problem, how);
    }
    if (failures.isEmpty()) {
        if (rigs & Rig::X11) lockDisplay();
        if (rigs & Rig::Wayland) holdRigLock(QStringLiteral("wayland-seat"));
        if (rigs & Rig::XWayland) holdRigLock(QStringLiteral("xwayland-seat"));
        if (rigs & Rig::KWin) holdRigLock(QStringLiteral("kwin-seat"));
        if (rigs & Rig::Mutter) holdRigLock(QStringLiteral("mutter-seat"));
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << failures.join(QLatin1Char('\n')).toStdString();
}

QString speakersSinkName() { return envOr("QUILLSONG_SPEAKERS_SINK_NAME", "quillsong_speakers"); }
QString sineSourceName() { return envOr("QUILLSONG_SINE_SOURCE_NAME", "quillsong_sine_mic"); }
void holdRigLock(const QString& resource) {
    static QSet<QString> held;
    if (held.contains(resource)) return;
    QString dir = env("QUILLSONG_RIG_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath();
    QString tag = env("DISPLAY");
    tag.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QByteArray path =
        (dir + QStringLiteral("/quillsong-rig-") + resource + tag + QStringLiteral(".lock")).toUtf8();
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // Another test process holds it: say so, so that a test whose time runs out while
    // it waits here shows where its time went.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "waiting for the %s rig, which another test holds\n", qPrintable(resource));
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        std::fprintf(stderr, "got the %s rig\n", qPrintable(resource));
    }
    held.insert(resource);  // the descriptor stays open: the lock lasts as long as the process
}

void lockDisplay() { holdRigLock(QStringLiteral("display")); }

QByteArray waylandDisplay() { return qgetenv("QUILLSONG_WAYLAND_DISPLAY"); }
QByteArray xwaylandWaylandDisplay() { return qgetenv("QUILLSONG_XWAYLAND_WAYLAND_DISPLAY"); }
QByteArray kwinWaylandDisplay() { return qgetenv("QUILLSONG_KWIN_WAYLAND_DISPLAY"); }
QByteArray mutterWaylandDisplay() { return qgetenv("QUILLSONG_MUTTER_WAYLAND_DISPLAY"); }

XDisplayAccess mutterX11Display() {
    // with-rigs writes the display mutter chose beside its socket; mutter writes the
    // authority file there (its XDG_RUNTIME_DIR).
    const QDir dir = QFileInfo(QString::fromLocal8Bit(mutterWaylandDisplay())).dir();
    QFile file(dir.filePath(QStringLiteral("x11-display")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QStringList authority =
        dir.entryList({QStringLiteral(".mutter-Xwaylandauth.*")}, QDir::Files | QDir::Hidden | QDir::System);
    return {QString::fromLocal8Bit(file.readAll()).trimmed(),
            authority.isEmpty() ? QString() : dir.filePath(authority.first())};
}

namespace {
// One "key CODE 1|0" line to the rig keyboard whose command pipe `variable` names.
bool rigKey(const char* variable, unsigned code, bool pressed) {
    const QByteArray path = qgetenv(variable);
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const QByteArray line = QByteArrayLiteral("key ") + QByteArray::number(code) + (pressed ? " 1\n" : " 0\n");
    const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    return ok;
}
}  // namespace

bool kwinKey(unsigned code, bool pressed) { return rigKey("QUILLSONG_KWIN_KEYS", code, pressed); }
bool waylandKey(unsigned code, bool pressed) { return rigKey("QUILLSONG_WAYLAND_KEYS", code, pressed); }

bool waylandChord(const QList<unsigned>& modifiers, unsigned code) {
    bool ok = true;
    for (const unsigned modifier : modifiers) ok &= waylandKey(modifier, true);
    ok &= waylandKey(code, true) && waylandKey(code, false);
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it) ok &= waylandKey(*it, false);
    return ok;
}

QString compositorExecutable(const QString& program) {
    QString dir = env("QUILLSONG_RIG_DIR");
    if (dir.isEmpty()) return {};
    dir += QStringLiteral("/exec");
    if (!QDir().mkpath(dir)) return {};
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ExeGroup | QFileDevice::ExeOther);
    // Each test process copies to a name of its own and renames, so a copy that another
    // process is running is never overwritten.
    const QString target = dir + QLatin1Char('/') + QFileInfo(program).fileName();
    const QString partial = target + QStringLiteral(".") + QString::number(QCoreApplication::applicationPid());
    QFile::remove(partial);
    if (!QFile::copy(program, partial)) return {};
    QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther);
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return {};
    }
    return target;
}

QString pipeSourceName() {
    holdRigLock(QStringLiteral("pipe-microphone"));
    return envOr("QUILLSONG_PIPE_SOURCE_NAME", "quillsong_pipe_mic");
}
QString pipeFeedSinkName() { return envOr("QUILLSONG_PIPE_FEED_SINK", "quillsong_mic_feed"); }

QByteArray speechPcm(const QString& text, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return QByteArray();
    };
    // espeak-ng reads the text from stdin, so no text is ever taken for an option.
    QProcess speak;
    QProcess convert;
    speak.setStandardOutputProcess(&convert);
    convert.start(QStringLiteral("sox"),
                  {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("wav"), QStringLiteral("-"),
                   QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"), QStringLiteral("16000"),
                   QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"),
                   QStringLiteral("-e"), QStringLiteral("signed-integer"), QStringLiteral("-L"), QStringLiteral("-")});
    speak.start(QStringLiteral("espeak-ng"),
                {QStringLiteral("--stdout"), QStringLiteral("-v"), QStringLiteral("en-us")});
    if (!speak.waitForStarted(kEventWaitMs)) return fail(QStringLiteral("cannot start espeak-ng (package espeak-ng)"));
    if (!convert.waitForStarted(kEventWaitMs)) return fail(QStringLiteral("cannot start sox (package sox)"));
    speak.write(text.toUtf8());
    speak.closeWriteChannel();
    if (!speak.waitForFinished(kEventWaitMs) || speak.exitCode() != 0)
        return fail(QStringLiteral("espeak-ng failed: %1").arg(QString::fromLocal8Bit(speak.readAllStandardError())));
    if (!convert.waitForFinished(kEventWaitMs) || convert.exitCode() != 0)
        return fail(QStringLiteral("sox failed: %1").arg(QString::fromLocal8Bit(convert.readAllStandardError())));
    QByteArray pcm = convert.readAllStandardOutput();
    if (pcm.isEmpty()) return fail(QStringLiteral("espeak-ng produced no audio for \"%1\"").arg(text));
    return pcm;
}

::testing::AssertionResult writeWav(const QString& path, const QByteArray& pcm) {
    auto le32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    const quint32 rate = 16000;
    QByteArray wav;
    wav += "RIFF" + le32(36 + pcm.size()) + "WAVE";
    wav += "fmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) + le16(16);
    wav += "data" + le32(pcm.size()) + pcm;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size())
        return ::testing::AssertionFailure()
               << "cannot write " << path.toStdString() << ": " << f.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult speechWav(const QString& text, const QString& path) {
    QString error;
    const QByteArray pcm = speechPcm(text, &error);
    if (pcm.isEmpty()) return ::testing::AssertionFailure() << error.toStdString();
    return writeWav(path, pcm);
}

MicrophoneFeed::MicrophoneFeed(QByteArray pcm, QString error) {
    done_ = std::async(std::launch::async, [this, pcm = std::move(pcm), error]() -> QString {
        if (!error.isEmpty()) return error;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
        const QByteArray sink = pipeFeedSinkName().toUtf8();
        int err = 0;
        // A short buffer keeps the feed sink (and so the microphone) at low latency.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = 3200;
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        pa_simple* s = pa_simple_new(nullptr, "quillsong-tests", PA_STREAM_PLAYBACK, sink.constData(),
                                     "pipe microphone", &spec, nullptr, &attr, &err);
        if (!s)
            return QStringLiteral("cannot play into %1 (the PulseAudio test rig): %2")
                .arg(QString::fromUtf8(sink), QString::fromUtf8(pa_strerror(err)));
        QString problem;
        // 100 ms at a time, so that stop() takes effect quickly; the sink paces us.
        constexpr qsizetype chunk = 3200;
        for (qsizetype at = 0; at < pcm.size() && !stop_; at += chunk) {
            const qsizetype n = std::min(chunk, pcm.size() - at);
            if (pa_simple_write(s, pcm.constData() + at, static_cast<size_t>(n), &err) < 0) {
                problem = QStringLiteral("writing to %1 failed: %2")
                              .arg(QString::fromUtf8(sink), QString::fromUtf8(pa_strerror(err)));
                break;
            }
        }
        if (problem.isEmpty() && !stop_ && pa_simple_drain(s, &err) < 0)
            problem = QStringLiteral("draining %1 failed: %2")
                          .arg(QString::fromUtf8(sink), QString::fromUtf8(pa_strerror(err)));
        pa_simple_free(s);
        return problem;
    });
}

MicrophoneFeed::~MicrophoneFeed() {
    stop();
    if (done_.valid()) done_.wait();
}

void MicrophoneFeed::stop() { stop_ = true; }

bool MicrophoneFeed::finished() const {
    return done_.valid() && done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

::testing::AssertionResult MicrophoneFeed::wait(int timeoutMs) {
    if (!done_.valid()) return ::testing::AssertionFailure() << "the microphone feed was already waited for";
    if (done_.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return ::testing::AssertionFailure() << "the microphone feed did not finish within " << timeoutMs << " ms";
    const QString problem = done_.get();
    if (!problem.isEmpty()) return ::testing::AssertionFailure() << problem.toStdString();
    return ::testing::AssertionSuccess();
}

std::unique_ptr<MicrophoneFeed> feedPipeMicrophone(const QString& text, int leadingSilenceMs) {
    QString error;
    QByteArray pcm = speechPcm(text, &error);
    if (!pcm.isEmpty() && leadingSilenceMs > 0) pcm.prepend(QByteArray(leadingSilenceMs * 32, '\0'));
    return std::make_unique<MicrophoneFeed>(std::move(pcm), error);
}

std::unique_ptr<MicrophoneFeed> feedPipeMicrophonePcm(QByteArray pcm) {
    holdRigLock(QStringLiteral("pipe-microphone"));
    return std::make_unique<MicrophoneFeed>(std::move(pcm));
}

}  // namespace quillsong::test
