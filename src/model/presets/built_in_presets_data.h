#pragma once
#include "model/presets/built_in_preset_ids.h"

#include <cstddef>
#include <cstdint>

namespace quillsong::detail {

// Compiled-in texts of the built-in presets, UTF-8.
struct BuiltInPresetData {
    const char* legacyId;
    QUuid id;
    const char* name;
    const char* icon;
    const char* category;
    std::int64_t sortOrder;
    const char* description;
    const char* systemPrompt;
};

inline constexpr std::size_t kBuiltInPresetCount = 39;
extern const BuiltInPresetData kBuiltInPresetData[kBuiltInPresetCount];

}  // namespace quillsong::detail
