#pragma once
#include <QCoroTask>
#include <QString>
#include <exception>

#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

namespace quillsong {

// The failure of a transcription service. `domain` names the error enumeration
// (such as "WhisperEngineError") and `code` its case, so callers can tell cases apart;
// the description is what the user is shown.
class TranscriptionError : public std::exception {
public:
    TranscriptionError(QString domain, int code, QString description, QString recoverySuggestion = {});

    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    const QString& recoverySuggestion() const { return m_recovery; }
    const char* what() const noexcept override { return m_what.constData(); }

    bool is(const QString& domain, int code) const { return m_domain == domain && m_code == code; }
    // The run was cancelled through its token.
    static TranscriptionError cancelled();
    bool isCancellation() const;
    // A file that could not be read (missing, unreadable, not a usable WAV file).
    static TranscriptionError fileError(const QString& description);

private:
    QString m_domain;
    int m_code;
    QString m_description;
    QString m_recovery;
    QByteArray m_what;
};

// One engine behind the registry: turns an audio file into text with a model.
// Failures are thrown as TranscriptionError and reach the caller through co_await.
class TranscriptionService {
public:
    virtual ~TranscriptionService() = default;
    virtual QCoro::Task<QString> transcribe(QString audioFilePath, TranscriptionModel model,
                                            CancellationToken token = {}) = 0;
};

}  // namespace quillsong
