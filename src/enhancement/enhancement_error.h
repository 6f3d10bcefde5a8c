#pragma once
#include "dictation/dictation_seams.h"

#include <QString>

namespace quillsong {

// The failures of AI enhancement, each with the fixed text the user sees. Thrown as
// the EnhancementError the dictation controller catches.
class AIEnhancementError : public EnhancementError {
public:
    enum class Case {
        customError,
        notConfigured,
        invalidResponse,
        enhancementFailed,
        networkError,
        serverError,
        rateLimitExceeded,
        // A transport failure passed on as it came (its URL error code kept for the
        // retry rule), and the caller's cancellation.
        transportError,
        cancelled,
    };

    static AIEnhancementError customError(const QString& message);
    static AIEnhancementError notConfigured();
    static AIEnhancementError invalidResponse();
    static AIEnhancementError enhancementFailed();
    static AIEnhancementError networkError();
    // With the provider's own words (when it gave any) after the fixed text.
    static AIEnhancementError serverError(const QString& providerMessage = {});
    static AIEnhancementError rateLimitExceeded(const QString& providerMessage = {});
    static AIEnhancementError transportError(int urlErrorCode, const QString& description);
    static AIEnhancementError cancelled();

    Case errorCase() const { return m_case; }
    int urlErrorCode() const { return m_urlErrorCode; }  // transportError only

    // networkError, serverError and rateLimitExceeded are worth another attempt.
    bool isRetryableCase() const;
    // A transport failure of the kinds that pass: not connected, timed out, lost.
    bool isRetryableTransport() const;

private:
    AIEnhancementError(Case c, QString description, int urlErrorCode = 0);
    Case m_case;
    int m_urlErrorCode;
};

}  // namespace quillsong
