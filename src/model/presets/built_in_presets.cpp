/*
 * Turns the raw catalogue table into Qt values and answers lookups by UUID and by legacy text
 * identifier. The preset list and the UUID-to-text table are each built from the raw rows, and the
 * text-to-UUID table is built by reversing the second of these. Each is created on first use, kept
 * in a function-local static and handed out by const reference, so callers can come in whatever
 * order they like. The single-item lookups return a null pointer or an empty optional for an
 * unknown key.
 */
#include "model/presets/built_in_presets.h"

#include "model/presets/built_in_presets_data.h"

namespace quillsong {

const QList<BuiltInPreset>& builtInPresets() {
    // Built once, under the thread-safe initialisation of local statics. builtInPreset() hands out
    // pointers into this list, so it must not be modified or rebuilt afterwards.
    static const QList<BuiltInPreset> presets = [] {
        QList<BuiltInPreset> list;
        list.reserve(detail::kBuiltInPresetCount);
        // Rows are copied in table order and are not sorted by sortOrder. For example simplify
        // (28) comes after the three translations (30 to 32), so a caller that wants sort order
        // has to sort for itself.
        for (const auto& d : detail::kBuiltInPresetData) {
            // The values are matched to BuiltInPreset's members by position. The description goes
            // last here, although the raw rows put it before the prompt; since both are strings, a
            // mix-up would compile. The literal true is wrapInTranscriptTags, the same for each
            // built-in preset. The texts hold emoji and Cyrillic, so they need fromUtf8;
            // fromLatin1 would turn each byte into a separate character.
            list.append(BuiltInPreset{d.id, QString::fromUtf8(d.name), QString::fromUtf8(d.icon),
                                      QString::fromUtf8(d.category), QString::fromUtf8(d.systemPrompt), d.sortOrder,
                                      true, QString::fromUtf8(d.description)});
        }
        return list;
    }();
    return presets;
}

// Linear scan over the short catalogue. The result points into the static list, so the caller does
// not own it and must not delete it. An unknown id gives nullptr, which has to be checked before
// use.
const BuiltInPreset* builtInPreset(const QUuid& id) {
    for (const auto& p : builtInPresets())
        if (p.id == id) return &p;
    return nullptr;
}

const QHash<QUuid, QString>& legacyPresetIds() {
    static const QHash<QUuid, QString> table = [] {
        QHash<QUuid, QString> t;
        // Latin-1 is enough here because the identifiers are plain ASCII such as "action_points".
        // QHash::insert replaces an existing entry, so two rows sharing a UUID would leave just
        // the later identifier.
        for (const auto& d : detail::kBuiltInPresetData) t.insert(d.id, QString::fromLatin1(d.legacyId));
        return t;
    }();
    return table;
}

const QHash<QString, QUuid>& legacyPresetUUIDs() {
    static const QHash<QString, QUuid> table = [] {
        QHash<QString, QUuid> t;
        // Reverses the other table, which is built by this call if nobody has asked for it yet.
        // Hash order is arbitrary, but that does not matter while the identifiers are distinct;
        // with duplicates, the surviving UUID would depend on that order.
        for (auto it = legacyPresetIds().begin(); it != legacyPresetIds().end(); ++it) t.insert(it.value(), it.key());
        // An extra alias, so both "regular" and "enhanced" lead to the same UUID. It exists in
        // this direction only: legacyPresetId(PresetIds::regular) gives "regular", so converting
        // "enhanced" to a UUID and back yields "regular".
        t.insert(QStringLiteral("enhanced"), PresetIds::regular);
        return t;
    }();
    return table;
}

std::optional<QString> legacyPresetId(const QUuid& id) {
    auto it = legacyPresetIds().constFind(id);
    // A missing id is reported as an empty optional. Using QHash::value() instead would give an
    // empty string, which a caller could take for a real identifier.
    if (it == legacyPresetIds().constEnd()) return std::nullopt;
    return *it;
}

// The match is exact and case-sensitive, so "Summary" finds nothing while "summary" gives the UUID
// ending in 10.
std::optional<QUuid> legacyPresetUUID(const QString& legacyId) {
    auto it = legacyPresetUUIDs().constFind(legacyId);
    // Keeps an unknown identifier apart from a real result; QHash::value() would return a null
    // QUuid here.
    if (it == legacyPresetUUIDs().constEnd()) return std::nullopt;
    return *it;
}

}  // namespace quillsong
