#pragma once
#include <QCollator>
#include <QString>
#include <QStringList>

namespace quillsong {

// A collator for the user's locale that ignores case. `numeric` also orders runs of
// digits by their value ("Item 9" before "Item 10"). The C locale collates by code
// point only, so its users get the English order, which still folds case.
QCollator localizedCollator(bool numeric);

// Sorts stably in the localized standard order: case ignored, numbers by value.
void sortLocalizedStandard(QStringList& words);

}  // namespace quillsong
