#include "ui/common/language_picker_popover.h"
#include "ui/common/divider.h"
#include "ui/common/popover_placement.h"

#include "model/catalog/language_list_order.h"
#include "model/catalog/languages.h"
#include "ui/common/preset_icon_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {

namespace {

// Case- and accent-blind form of a text for the search.
QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

QIcon checkIcon() {
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintPresetIcon(painter, QRectF(0, 0, 32, 32), QStringLiteral("checkmark"), 22, QColor(0x0a, 0x84, 0xff));
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

LanguagePickerPopover::LanguagePickerPopover(LanguageTable languages, QString selection,
                                             std::function<void(const QString&)> onPick, QWidget* parent,
                                             QStringList preferred)
    : QFrame(parent, Qt::Popup),
      m_languages(std::move(languages)),
      m_selection(std::move(selection)),
      m_onPick(std::move(onPick)) {
    setObjectName(QStringLiteral("languagePicker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    m_preferred =
        preferred.isEmpty() ? preferredLanguageCodes(m_languages) : preferredLanguageCodes(m_languages, preferred);
    m_preferred.removeAll(QStringLiteral("auto"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_languages.size() >= 16) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(6);
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("languageSearch"));
        m_search->setPlaceholderText(QStringLiteral("Search languages…"));
        m_search->setFrame(false);
        m_search->setClearButtonEnabled(true);
        row->addWidget(m_search);
        column->addLayout(row);
        auto* line = new Divider(Qt::Horizontal, this);
        column->addWidget(line);
        connect(m_search, &QLineEdit::textChanged, this, &LanguagePickerPopover::rebuild);
    }
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll);
    setFixedSize(260, std::min(380, 28 * int(m_languages.size()) + 60));
    rebuild();
    if (m_search) m_search->setFocus();
}

void LanguagePickerPopover::rebuild() {
    m_list = new QWidget;
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 4, 0, 4);
    m_rows->setSpacing(0);
    const QString search = m_search ? m_search->text() : QString();
    const QList<QPair<QString, QString>> all = languageListRows(m_languages);
    if (search.isEmpty()) {
        if (m_languages.contains(QStringLiteral("auto"))) {
            addRow(QStringLiteral("auto"), m_languages.value(QStringLiteral("auto")));
            addSeparator();
        }
        if (!m_preferred.isEmpty()) {
            addHeader(QStringLiteral("Preferred"));
            for (const QString& code : m_preferred) addRow(code, m_languages.value(code));
            addSeparator();
        }
        addHeader(QStringLiteral("All Languages"));
        for (const auto& [code, name] : all) addRow(code, name);
    } else {
        const QString needle = folded(search);
        bool any = false;
        for (const auto& [code, name] : all) {
            if (!folded(name).contains(needle) && !folded(code).contains(needle)) continue;
            addRow(code, name);
            any = true;
        }
        if (!any) {
            auto* none = new QLabel(QStringLiteral("No results"), m_list);
            none->setObjectName(QStringLiteral("noResults"));
            none->setAlignment(Qt::AlignCenter);
            none->setForegroundRole(QPalette::PlaceholderText);
            none->setContentsMargins(0, 20, 0, 20);
            m_rows->addWidget(none);
        }
    }
    m_rows->addStretch(1);
    m_scroll->setWidget(m_list);  // deletes the previous list
    m_list->show();
    // Every change of the search starts at the top.
    m_scroll->verticalScrollBar()->setValue(0);
}

void LanguagePickerPopover::addRow(const QString& code, const QString& name) {
    auto* row = new QPushButton(m_list);
    row->setObjectName(QStringLiteral("language_") + code);
    row->setProperty("languageCode", code);
    row->setAccessibleName(name);
    row->setFlat(true);
    row->setCheckable(true);
    row->setChecked(code == m_selection);
    row->setMinimumHeight(28);
    row->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 4px; margin: 0 4px; }"
                       "QPushButton:checked { background: rgba(10,132,255,26); }"
                       "QPushButton:hover { background: rgba(127,127,127,30); }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    auto* flag = new QLabel(flagEmojiForLanguage(code), row);
    auto* text = new QLabel(name, row);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("languageName"));
    layout->addWidget(flag);
    layout->addWidget(text);
    layout->addStretch(1);
    if (code == m_selection) {
        auto* check = new QLabel(row);
        check->setObjectName(QStringLiteral("checkmark"));
        check->setPixmap(checkIcon().pixmap(16, 16));
        layout->addWidget(check);
    }
    for (QLabel* label : row->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(row, &QPushButton::clicked, this, [this, code] { pick(code); });
    m_rows->addWidget(row);
}

void LanguagePickerPopover::addHeader(const QString& title) {
    auto* header = new QLabel(title, m_list);
    header->setObjectName(QStringLiteral("languageHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setForegroundRole(QPalette::PlaceholderText);
    QFont font = header->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    header->setFont(font);
    header->setContentsMargins(10, 4, 10, 2);
    m_rows->addWidget(header);
}

void LanguagePickerPopover::addSeparator() {
    auto* line = new Divider(Qt::Horizontal, m_list);
    line->setContentsMargins(8, 2, 8, 2);
    m_rows->addWidget(line);
}

void LanguagePickerPopover::pick(const QString& code) {
    m_selection = code;
    if (m_onPick) m_onPick(code);
    close();
}

QStringList LanguagePickerPopover::shownCodes() const {
    QStringList codes;
    if (!m_list) return codes;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(m_rows->itemAt(i)->widget()))
            codes.append(button->property("languageCode").toString());
    return codes;
}

QStringList LanguagePickerPopover::shownHeaders() const {
    QStringList headers;
    if (!m_list) return headers;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(m_rows->itemAt(i)->widget());
            label && label->objectName() == QLatin1String("languageHeader"))
            headers.append(label->text());
    return headers;
}

QPushButton* LanguagePickerPopover::rowFor(const QString& code) const {
    return m_list ? m_list->findChild<QPushButton*>(QStringLiteral("language_") + code) : nullptr;
}

void LanguagePickerPopover::popUp(QWidget* anchor) {
    placePopover(this, anchor, PopoverSide::below);
    show();
}

}  // namespace quillsong
