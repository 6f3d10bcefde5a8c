#pragma once
// The rows of a language list: a model's languages without the automatic-detection
// entry, by display name in the current locale's order.
#include "model/catalog/transcription_model.h"

#include <QList>
#include <QPair>
#include <QString>

namespace quillsong {

// (code, name) pairs. "auto" (exactly) is left out; the rest is sorted by name with
// the default locale's case-insensitive collation (English under the C locale),
// stably, so names that compare equal keep the table's order.
QList<QPair<QString, QString>> languageListRows(const LanguageTable& languages);

}  // namespace quillsong
