/*
 * Works out the base address for a provider by combining its stored setting with a built-in
 * default. Nothing is cached here, so a changed setting applies from the next call.
 */
#include "streaming/streaming_endpoints.h"

#include "model/settings/base_url_setting.h"
#include "cloud/cloud_http.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

namespace quillsong::streaming {

QString baseURLSettingKey(ModelProvider provider) { return settings::streamingTranscriptionBaseURL(toText(provider)); }

QString defaultBaseURL(ModelProvider provider) {
    switch (provider) {
    case ModelProvider::deepgram: return QStringLiteral("wss://api.deepgram.com");
    case ModelProvider::elevenLabs: return QStringLiteral("wss://api.elevenlabs.io");
    case ModelProvider::mistral: return QStringLiteral("wss://api.mistral.ai");
    case ModelProvider::soniox: return QStringLiteral("wss://stt-rt.soniox.com");
    // This branch accepts every other provider silently, so a new streaming provider needs its own
    // case to get a default address.
    default: return {};
    }
}

QString currentBaseURL(const UserDefaults& defaults, ModelProvider provider) {
    return baseURLSetting(defaults, baseURLSettingKey(provider), defaultBaseURL(provider));
}

}  // namespace quillsong::streaming
