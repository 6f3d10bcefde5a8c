#pragma once
#include <QString>

namespace quillsong {

// A tooltip that shows `text` as written. Qt renders a tooltip as rich text when it
// looks like markup, so outside text (dictionary rules, file names, preset texts)
// would load images or links; escaped, it is shown literally, line breaks kept.
inline QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace quillsong
