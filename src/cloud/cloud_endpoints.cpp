#include "cloud/cloud_endpoints.h"

#include "model/settings/base_url_setting.h"
#include "cloud/cloud_http.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

namespace quillsong::cloud {

QString baseURLSettingKey(ModelProvider provider) { return settings::cloudTranscriptionBaseURL(toText(provider)); }

QString defaultBaseURL(ModelProvider provider) {
    switch (provider) {
    case ModelProvider::openAI: return QStringLiteral("https://api.openai.com");
    case ModelProvider::groq: return QStringLiteral("https://api.groq.com");
    case ModelProvider::deepgram: return QStringLiteral("https://api.deepgram.com");
    case ModelProvider::elevenLabs: return QStringLiteral("https://api.elevenlabs.io");
    case ModelProvider::gemini: return QStringLiteral("https://generativelanguage.googleapis.com");
    case ModelProvider::mistral: return QStringLiteral("https://api.mistral.ai");
    case ModelProvider::soniox: return QStringLiteral("https://api.soniox.com");
    default: return {};
    }
}

QString currentBaseURL(const UserDefaults& defaults, ModelProvider provider) {
    return baseURLSetting(defaults, baseURLSettingKey(provider), defaultBaseURL(provider));
}

}  // namespace quillsong::cloud
