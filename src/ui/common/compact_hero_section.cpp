#include "ui/common/compact_hero_section.h"

#include "ui/common/preset_icon_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quillsong {

CompactHeroSection::CompactHeroSection(const QString& icon, const QString& title, const QString& description,
                                       std::optional<int> maxDescriptionWidth, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("compactHeroSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(16);
    auto* symbol = new PresetIconView(icon, 36, this);
    symbol->setColor(QColor(0x0a, 0x84, 0xff));
    symbol->setObjectName(QStringLiteral("heroIcon"));
    symbol->setFixedSize(44, 44);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("pageTitle"));
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setPointSizeF(22);
    f.setBold(true);
    heading->setFont(f);
    texts->addWidget(heading, 0, Qt::AlignHCenter);
    auto* text = new QLabel(description, this);
    text->setObjectName(QStringLiteral("pageSubtitle"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    QFont df = text->font();
    df.setPointSizeF(14);
    text->setFont(df);
    if (maxDescriptionWidth) {
        text->setMaximumWidth(*maxDescriptionWidth);
        // A wrapped label given only the width it asks for is cut instead of wrapped.
        text->setMinimumWidth(std::min(*maxDescriptionWidth, text->fontMetrics().horizontalAdvance(description) + 2));
    }
    // The description wraps at the page's width or at its limit, centred between
    // stretches (an aligned item would be given one line's height and cut).
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch();
    line->addWidget(text, 1);
    line->addStretch();
    texts->addLayout(line);
    layout->addLayout(texts);
}

}  // namespace quillsong
