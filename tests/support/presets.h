#pragma once
// Presets for the tests of the pages and pickers that list them.
#include "model/records/rewrite_preset.h"

namespace quillsong::test {

inline RewritePreset makePreset(const QString& name, const QString& category, bool builtIn = false,
                                bool favorite = false, qint64 order = 0) {
    RewritePreset p;
    p.name = name;
    p.category = category;
    p.isPredefined = builtIn;
    p.isFavorite = favorite;
    p.sortOrder = order;
    p.systemPrompt = QStringLiteral("Do it.");
    return p;
}

}  // namespace quillsong::test
