#pragma once
// Whether assistive technologies can reach the desktop's applications: the
// accessibility bus answers and its "IsEnabled" switch is on. Pasting at the cursor
// and reading the text around it rely on it; the Permissions page, onboarding and the
// system report all ask this one probe. The watcher follows the switch through
// the bus launcher's change signal instead of asking again and again.
#include <QObject>

namespace quillsong {

class AccessibilityStatus : public QObject {
    Q_OBJECT
public:
    // Watches from construction; `isEnabled()` is read once at once.
    explicit AccessibilityStatus(QObject* parent = nullptr);
    ~AccessibilityStatus() override;

    bool isEnabled() const { return m_enabled; }

    // The checks themselves, on the session bus (each call waits at most 1 s).
    static bool queryEnabled();
    // Turns the switch on, as the desktop's accessibility settings do; false when the
    // bus refused or did not answer.
    static bool requestEnabled();

Q_SIGNALS:
    void enabledChanged(bool enabled);

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void setEnabled(bool enabled);
    bool m_enabled = false;
};

}  // namespace quillsong
