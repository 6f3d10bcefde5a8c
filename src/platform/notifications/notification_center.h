#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>

namespace quillsong {

// Event names shared between subsystems. Each text is exactly the constant's name.
namespace Notifications {
inline const QString appSettingsDidChange = QStringLiteral("appSettingsDidChange");
inline const QString languageDidChange = QStringLiteral("languageDidChange");
inline const QString promptDidChange = QStringLiteral("promptDidChange");
inline const QString toggleMiniRecorder = QStringLiteral("toggleMiniRecorder");
inline const QString dismissMiniRecorder = QStringLiteral("dismissMiniRecorder");
// Press and release of a recorder key seen outside our own key monitors (compositor
// bindings, the desktop's shortcuts service); tap or hold as a key. "eventTime": when
// the source saw the key, in seconds of its own clock (only differences count); absent,
// the time of the post.
inline const QString recorderKeyDown = QStringLiteral("recorderKeyDown");
inline const QString recorderKeyUp = QStringLiteral("recorderKeyUp");
inline const QString didChangeModel = QStringLiteral("didChangeModel");  // "modelName": QString
inline const QString aiProviderKeyChanged = QStringLiteral("aiProviderKeyChanged");
inline const QString navigateToDestination = QStringLiteral("navigateToDestination");  // "destination": QString
// Brings the main window up at a destination, also when it is closed.
inline const QString showMainWindowAtDestination = QStringLiteral("showMainWindowAtDestination");  // "destination"
inline const QString promptSelectionChanged = QStringLiteral("promptSelectionChanged");
inline const QString powerModeConfigurationApplied = QStringLiteral("powerModeConfigurationApplied");
inline const QString transcriptionCreated = QStringLiteral("transcriptionCreated");      // object: the Transcription
inline const QString transcriptionCompleted = QStringLiteral("transcriptionCompleted");  // object: the Transcription
inline const QString transcriptionDeleted = QStringLiteral("transcriptionDeleted");
inline const QString enhancementToggleChanged = QStringLiteral("enhancementToggleChanged");
inline const QString openFileForTranscription = QStringLiteral("openFileForTranscription");    // "url": QUrl
inline const QString audioDeviceSwitchRequired = QStringLiteral("audioDeviceSwitchRequired");  // "newDeviceID": quint32

// Plain names, used as texts where they are posted and observed.
inline const QString powerModeConfigurationsDidChange = QStringLiteral("PowerModeConfigurationsDidChange");
inline const QString audioDeviceChanged = QStringLiteral("AudioDeviceChanged");
inline const QString customSoundsChanged = QStringLiteral("CustomSoundsChanged");
inline const QString hideMiniRecorder = QStringLiteral("HideMiniRecorder");
inline const QString hideNotchRecorder = QStringLiteral("HideNotchRecorder");

namespace Keys {
inline const QString modelName = QStringLiteral("modelName");
inline const QString destination = QStringLiteral("destination");
inline const QString url = QStringLiteral("url");
inline const QString newDeviceID = QStringLiteral("newDeviceID");
inline const QString eventTime = QStringLiteral("eventTime");
}  // namespace Keys
}  // namespace Notifications

struct Notification {
    QString name;
    QVariant object;  // invalid unless the event names one (a Transcription record)
    QVariantMap userInfo;
};

// The process's default notification center: synchronous delivery on the poster's
// thread (every poster posts from the main thread).
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter& defaultCenter();
    explicit NotificationCenter(QObject* parent = nullptr);

    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});

    // Calls `handler` for every post of `name` until `context` is destroyed or the
    // returned connection is disconnected.
    QMetaObject::Connection addObserver(const QString& name, QObject* context,
                                        std::function<void(const Notification&)> handler);

Q_SIGNALS:
    void posted(const quillsong::Notification& notification);
};

}  // namespace quillsong

Q_DECLARE_METATYPE(quillsong::Notification)
