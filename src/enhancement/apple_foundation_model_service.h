#pragma once
// The operating system's on-device language model. No such model exists on Linux: the
// service reports itself unavailable and every generation fails with notAvailable.
#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>

namespace quillsong {

enum class FoundationModelAvailability {
    available,
    deviceNotEligible,
    appleIntelligenceNotEnabled,
    modelNotReady,
    unavailable,
};

// The status line the provider page shows for a state.
QString statusText(FoundationModelAvailability availability);

class AppleFoundationModelError : public std::exception {
public:
    enum class Case { generationFailed, refusal, notAvailable, guardrailViolation };
    static AppleFoundationModelError generationFailed(const QString& detail);
    static AppleFoundationModelError refusal(const QString& detail);
    static AppleFoundationModelError notAvailable();
    static AppleFoundationModelError guardrailViolation();

    Case errorCase() const { return m_case; }
    QString localizedDescription() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    AppleFoundationModelError(Case c, QString description);
    Case m_case;
    QString m_description;
    QByteArray m_what;
};

class AppleFoundationModelService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the system offers an on-device model at all (the platform test that
    // precedes every other).
    static bool isSystemModelSupported();
    static FoundationModelAvailability foundationModelAvailability();

    // The cleaned answer to the user message under the system message. Throws
    // AppleFoundationModelError (here always notAvailable).
    QCoro::Task<QString> enhanceWithFoundationModel(QString systemMessage, QString userMessage);
};

}  // namespace quillsong
