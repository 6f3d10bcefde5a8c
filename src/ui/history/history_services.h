#pragma once
// The history's actions backed by the application's services.
#include "ui/history/history_actions.h"

namespace quillsong {

class AIEnhancementService;
class APIKeyManager;
class UserDefaults;

// Variations through the enhancement service (the chosen mode's provider and model, else
// the selected ones). The service must outlive every request started.
void useEnhancementForVariations(HistoryActions& actions, AIEnhancementService& service);

// A mode's provider and model for its variations: none when its provider is unknown or it
// names no model. The key is the stored one, empty when there is none.
std::optional<AIProviderOverride> modeAIOverride(const PowerModeConfig& mode, APIKeyManager& keys,
                                                 const UserDefaults& defaults);

}  // namespace quillsong
