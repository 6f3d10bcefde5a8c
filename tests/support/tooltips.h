#pragma once
// What a widget's tooltip shows the user: the widget is asked for its tooltip as a
// hover asks, and the text of the tip on screen is read as Qt renders it (as rich text
// when Qt::mightBeRichText says so).
#include <QApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace quillsong::test {

// The shown text, or an empty string when no tip appears.
inline QString shownToolTip(QWidget* widget) {
    const QPoint at(1, 1);
    QHelpEvent hover(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &hover);
    if (!QToolTip::isVisible()) return {};
    QString shown = QToolTip::text();
    if (Qt::mightBeRichText(shown)) {
        QTextDocument rendered;
        rendered.setHtml(shown);
        shown = rendered.toPlainText();  // an image would be U+FFFC here
    }
    QToolTip::hideText();
    return shown;
}

}  // namespace quillsong::test
