#pragma once
#include "platform/intents/running_instance.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

namespace quillsong {

// The application's D-Bus face on the session bus: the recorder actions that desktop
// shortcuts and scripts call, and what a second start of the program hands over to
// the running one (raise the window, open files).
//
//   service com.quellstone.Quillsong, object /com/quellstone/Quillsong,
//   interface com.quellstone.Quillsong:
//     ToggleRecorder() -> s     posts toggleMiniRecorder, answers "Quillsong recorder toggled"
//     DismissRecorder() -> s    posts dismissMiniRecorder, answers "Quillsong recorder dismissed"
//     PressRecorder() -> s      posts recorderKeyDown, answers "Quillsong recorder pressed"
//     ReleaseRecorder() -> s    posts recorderKeyUp, answers "Quillsong recorder released"
//                               (a compositor binding's press and release: tap or hold)
//     PressRecorderAt(d) -> s   as PressRecorder, the key seen at the given CLOCK_MONOTONIC
//     ReleaseRecorderAt(d) -> s   seconds (the command's start), which judge tap or hold
//     Activate()                brings the main window forward
//     OpenFiles(as uris)        files opened with the application (file URIs)
//
// Calls arrive on the main thread. Neither recorder action raises a window.
class RecorderIntentService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quellstone.Quillsong")
public:
    static inline const QString serviceName = RunningInstance::serviceName;
    static inline const QString objectPath = RunningInstance::objectPath;
    static inline const QString interfaceName = RunningInstance::interfaceName;
    static inline const QString toggledDialog = QStringLiteral("Quillsong recorder toggled");
    static inline const QString dismissedDialog = QStringLiteral("Quillsong recorder dismissed");
    static inline const QString pressedDialog = QStringLiteral("Quillsong recorder pressed");
    static inline const QString releasedDialog = QStringLiteral("Quillsong recorder released");

    enum class Claim {
        primary,      // this process owns the name and serves the calls
        secondary,    // another process owns it: hand over to it
        unavailable,  // no session bus (or it refused us): run alone
    };

    explicit RecorderIntentService(QObject* parent = nullptr);
    ~RecorderIntentService() override;

    // Exports the object and asks for the name (never queued behind another owner).
    Claim claim(const QDBusConnection& bus = QDBusConnection::sessionBus());
    QString claimError() const { return m_claimError; }

public Q_SLOTS:
    Q_SCRIPTABLE QString ToggleRecorder();
    Q_SCRIPTABLE QString DismissRecorder();
    Q_SCRIPTABLE QString PressRecorder();
    Q_SCRIPTABLE QString ReleaseRecorder();
    Q_SCRIPTABLE QString PressRecorderAt(double monotonicSeconds);
    Q_SCRIPTABLE QString ReleaseRecorderAt(double monotonicSeconds);
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void OpenFiles(const QStringList& uris);

Q_SIGNALS:
    void activateRequested();
    // A toggle or press of the recorder arrived (a key binding of the desktop ran it).
    void recorderCommandReceived();
    // Only the file URLs among the given texts, in their order.
    void openFilesRequested(const QList<QUrl>& urls);

private:
    QDBusConnection m_bus;
    bool m_exported = false;
    bool m_ownsName = false;
    QString m_claimError;
};

}  // namespace quillsong
