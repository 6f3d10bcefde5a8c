#include "dictionary/ui/dictionary_settings_view.h"

#include <QPointer>

#include "ui/common/card_background.h"
#include "ui/common/compact_hero_section.h"
#include "ui/common/preset_icon_view.h"
#include "dictionary/dictionary_import_export_service.h"
#include "dictionary/ui/dictionary_widgets.h"
#include "dictionary/ui/vocabulary_view.h"
#include "dictionary/ui/word_replacement_view.h"
#include "model/store/data_store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {
namespace {

constexpr int kCardPadding = 12;
constexpr int kIconSize = 28;
constexpr int kCardWidth = 240;

// Room for the larger, selected shadow either way, so that a selection moves nothing.
QMargins roomForShadow() { return cardShadowMargins(CardStyle{true, 16, false}); }

}  // namespace

SectionCard::SectionCard(const QString& title, const QString& description, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), m_description(description), m_symbol(symbol) {
    setText(title);
    setCheckable(true);
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setAccessibleDescription(description.trimmed());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);  // both cards as tall as the taller
}

QSize SectionCard::sizeHint() const {
    QFont bold = font();
    bold.setBold(true);
    const int textWidth = kCardWidth - 2 * kCardPadding;
    const QRect description = fontMetrics().boundingRect(QRect(0, 0, textWidth, 1000), Qt::TextWordWrap, m_description);
    const QMargins shadow = roomForShadow();
    const int height = shadow.top() + kCardPadding + kIconSize + 12 + QFontMetrics(bold).height() + 4 +
                       description.height() + kCardPadding + shadow.bottom();
    return {kCardWidth + shadow.left() + shadow.right(), height};
}

void SectionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card = rect() - roomForShadow();
    const QPalette pal = palette();
    paintCardBackground(p, QRectF(card), cardStyle(), pal);
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(card).adjusted(2, 2, -2, -2), 14, 14);
    }

    const QRect content = card.adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    paintPresetIcon(p, QRectF(content.topLeft(), QSizeF(kIconSize, kIconSize)), m_symbol, kIconSize,
                    isChecked() ? dictionarySymbolBlue() : pal.color(QPalette::PlaceholderText));
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(pal.color(QPalette::WindowText));
    const int titleTop = content.top() + kIconSize + 12;
    const QRect titleRect(content.left(), titleTop, content.width(), QFontMetrics(bold).height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    p.setFont(font());
    p.setPen(pal.color(QPalette::PlaceholderText));
    p.drawText(QRect(content.left(), titleRect.bottom() + 4, content.width(), content.bottom() - titleRect.bottom()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_description);
}

CardStyle SectionCard::cardStyle() const { return CardStyle{isChecked(), 16, false}; }

QString DictionarySettingsView::rawValue(DictionarySection section) {
    return section == DictionarySection::replacements ? QStringLiteral("Word Replacements")
                                                      : QStringLiteral("Vocabulary");
}

DictionarySettingsView::DictionarySettingsView(DataStore& modelContext, UserDefaults& defaults,
                                               WhisperPrompt* whisperPrompt, std::unique_ptr<DictionaryPanels> panels,
                                               QWidget* parent)
    : QScrollArea(parent),
      m_modelContext(modelContext),
      m_defaults(defaults),
      m_whisperPrompt(whisperPrompt),
      m_panels(std::move(panels)) {
    setObjectName(QStringLiteral("dictionarySettingsView"));
    if (!m_panels) m_panels = std::make_unique<FileDialogDictionaryPanels>(this);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setMinimumSize(600, 500);
    auto* content = new QWidget;
    auto* page = new QVBoxLayout(content);
    page->setSpacing(0);

    // Header.
    auto* hero = new CompactHeroSection(
        QStringLiteral("character.book.closed.fill"), QStringLiteral("Dictionary Settings"),
        QStringLiteral("Enhance Quillsong's transcription accuracy by teaching it your vocabulary"), 500, content);
    page->addWidget(hero);

    // Body.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(32, 40, 32, 40);
    body->setSpacing(40);
    auto* selection = new QVBoxLayout;
    selection->setSpacing(20);
    auto* selectRow = new QHBoxLayout;
    auto* selectTitle = plainLabel(QStringLiteral("Select Section"), content);
    QFont headingFont = selectTitle->font();
    headingFont.setPointSize(headingFont.pointSize() + 4);
    headingFont.setWeight(QFont::DemiBold);
    selectTitle->setFont(headingFont);
    selectRow->addWidget(selectTitle);
    selectRow->addStretch();
    auto fileButton = [&](const char* name, const QString& symbol, const QString& help) {
        auto* button = new QToolButton(content);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setIcon(presetIconImage(symbol, 18, dictionarySymbolBlue()));
        button->setIconSize(QSize(18, 18));
        button->setToolTip(help);
        button->setAccessibleName(help);
        selectRow->addWidget(button);
        return button;
    };
    auto* importButton = fileButton("importButton", QStringLiteral("square.and.arrow.down"),
                                    QStringLiteral("Import vocabulary and word replacements"));
    selectRow->addSpacing(12);
    auto* exportButton = fileButton("exportButton", QStringLiteral("square.and.arrow.up"),
                                    QStringLiteral("Export vocabulary and word replacements"));
    connect(importButton, &QToolButton::clicked, this, &DictionarySettingsView::importDictionary);
    connect(exportButton, &QToolButton::clicked, this, &DictionarySettingsView::exportDictionary);
    selection->addLayout(selectRow);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(20);
    m_replacementsCard =
        new SectionCard(rawValue(DictionarySection::replacements),
                        QStringLiteral("Automatically replace specific words/phrases with custom formatted text "),
                        QStringLiteral("arrow.2.squarepath"), content);
    m_replacementsCard->setObjectName(QStringLiteral("replacementsCard"));
    m_spellingsCard = new SectionCard(rawValue(DictionarySection::spellings),
                                      QStringLiteral("Add words to help Quillsong recognize them properly"),
                                      QStringLiteral("character.book.closed.fill"), content);
    m_spellingsCard->setObjectName(QStringLiteral("spellingsCard"));
    cards->addWidget(m_replacementsCard);
    cards->addWidget(m_spellingsCard);
    connect(m_replacementsCard, &SectionCard::clicked, this,
            [this] { selectSection(DictionarySection::replacements); });
    connect(m_spellingsCard, &SectionCard::clicked, this, [this] { selectSection(DictionarySection::spellings); });
    selection->addLayout(cards);
    body->addLayout(selection);

    auto* listCard = new CardBackground(CardStyle{false, 16, false}, content);
    listCard->setObjectName(QStringLiteral("sectionListCard"));
    m_listHolder = new QVBoxLayout(listCard);
    body->addWidget(listCard);
    body->addStretch();
    page->addLayout(body);
    setWidget(content);

    setTabOrder(importButton, exportButton);
    setTabOrder(exportButton, m_replacementsCard);
    setTabOrder(m_replacementsCard, m_spellingsCard);
    m_replacementsCard->setChecked(true);
    selectSection(DictionarySection::replacements);
}

DictionarySettingsView::~DictionarySettingsView() = default;

void DictionarySettingsView::selectSection(DictionarySection section) {
    (section == DictionarySection::replacements ? m_replacementsCard : m_spellingsCard)->setChecked(true);
    if (m_list && section == m_selectedSection) return;
    m_selectedSection = section;
    // Each visit builds the list afresh: a half-typed entry goes with the old one.
    if (m_list) {
        m_listHolder->removeWidget(m_list);
        m_list->hide();
        m_list->deleteLater();
    }
    if (section == DictionarySection::spellings)
        m_list = new VocabularyView(m_modelContext, m_defaults, m_whisperPrompt, m_listHolder->parentWidget());
    else m_list = new WordReplacementView(m_modelContext, m_defaults, m_listHolder->parentWidget());
    m_listHolder->addWidget(m_list);
    m_list->setVisible(true);
    setTabOrder(m_spellingsCard, m_list);
}

void DictionarySettingsView::importDictionary() {
    if (m_importing) return;  // one import at a time
    m_importing = true;
    // The panels stay while the file is parsed, even should the page go meanwhile.
    [](std::shared_ptr<DictionaryPanels> panels, DataStore& store,
       QPointer<DictionarySettingsView> page) -> QCoro::Task<void> {
        auto importing = DictionaryImportExportService().importDictionary(store, *panels);
        co_await std::move(importing);
        if (page) page->m_importing = false;
    }(m_panels, m_modelContext, QPointer<DictionarySettingsView>(this));
}

void DictionarySettingsView::exportDictionary() {
    DictionaryImportExportService().exportDictionary(m_modelContext, *m_panels);
}

}  // namespace quillsong
