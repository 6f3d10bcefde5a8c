/*
 * Builds the errors of an enhancement and tells which of them may pass with a retry. Each factory
 * ties a case to the text the user sees; customError and transportError take that text from the
 * caller. The two tests at the end complement each other: one goes by the case alone, the other by
 * the URL error code of a transport failure, so a retry decision needs both.
 */
#include "enhancement/enhancement_error.h"

namespace quillsong {

AIEnhancementError::AIEnhancementError(Case c, QString description, int urlErrorCode)
    : EnhancementError(std::move(description)), m_case(c), m_urlErrorCode(urlErrorCode) {}

AIEnhancementError AIEnhancementError::customError(const QString& message) { return {Case::customError, message}; }
AIEnhancementError AIEnhancementError::notConfigured() {
    return {Case::notConfigured, QStringLiteral("AI provider not configured. Please check your API key.")};
}
AIEnhancementError AIEnhancementError::invalidResponse() {
    return {Case::invalidResponse, QStringLiteral("Invalid response from AI provider.")};
}
AIEnhancementError AIEnhancementError::enhancementFailed() {
    return {Case::enhancementFailed, QStringLiteral("AI enhancement failed to process the text.")};
}
AIEnhancementError AIEnhancementError::networkError() {
    return {Case::networkError, QStringLiteral("Network connection failed. Check your internet.")};
}
namespace {
// An empty provider message leaves the text as it is; "overloaded" adds " The provider said:
// overloaded".
QString withProviderMessage(QString text, const QString& providerMessage) {
    if (!providerMessage.isEmpty()) text += QStringLiteral(" The provider said: ") + providerMessage;
    return text;
}
}  // namespace

AIEnhancementError AIEnhancementError::serverError(const QString& providerMessage) {
    return {
        Case::serverError,
        withProviderMessage(QStringLiteral("The AI provider's server encountered an error. Please try again later."),
                            providerMessage)};
}
AIEnhancementError AIEnhancementError::rateLimitExceeded(const QString& providerMessage) {
    return {Case::rateLimitExceeded,
            withProviderMessage(QStringLiteral("Rate limit exceeded. Please try again later."), providerMessage)};
}
AIEnhancementError AIEnhancementError::transportError(int urlErrorCode, const QString& description) {
    return {Case::transportError, description, urlErrorCode};
}
AIEnhancementError AIEnhancementError::cancelled() {
    return {Case::cancelled, QStringLiteral("AI enhancement was cancelled.")};
}

// A used-up quota does not count although it arrives as a 429, because readChatAnswer throws it as
// customError. A transportError gives false here too and is left to isRetryableTransport.
bool AIEnhancementError::isRetryableCase() const {
    return m_case == Case::networkError || m_case == Case::serverError || m_case == Case::rateLimitExceeded;
}

// The code counts only together with the transportError case: -1001 gives true there, while -1003
// gives false.
bool AIEnhancementError::isRetryableTransport() const {
    return m_case == Case::transportError &&
           (m_urlErrorCode == -1009 || m_urlErrorCode == -1001 || m_urlErrorCode == -1005);
}

}  // namespace quillsong
