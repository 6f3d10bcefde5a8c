#pragma once
#include "model/records/transcription.h"

#include <QList>
#include <QStringList>

namespace quillsong {

// One AI rewrite preset: a built-in one (isPredefined, catalogue id) or the user's own.
struct RewritePreset {
    PersistentId persistentId;

    QUuid id = QUuid::createUuid();
    QString name;
    QString icon = QStringLiteral("✨");
    QString category = QStringLiteral("Other");
    QString systemPrompt;
    bool isPredefined = false;
    qint64 sortOrder = 0;
    QDateTime createdAt = QDateTime::currentDateTime();
    bool isHidden = false;
    bool isFavorite = false;
    bool useSystemTemplate = true;
    bool wrapInTranscriptTags = true;
    QString presetDescription;
    bool isEdited = false;

    // The preset reference stored in a variation's presetId: the legacy identifier of
    // a built-in preset, else "custom_" and the upper-case UUID text.
    QString variationPresetId() const;

    // The twelve categories in display order.
    static const QStringList& categoryOrder();
    // The icon of the first preset whose id the reference names, else "✨".
    static QString iconForPresetId(const QString& presetId, const QList<RewritePreset>& presets);
    // The distinct categories of the presets (met in sortOrder order), sorted by
    // categoryPrecedes.
    static QStringList orderedCategories(const QList<RewritePreset>& presets);
    // True when category `a` is shown before `b`: listed categories first in list
    // order, others after them by Unicode scalar values of their NFC forms.
    static bool categoryPrecedes(const QString& a, const QString& b);
};

// A user preset as earlier versions stored it; only read (and deleted) by a migration.
struct CustomRewritePreset {
    PersistentId persistentId;

    QUuid id = QUuid::createUuid();
    QString name;
    QString icon = QStringLiteral("sparkles");
    QString category = QStringLiteral("Other");
    QString systemPrompt;
    qint64 sortOrder = 0;
    QDateTime createdAt = QDateTime::currentDateTime();
};

}  // namespace quillsong

Q_DECLARE_METATYPE(quillsong::RewritePreset)
Q_DECLARE_METATYPE(quillsong::CustomRewritePreset)
