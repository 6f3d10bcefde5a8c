/*
 * Copies a language table into pairs and sorts the copy by display name, leaving the table
 * untouched.
 */
#include "model/catalog/language_list_order.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace quillsong {

QList<QPair<QString, QString>> languageListRows(const LanguageTable& languages) {
    QList<QPair<QString, QString>> rows;
    rows.reserve(languages.size());
    for (auto it = languages.cbegin(); it != languages.cend(); ++it)
        if (it.key() != u"auto") rows.append({it.key(), it.value()});
    // The C locale compares code points ("Émile" after "Zulu"); names sort as English there.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Equal names give false both ways, as a strict ordering requires; the collator is captured by
    // reference and outlives the sort.
    std::stable_sort(rows.begin(), rows.end(),
                     [&collator](const auto& a, const auto& b) { return collator.compare(a.second, b.second) < 0; });
    return rows;
}

}  // namespace quillsong
