#include "engines/native_apple_transcription_service.h"

#include <QMap>

#include "platform/log/log.h"

namespace quillsong {

namespace {
const Log& nativeAppleTranscriptionServiceLog() {
    static const Log log("NativeAppleTranscriptionService");
    return log;
}
}  // namespace

QString errorDescription(NativeAppleServiceError error) {
    switch (error) {
    case NativeAppleServiceError::unsupportedOS: return QStringLiteral("SpeechAnalyzer requires macOS 26 or later.");
    case NativeAppleServiceError::transcriptionFailed:
        return QStringLiteral("Transcription failed using SpeechAnalyzer.");
    case NativeAppleServiceError::localeNotSupported:
        return QStringLiteral("The selected language is not supported by SpeechAnalyzer.");
    case NativeAppleServiceError::invalidModel:
        return QStringLiteral("Invalid model type provided for Native Apple transcription.");
    case NativeAppleServiceError::assetAllocationFailed:
        return QStringLiteral("Failed to allocate assets for the selected locale.");
    }
    return {};
}

TranscriptionError toTranscriptionError(NativeAppleServiceError error) {
    return TranscriptionError(kNativeAppleErrorDomain, static_cast<int>(error), errorDescription(error));
}

QString NativeAppleTranscriptionService::localeIdentifier(const QString& languageCode) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("en"), QStringLiteral("en-US")}, {QStringLiteral("es"), QStringLiteral("es-ES")},
        {QStringLiteral("fr"), QStringLiteral("fr-FR")}, {QStringLiteral("de"), QStringLiteral("de-DE")},
        {QStringLiteral("ar"), QStringLiteral("ar-SA")}, {QStringLiteral("it"), QStringLiteral("it-IT")},
        {QStringLiteral("ja"), QStringLiteral("ja-JP")}, {QStringLiteral("ko"), QStringLiteral("ko-KR")},
        {QStringLiteral("pt"), QStringLiteral("pt-BR")}, {QStringLiteral("yue"), QStringLiteral("yue-CN")},
        {QStringLiteral("zh"), QStringLiteral("zh-CN")},
    };
    return table.value(languageCode, QStringLiteral("en-US"));
}

QCoro::Task<QString> NativeAppleTranscriptionService::transcribe(QString, TranscriptionModel model, CancellationToken) {
    if (!model.as<NativeAppleModel>()) throw toTranscriptionError(NativeAppleServiceError::invalidModel);
    nativeAppleTranscriptionServiceLog().error(QStringLiteral("SpeechAnalyzer is not available on this macOS version"));
    throw toTranscriptionError(NativeAppleServiceError::unsupportedOS);
    co_return QString();
}

}  // namespace quillsong
