#pragma once
// How lists of preset cards are narrowed and grouped: by origin (all, built-in, the
// user's own), by one category or the favourites chip, and by a search on the name;
// then into a favourites section and one section per category. Shared by the presets
// grid and the history preset picker, which differ only in whether a favourite is
// also shown under its category.
#include "model/records/rewrite_preset.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillsong {

enum class PresetOrigin { all, system, custom };
QString toText(PresetOrigin origin);  // "All", "System", "Custom"
std::optional<PresetOrigin> presetOriginFromText(const QString& text);

// The chip value that means favourites only; never shown.
inline const QString kFavoritesTag = QStringLiteral("__favorites__");

struct PresetQuery {
    PresetOrigin origin = PresetOrigin::all;
    std::optional<QString> category;  // none: "All"; kFavoritesTag: favourites
    QString search;                   // on the name, as typed
};

struct PresetSection {
    QString title;  // "Favorites" or the category as stored
    bool isFavorites = false;
    QList<RewritePreset> presets;  // ascending sortOrder, stable
};

QList<RewritePreset> presetsOfOrigin(const QList<RewritePreset>& presets, PresetOrigin origin);
// Origin, then chip, then search; the input order kept.
QList<RewritePreset> filteredPresets(const QList<RewritePreset>& presets, const PresetQuery& query);
// The category chips: the categories of the origin's presets (neither chip nor search).
QStringList availableCategories(const QList<RewritePreset>& presets, PresetOrigin origin);
bool hasFavorites(const QList<RewritePreset>& presets);
// With no chip chosen the favourites come first in a section of their own; then one
// section per category with presets. `favoritesAlsoInCategories` false leaves them out
// of their categories while that section is shown.
QList<PresetSection> presetSections(const QList<RewritePreset>& presets, const PresetQuery& query,
                                    bool favoritesAlsoInCategories);

}  // namespace quillsong
