#pragma once
// Where each streaming provider connects. The host (scheme, host, optional port and
// path prefix) of every provider is a setting, so a client can be pointed elsewhere:
//     StreamingTranscriptionBaseURL_<Provider>   e.g. StreamingTranscriptionBaseURL_Deepgram
// with <Provider> the ModelProvider's text ("Deepgram", "ElevenLabs", "Mistral",
// "Soniox"). Unset or empty means the provider's real host. The provider appends its
// fixed path and query to this base, such as "wss://api.deepgram.com" + "/v1/listen?...".
#include "model/model_provider.h"

#include <QString>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::streaming {

QString baseURLSettingKey(ModelProvider provider);  // "StreamingTranscriptionBaseURL_Deepgram"
QString defaultBaseURL(ModelProvider provider);     // "wss://api.deepgram.com"; empty for others
// The base in force, read from `defaults` at each connect; never ends with '/'.
QString currentBaseURL(const UserDefaults& defaults, ModelProvider provider);

}  // namespace quillsong::streaming
