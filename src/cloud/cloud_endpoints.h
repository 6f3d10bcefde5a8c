#pragma once
#include "model/model_provider.h"

#include <QString>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::cloud {

// The settings that hold each provider's base URL (scheme, host and optional port),
// so a client can be pointed elsewhere; unset means the provider's real host.
QString baseURLSettingKey(ModelProvider provider);  // such as "CloudTranscriptionBaseURL_OpenAI"
QString defaultBaseURL(ModelProvider provider);     // such as "https://api.openai.com"
// The base URL in force, read from `defaults` at each request.
QString currentBaseURL(const UserDefaults& defaults, ModelProvider provider);

}  // namespace quillsong::cloud
