#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace quillsong {

class UserDefaults;

// Multipart form framing shared by the uploads: "--" boundary CRLF, the part's
// headers, CRLF, the value, CRLF, and "--" boundary "--" CRLF at the end.
class MultipartBody {
public:
    explicit MultipartBody(QString boundary);

    // `Content-Disposition: form-data; name="<name>"`, a blank line, the value.
    void appendField(const QString& name, const QString& value);
    // A file part declared with `contentType`; the file name has its quote, CR and
    // LF escaped so it cannot break out of the header.
    void appendFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                    const QByteArray& bytes);
    // Adds the closing boundary line and hands the body out.
    QByteArray finish();

    static QString escapedFileName(const QString& fileName);

private:
    QByteArray m_boundary;
    QByteArray m_body;
};

// The OpenAI-style transcription body: file, model, optional language and prompt,
// response_format "json", temperature "0".
class MultipartFormBuilder {
public:
    // Reads the audio file and the `SelectedLanguage` and `TranscriptionPrompt`
    // settings of `defaults`. Throws CloudTranscriptionError::audioFileNotFound when the
    // file cannot be read.
    static QCoro::Task<QByteArray> createRequestBody(QString audioPath, QString modelName, QString boundary,
                                                     const UserDefaults& defaults);
    // The same from bytes already read.
    static QByteArray body(const QByteArray& audio, const QString& fileName, const QString& modelName,
                           const QString& boundary, const UserDefaults& defaults);
};

namespace cloud {
// "Boundary-" and a new upper-case UUID, or what the test generator gives.
QString makeBoundary();
// Replaces the boundary generator (tests); an empty function restores the default.
void setBoundaryGenerator(std::function<QString()> generator);
}  // namespace cloud

}  // namespace quillsong
