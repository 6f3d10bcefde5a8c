#pragma once
#include <QByteArray>
#include <QString>

#include <exception>

namespace quillsong {

// The failures of a local language-model back-end, each with a fixed message that is
// also the text the user is shown.
class LocalAIError : public std::exception {
public:
    enum class Case { invalidURL, serviceUnavailable, invalidResponse, modelNotFound, serverError, invalidRequest };
    explicit LocalAIError(Case c);

    Case errorCase() const { return m_case; }
    QString localizedDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    QByteArray m_what;
};

}  // namespace quillsong
