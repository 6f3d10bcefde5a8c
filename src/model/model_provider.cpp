/*
 * Keeps the fixed facts about the transcription providers in one constant table and answers the
 * lookups from it. Lookups by provider index the table directly with the enum value, while the
 * lookup by text scans the rows, so row order must follow the enum and the texts must stay
 * distinct. Missing key names and icons are null pointers in the table and come out as empty
 * optionals. Nothing here changes after it is built.
 */
#include "model/model_provider.h"

#include <array>

namespace quillsong {

namespace {

// One row per provider. The strings are plain char pointers so that the whole table can be
// constexpr; they become QString only when an accessor is called.
struct ProviderFacts {
    ModelProvider provider;
    // Both written out by toText() and matched by modelProviderFromText(), so a changed spelling
    // means that text saved earlier no longer resolves to its provider.
    const char* text;
    const char* displayName;
    // Does double duty: besides naming the key, a non-null value is the sole thing that makes
    // isCloudProvider() return true.
    const char* keyStoreName;  // nullptr: none
    const char* iconAsset;     // nullptr: none
};

// Rows must stand in the declared order of ModelProvider, because facts() uses the enum value as
// the index. For example groq has value 2 and must be the third row; swapping two rows would
// silently give each provider the other's texts. A new enum case needs a row at the same position
// and a larger array size. With a larger size but no row, the last element would be zero-filled,
// with null texts.
constexpr std::array<ProviderFacts, 11> kProviders{{
    {ModelProvider::local, "Local", "Whisper", nullptr, nullptr},
    {ModelProvider::parakeet, "Parakeet", "Parakeet", nullptr, nullptr},
    {ModelProvider::groq, "Groq", "Groq", "Groq", "groq"},
    {ModelProvider::elevenLabs, "ElevenLabs", "ElevenLabs", "ElevenLabs", "elevenlabs"},
    {ModelProvider::deepgram, "Deepgram", "Deepgram", "Deepgram", "deepgram"},
    {ModelProvider::mistral, "Mistral", "Mistral", "Mistral", "mistral"},
    {ModelProvider::gemini, "Gemini", "Gemini", "Gemini", "gemini"},
    {ModelProvider::soniox, "Soniox", "Soniox", "Soniox", nullptr},
    {ModelProvider::openAI, "OpenAI", "OpenAI", "OpenAI", "openai"},
    {ModelProvider::custom, "Custom", "Custom", nullptr, nullptr},
    {ModelProvider::nativeApple, "Native Apple", "Apple", nullptr, nullptr},
}};

// Direct index with no search and no bounds check, so the argument must be one of the declared
// enum values, 0 (local) to 10 (nativeApple).
const ProviderFacts& facts(ModelProvider provider) { return kProviders[static_cast<size_t>(provider)]; }

// Turns the table's null marker into an empty optional.
std::optional<QString> optionalText(const char* text) {
    // QString::fromLatin1(nullptr) would give a null string inside a filled optional, and callers
    // testing the optional would then take the provider as having a name.
    if (!text) return std::nullopt;
    return QString::fromLatin1(text);
}

}  // namespace

const QList<ModelProvider>& allModelProviders() {
    // A function-local static is built on the first call, and the language makes that
    // initialisation thread-safe. Later calls return a reference to the same list.
    static const QList<ModelProvider> all = [] {
        QList<ModelProvider> list;
        // The order comes from the table, which matches the enum's declared order only as long as
        // the rows do.
        for (const auto& f : kProviders) list.append(f.provider);
        return list;
    }();
    return all;
}

QString toText(ModelProvider provider) { return QString::fromLatin1(facts(provider).text); }

// Reverse of toText(). It compares the stored text, not the display name: "Local" gives local,
// while "Whisper", the display name of the same provider, gives none. An empty string also matches
// no row.
std::optional<ModelProvider> modelProviderFromText(const QString& text) {
    for (const auto& f : kProviders) {
        // The comparison is exact, so "groq" does not find "Groq". QLatin1String wraps the table's
        // pointer, which spares building a QString for each row.
        if (text == QLatin1String(f.text)) return f.provider;
    }
    return std::nullopt;
}

QString displayName(ModelProvider provider) { return QString::fromLatin1(facts(provider).displayName); }

// Empty for local, parakeet, custom and nativeApple, whose rows hold no key name.
std::optional<QString> apiKeyProviderName(ModelProvider provider) { return optionalText(facts(provider).keyStoreName); }

// Having a key name does not imply having an icon: soniox has the first but not the second, so
// callers must handle an empty result for cloud providers too.
std::optional<QString> iconAssetName(ModelProvider provider) { return optionalText(facts(provider).iconAsset); }

// Derived from the key name instead of a separate flag, so the two cannot disagree. As a result
// custom counts as not cloud, because its row has no key name.
bool isCloudProvider(ModelProvider provider) { return facts(provider).keyStoreName != nullptr; }

}  // namespace quillsong
