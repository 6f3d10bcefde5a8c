#pragma once
#include "model/records/transcription.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillsong {

// The first of `newOriginals` (in their order) that is already an original of one of
// `rules`, disabled rules included; originals compare by their lower-case forms, whole
// originals only. The rule with the persistent id `except` is left out.
std::optional<QString> duplicateOriginal(const QStringList& newOriginals, const QList<WordReplacement>& rules,
                                         PersistentId except = {});

// The alert text for a duplicate original.
QString duplicateOriginalMessage(const QString& original);

}  // namespace quillsong
