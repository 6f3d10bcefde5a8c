#pragma once
// The history's actions backed by the application's services.
#include "ui/history/history_actions.h"

namespace quillsong {

class AIEnhancementService;

// Variations through the enhancement service (the selected provider and model). The
// service must outlive every request started.
void useEnhancementForVariations(HistoryActions& actions, AIEnhancementService& service);

}  // namespace quillsong
