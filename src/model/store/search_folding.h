#pragma once
#include <QString>

namespace quillsong {

// The form in which history texts and search texts are compared: full Unicode case
// folding, canonical decomposition and every nonspacing mark removed, so "Café",
// "CAFE" and "cafe" all become "cafe" and "ÉTÉ" becomes "ete". Both sides of a search
// go through it; the store keeps the folded form of every searchable text.
QString foldForSearch(const QString& text);

// The number of characters (code points) of a text, as a trigram index counts them.
int codePointCount(const QString& text);

}  // namespace quillsong
