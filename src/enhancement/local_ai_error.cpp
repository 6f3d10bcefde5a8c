#include "enhancement/local_ai_error.h"

namespace quillsong {

LocalAIError::LocalAIError(Case c) : m_case(c), m_what(localizedDescription().toUtf8()) {}

QString LocalAIError::localizedDescription() const {
    switch (m_case) {
    case Case::invalidURL: return QStringLiteral("Invalid Ollama server URL");
    case Case::serviceUnavailable: return QStringLiteral("Ollama service is not available");
    case Case::invalidResponse: return QStringLiteral("Invalid response from Ollama server");
    case Case::modelNotFound: return QStringLiteral("Selected model not found");
    case Case::serverError: return QStringLiteral("Ollama server error");
    case Case::invalidRequest: return QStringLiteral("System prompt is required");
    }
    return {};
}

}  // namespace quillsong
