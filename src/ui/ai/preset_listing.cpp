#include "ui/ai/preset_listing.h"

#include <algorithm>

namespace quillsong {
namespace {

QList<RewritePreset> bySortOrder(QList<RewritePreset> presets) {
    std::stable_sort(presets.begin(), presets.end(),
                     [](const RewritePreset& a, const RewritePreset& b) { return a.sortOrder < b.sortOrder; });
    return presets;
}

}  // namespace

QString toText(PresetOrigin origin) {
    switch (origin) {
    case PresetOrigin::all: return QStringLiteral("All");
    case PresetOrigin::system: return QStringLiteral("System");
    case PresetOrigin::custom: return QStringLiteral("Custom");
    }
    return {};
}

std::optional<PresetOrigin> presetOriginFromText(const QString& text) {
    for (PresetOrigin o : {PresetOrigin::all, PresetOrigin::system, PresetOrigin::custom})
        if (toText(o) == text) return o;
    return std::nullopt;
}

QList<RewritePreset> presetsOfOrigin(const QList<RewritePreset>& presets, PresetOrigin origin) {
    QList<RewritePreset> kept;
    for (const RewritePreset& p : presets)
        if (origin == PresetOrigin::all || p.isPredefined == (origin == PresetOrigin::system)) kept.append(p);
    return kept;
}

QList<RewritePreset> filteredPresets(const QList<RewritePreset>& presets, const PresetQuery& query) {
    QList<RewritePreset> kept;
    for (const RewritePreset& p : presetsOfOrigin(presets, query.origin)) {
        if (query.category) {
            if (*query.category == kFavoritesTag ? !p.isFavorite : p.category != *query.category) continue;
        }
        if (!query.search.isEmpty() && !p.name.contains(query.search, Qt::CaseInsensitive)) continue;
        kept.append(p);
    }
    return kept;
}

QStringList availableCategories(const QList<RewritePreset>& presets, PresetOrigin origin) {
    return RewritePreset::orderedCategories(presetsOfOrigin(presets, origin));
}

bool hasFavorites(const QList<RewritePreset>& presets) {
    return std::any_of(presets.begin(), presets.end(), [](const RewritePreset& p) { return p.isFavorite; });
}

QList<PresetSection> presetSections(const QList<RewritePreset>& presets, const PresetQuery& query,
                                    bool favoritesAlsoInCategories) {
    const QList<RewritePreset> filtered = filteredPresets(presets, query);
    QList<PresetSection> sections;
    QList<RewritePreset> favorites;
    for (const RewritePreset& p : filtered)
        if (p.isFavorite) favorites.append(p);
    const bool favoritesSection = !query.category && !favorites.isEmpty();
    if (favoritesSection) sections.append({QStringLiteral("Favorites"), true, bySortOrder(favorites)});
    for (const QString& category : RewritePreset::orderedCategories(filtered)) {
        QList<RewritePreset> inCategory;
        for (const RewritePreset& p : filtered)
            if (p.category == category && (favoritesAlsoInCategories || !favoritesSection || !p.isFavorite))
                inCategory.append(p);
        if (!inCategory.isEmpty()) sections.append({category, false, bySortOrder(inCategory)});
    }
    return sections;
}

}  // namespace quillsong
