/*
 * Supplies the status texts and error values for the system model, and answers the availability
 * questions with fixed results. A generation asks foundationModelAvailability, which asks
 * isSystemModelSupported; that returns false, so the generation ends in notAvailable before any
 * text is produced. The service keeps no state between calls.
 */
#include "enhancement/apple_foundation_model_service.h"

namespace quillsong {

QString statusText(FoundationModelAvailability availability) {
    switch (availability) {
    case FoundationModelAvailability::available: return QStringLiteral("Ready to use. Private & Free.");
    case FoundationModelAvailability::deviceNotEligible:
        return QStringLiteral("This Mac doesn't support Apple Intelligence.");
    case FoundationModelAvailability::appleIntelligenceNotEnabled:
        return QStringLiteral("Enable Apple Intelligence in System Settings.");
    case FoundationModelAvailability::modelNotReady:
        return QStringLiteral("Apple Intelligence model is downloading...");
    case FoundationModelAvailability::unavailable: return QStringLiteral("Requires macOS 26 or later.");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point at a newly added state.
    return {};
}

// The bytes for what() are made from m_description and not from the parameter, which has already
// been moved from. This relies on m_description being declared before m_what. Keeping the bytes as
// a member lets what() return a pointer that lives as long as the error.
AppleFoundationModelError::AppleFoundationModelError(Case c, QString description)
    : m_case(c), m_description(std::move(description)), m_what(m_description.toUtf8()) {}

AppleFoundationModelError AppleFoundationModelError::generationFailed(const QString& detail) {
    return {Case::generationFailed, QStringLiteral("Generation failed: ") + detail};
}

AppleFoundationModelError AppleFoundationModelError::refusal(const QString& detail) {
    return {Case::refusal, QStringLiteral("The model declined to process this request: ") + detail};
}

AppleFoundationModelError AppleFoundationModelError::notAvailable() {
    return {Case::notAvailable, QStringLiteral("Apple Foundation Model is not available on this device.")};
}

AppleFoundationModelError AppleFoundationModelError::guardrailViolation() {
    return {Case::guardrailViolation, QStringLiteral("The request was blocked by Apple's content safety guidelines.")};
}

// Linux has no system language model: the platform test fails before any other.
bool AppleFoundationModelService::isSystemModelSupported() { return false; }

FoundationModelAvailability AppleFoundationModelService::foundationModelAvailability() {
    if (!isSystemModelSupported()) return FoundationModelAvailability::unavailable;
    return FoundationModelAvailability::unavailable;
}

// The co_return at the end makes this a coroutine, so the error is held in the task and reaches
// the caller at co_await, not at the call itself.
QCoro::Task<QString> AppleFoundationModelService::enhanceWithFoundationModel(QString systemMessage,
                                                                             QString userMessage) {
    Q_UNUSED(systemMessage);
    Q_UNUSED(userMessage);
    // The availability test comes first, before the empty-message shortcut.
    if (foundationModelAvailability() != FoundationModelAvailability::available)
        throw AppleFoundationModelError::notAvailable();
    co_return QString();
}

}  // namespace quillsong
