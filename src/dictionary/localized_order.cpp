#include "dictionary/localized_order.h"

#include <QLocale>

#include <algorithm>

namespace quillsong {

QCollator localizedCollator(bool numeric) {
    const QLocale locale = QLocale::system().language() == QLocale::C ? QLocale(QLocale::English) : QLocale::system();
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(numeric);
    return collator;
}

void sortLocalizedStandard(QStringList& words) {
    const QCollator collator = localizedCollator(true);
    std::stable_sort(words.begin(), words.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

}  // namespace quillsong
