#pragma once

namespace quillsong {
class APIKeyManager;
class UserDefaults;
}  // namespace quillsong

namespace quillsong::cloud {

// What a cloud client reads at each request: its base URL, the language and the
// prompt from `defaults`, its key from `keys`. Both outlive the client.
struct ClientServices {
    UserDefaults& defaults;
    APIKeyManager& keys;
};

}  // namespace quillsong::cloud
