#pragma once
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace quillsong {

// The engine or service that runs a transcription model. The text value is what is
// stored (a history entry's `transcriptionProviderName`) and compared, exactly and
// case-sensitively.
enum class ModelProvider {
    local,
    parakeet,
    groq,
    elevenLabs,
    deepgram,
    mistral,
    gemini,
    soniox,
    openAI,
    custom,
    nativeApple,
};

// Every case, in declared order.
const QList<ModelProvider>& allModelProviders();

// "Local", "Parakeet", "Groq", "ElevenLabs", "Deepgram", "Mistral", "Gemini",
// "Soniox", "OpenAI", "Custom", "Native Apple".
QString toText(ModelProvider provider);
// The provider whose text value is exactly `text`; none for any other text.
std::optional<ModelProvider> modelProviderFromText(const QString& text);

// The label on the model and Power Mode pages ("Whisper" for local, "Apple" for
// the system transcriber).
QString displayName(ModelProvider provider);
// The name handed to the API-key manager; none for providers that need no key.
std::optional<QString> apiKeyProviderName(ModelProvider provider);
// The logo image name; none where there is no logo.
std::optional<QString> iconAssetName(ModelProvider provider);
// True for the seven providers that have a key-store name.
bool isCloudProvider(ModelProvider provider);

}  // namespace quillsong

Q_DECLARE_METATYPE(quillsong::ModelProvider)
