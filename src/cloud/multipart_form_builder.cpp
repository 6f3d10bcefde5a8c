#include "cloud/multipart_form_builder.h"

#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "platform/defaults/user_defaults.h"

#include <QUuid>

namespace quillsong {

namespace {
const QByteArray kCRLF = QByteArrayLiteral("\r\n");
std::function<QString()> g_boundaryGenerator;
}  // namespace

MultipartBody::MultipartBody(QString boundary) : m_boundary(boundary.toUtf8()) {}

void MultipartBody::appendField(const QString& name, const QString& value) {
    m_body += "--" + m_boundary + kCRLF;
    m_body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"" + kCRLF + kCRLF;
    m_body += value.toUtf8() + kCRLF;
}

void MultipartBody::appendFile(const QString& name, const QString& fileName, const QByteArray& contentType,
                               const QByteArray& bytes) {
    m_body += "--" + m_boundary + kCRLF;
    m_body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" +
              escapedFileName(fileName).toUtf8() + "\"" + kCRLF;
    m_body += "Content-Type: " + contentType + kCRLF + kCRLF;
    m_body += bytes;
    m_body += kCRLF;
}

QByteArray MultipartBody::finish() {
    m_body += "--" + m_boundary + "--" + kCRLF;
    return std::move(m_body);
}

QString MultipartBody::escapedFileName(const QString& fileName) {
    QString escaped = fileName;
    escaped.replace(QLatin1Char('"'), QStringLiteral("%22"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("%0A"));
    return escaped;
}

QCoro::Task<QByteArray> MultipartFormBuilder::createRequestBody(QString audioPath, QString modelName, QString boundary,
                                                                const UserDefaults& defaults) {
    auto reading = cloud::readFile(audioPath);
    const std::optional<QByteArray> audio = co_await std::move(reading);
    if (!audio) throw CloudTranscriptionError::audioFileNotFound();
    co_return body(*audio, cloud::fileName(audioPath), modelName, boundary, defaults);
}

QByteArray MultipartFormBuilder::body(const QByteArray& audio, const QString& fileName, const QString& modelName,
                                      const QString& boundary, const UserDefaults& defaults) {
    MultipartBody body(boundary);
    body.appendFile(QStringLiteral("file"), fileName, "audio/wav", audio);
    body.appendField(QStringLiteral("model"), modelName);
    if (const auto language = cloud::languageToSend(defaults)) body.appendField(QStringLiteral("language"), *language);
    if (const QString prompt = cloud::transcriptionPrompt(defaults); !prompt.isEmpty())
        body.appendField(QStringLiteral("prompt"), prompt);
    body.appendField(QStringLiteral("response_format"), QStringLiteral("json"));
    body.appendField(QStringLiteral("temperature"), QStringLiteral("0"));
    return body.finish();
}

namespace cloud {

QString makeBoundary() {
    if (g_boundaryGenerator) return g_boundaryGenerator();
    return QStringLiteral("Boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void setBoundaryGenerator(std::function<QString()> generator) { g_boundaryGenerator = std::move(generator); }

}  // namespace cloud
}  // namespace quillsong
