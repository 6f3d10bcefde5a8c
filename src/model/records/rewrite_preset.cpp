#include "model/records/rewrite_preset.h"

#include "model/presets/built_in_presets.h"

#include <algorithm>

namespace quillsong {

namespace {
const QString kDefaultIcon = QStringLiteral("✨");
const QString kCustomPrefix = QStringLiteral("custom_");
}  // namespace

QString RewritePreset::variationPresetId() const {
    if (isPredefined) {
        if (auto legacy = legacyPresetId(id)) return *legacy;
    }
    return kCustomPrefix + canonicalUuidText(id);
}

const QStringList& RewritePreset::categoryOrder() {
    static const QStringList order{
        QStringLiteral("Rewrite"),       QStringLiteral("Format"),    QStringLiteral("Style"),
        QStringLiteral("Communication"), QStringLiteral("Summarize"), QStringLiteral("Learn & Study"),
        QStringLiteral("Dive Deep"),     QStringLiteral("Writing"),   QStringLiteral("Social Media"),
        QStringLiteral("Translate"),     QStringLiteral("Assistant"), QStringLiteral("Other")};
    return order;
}

QString RewritePreset::iconForPresetId(const QString& presetId, const QList<RewritePreset>& presets) {
    std::optional<QUuid> target = legacyPresetUUID(presetId);
    if (!target && presetId.startsWith(kCustomPrefix)) {
        const QUuid parsed = QUuid::fromString(presetId.mid(kCustomPrefix.size()));
        if (!parsed.isNull()) target = parsed;
    }
    if (!target) return kDefaultIcon;
    for (const auto& p : presets)
        if (p.id == *target) return p.icon;
    return kDefaultIcon;
}

QStringList RewritePreset::orderedCategories(const QList<RewritePreset>& presets) {
    QList<RewritePreset> sorted = presets;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RewritePreset& a, const RewritePreset& b) { return a.sortOrder < b.sortOrder; });
    QStringList categories;
    for (const auto& p : sorted)
        if (!categories.contains(p.category)) categories.append(p.category);
    std::sort(categories.begin(), categories.end(), &RewritePreset::categoryPrecedes);
    return categories;
}

bool RewritePreset::categoryPrecedes(const QString& a, const QString& b) {
    const qsizetype ia = categoryOrder().indexOf(a);
    const qsizetype ib = categoryOrder().indexOf(b);
    if (ia >= 0 && ib < 0) return true;
    if (ia < 0 && ib >= 0) return false;
    if (ia >= 0 && ib >= 0 && ia != ib) return ia < ib;
    const QList<uint> sa = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> sb = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end());
}

}  // namespace quillsong
