#include "platform/atspi/accessibility_status.h"

#include "platform/atspi/accessibility_text_reader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace quillsong {
namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatus = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
constexpr int kStatusCallTimeoutMs = 1000;

}  // namespace

AccessibilityStatus::AccessibilityStatus(QObject* parent) : QObject(parent) {
    QDBusConnection::sessionBus().connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                          SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    m_enabled = queryEnabled();
}

AccessibilityStatus::~AccessibilityStatus() {
    QDBusConnection::sessionBus().disconnect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                             SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
}

bool AccessibilityStatus::queryEnabled() {
    if (!AccessibilityTextReader::isAccessibilityAvailable()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kStatus << kIsEnabled;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, kStatusCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

bool AccessibilityStatus::requestEnabled() {
    QDBusMessage set = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
    set << kStatus << kIsEnabled << QVariant::fromValue(QDBusVariant(true));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::Block, kStatusCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void AccessibilityStatus::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
    if (interface != kStatus) return;
    if (changed.contains(kIsEnabled)) setEnabled(changed.value(kIsEnabled).toBool());
    else if (invalidated.contains(kIsEnabled)) setEnabled(queryEnabled());
}

void AccessibilityStatus::setEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

}  // namespace quillsong
