#pragma once

namespace quillsong {

class APIKeyManager;
class DataStore;
class UserDefaults;

// What a streaming provider reads when it connects: its base URL and the language from
// `defaults`, its key from `keys`, the vocabulary from `modelContext` (the main store;
// may be null). The first two outlive every provider.
struct StreamingProviderServices {
    UserDefaults& defaults;
    APIKeyManager& keys;
    DataStore* modelContext = nullptr;
};

}  // namespace quillsong
