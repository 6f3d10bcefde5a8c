#include "ui/common/emoji_picker.h"

#include "ui/common/emoji_catalog.h"
#include "ui/common/preset_icon_view.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {
namespace {

constexpr int kTile = 52;
constexpr int kCell = 56;  // a tile and room for the raised selected look
constexpr int kEmojiGap = 14;

class EmojiTile : public QAbstractButton {
public:
    EmojiTile(const QString& emoji, bool selected, bool isAdd, QWidget* parent)
        : QAbstractButton(parent), m_selected(selected), m_isAdd(isAdd) {
        setText(emoji);
        setFixedSize(kCell, kCell);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setObjectName(isAdd ? QStringLiteral("addEmojiTile") : QStringLiteral("emojiTile"));
        setAccessibleName(isAdd ? QStringLiteral("Add emoji") : emoji);
    }
    bool isSelectedTile() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal scale = m_selected ? 1.1 : 1.0;
        const qreal side = kTile * scale * (kCell - 2) / (kTile * 1.1);
        const QRectF tile(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        QColor outline = palette().color(QPalette::PlaceholderText);
        outline.setAlphaF(0.2f);
        if (m_selected) {
            p.setPen(QPen(palette().color(QPalette::Mid), 2));
            p.setBrush(palette().color(QPalette::Window));
        } else {
            p.setPen(QPen(outline, 1));
            p.setBrush(palette().color(QPalette::Base));
        }
        if (hasFocus()) p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRoundedRect(tile.adjusted(1, 1, -1, -1), 12 * scale, 12 * scale);
        if (m_isAdd) {
            QPen plus(palette().color(QPalette::Highlight), 2.2, Qt::SolidLine, Qt::RoundCap);
            p.setPen(plus);
            const QPointF c = tile.center();
            p.drawLine(c - QPointF(9, 0), c + QPointF(9, 0));
            p.drawLine(c - QPointF(0, 9), c + QPointF(0, 9));
            return;
        }
        QFont f = emojiFont(font());
        f.setPixelSize(int(32 * scale));
        p.setFont(f);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(tile, Qt::AlignCenter, text());
    }

private:
    bool m_selected;
    bool m_isAdd;
};

// The red remove mark at a tile's top-right corner.
class RemoveMark : public QToolButton {
public:
    explicit RemoveMark(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("removeEmoji"));
        setFixedSize(16, 16);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Remove emoji"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xff, 0x3b, 0x30));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
        const QRectF in = QRectF(rect()).adjusted(5, 5, -5, -5);
        p.drawLine(in.topLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomLeft());
    }
};

}  // namespace

EmojiGrid::EmojiGrid(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("emojiGrid"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    setWidget(m_content);
}

void EmojiGrid::setEmojis(const QStringList& emojis, const QStringList& removable, const QString& selected) {
    m_emojis = emojis;
    m_selected = selected;
    // A tile's own click may rebuild the grid: the old tiles go once it returns.
    for (QWidget* tile : m_tiles) {
        tile->hide();
        tile->setParent(nullptr);
        tile->deleteLater();
    }
    m_tiles.clear();
    for (const QString& emoji : emojis) {
        auto* cell = new QWidget(m_content);
        cell->setObjectName(QStringLiteral("emojiCell"));
        cell->setFixedSize(kCell + 6, kCell + 6);
        auto* tile = new EmojiTile(emoji, emoji == selected, false, cell);
        tile->move(0, 6);
        connect(tile, &QAbstractButton::clicked, this, [this, emoji] { Q_EMIT emojiPicked(emoji); });
        if (removable.contains(emoji)) {
            auto* mark = new RemoveMark(cell);
            mark->move(kCell - 10, 0);
            connect(mark, &QToolButton::clicked, this, [this, emoji] { Q_EMIT removeRequested(emoji); });
        }
        m_tiles.append(cell);
    }
    auto* cell = new QWidget(m_content);
    cell->setFixedSize(kCell + 6, kCell + 6);
    auto* add = new EmojiTile(QString(), false, true, cell);
    add->move(0, 6);
    connect(add, &QAbstractButton::clicked, this, &EmojiGrid::addRequested);
    m_tiles.append(cell);
    for (QWidget* tile : m_tiles) tile->show();
    relayout();
}

bool EmojiGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize) relayout();  // also when the scroll bar comes or goes
    return QScrollArea::viewportEvent(event);
}

// Rows of cells, centred, 20 points in from every side; the content is as tall as its rows.
void EmojiGrid::relayout() {
    constexpr int margin = 20;
    constexpr int cell = kCell + 6;
    const int width = viewport()->width();
    const int columns = std::max(1, (width - 2 * margin + kEmojiGap) / (cell + kEmojiGap));
    const int used = columns * cell + (columns - 1) * kEmojiGap;
    const int left = std::max(margin, (width - used) / 2);
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->move(left + (i % columns) * (cell + kEmojiGap), margin + (i / columns) * (cell + kEmojiGap));
    const int rows = int((m_tiles.size() + columns - 1) / columns);
    m_content->setMinimumHeight(2 * margin + rows * cell + std::max(0, rows - 1) * kEmojiGap);
}

EmojiInputField::EmojiInputField(QWidget* parent) : QLineEdit(parent) {
    setObjectName(QStringLiteral("emojiInputField"));
    setPlaceholderText(QStringLiteral("Emoji"));
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setPointSizeF(20);
    setFont(f);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
        const QString filtered = extractFirstEmoji(typed);
        if (filtered != typed) setText(filtered);
        Q_EMIT emojiEdited(filtered);
    });
}

void EmojiInputField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    QTimer::singleShot(150, this, [this] {
        if (window()) setFocus(Qt::OtherFocusReason);
    });
}

void EmojiInputField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT submitted();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

EmojiPickerView::EmojiPickerView(QString selected, EmojiManager& emojis, std::function<bool(const QString&)> inUse,
                                 QWidget* parent)
    : QWidget(parent), m_selected(std::move(selected)), m_emojis(emojis), m_inUse(std::move(inUse)) {
    setObjectName(QStringLiteral("emojiPickerView"));
    setFixedSize(400, 430);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new EmojiGrid(this);
    layout->addWidget(m_grid);
    connect(m_grid, &EmojiGrid::emojiPicked, this, [this](const QString& emoji) { Q_EMIT emojiChosen(emoji); });
    connect(m_grid, &EmojiGrid::removeRequested, this, &EmojiPickerView::removeEmoji);
    connect(m_grid, &EmojiGrid::addRequested, this, &EmojiPickerView::askForEmoji);
    rebuild();
}

void EmojiPickerView::rebuild() {
    const QStringList custom = m_emojis.customEmojis();
    m_grid->setEmojis(PresetEmojiStore::builtInEmojis() + custom, custom, m_selected);
}

bool EmojiPickerView::addTypedEmoji(const QString& typed) {
    const QString emoji = extractFirstEmoji(typed);
    if (emoji.isEmpty() || !isSingleEmoji(emoji)) return false;
    if (PresetEmojiStore::builtInEmojis().contains(emoji) || m_emojis.customEmojis().contains(emoji)) return false;
    if (!m_emojis.addCustomEmoji(emoji)) return false;
    m_selected = emoji;
    rebuild();
    Q_EMIT emojiChosen(emoji);
    return true;
}

void EmojiPickerView::removeEmoji(const QString& emoji) {
    if (!m_emojis.customEmojis().contains(emoji)) return;
    if (m_inUse && m_inUse(emoji)) {
        Q_EMIT emojiInUseRefused(emoji);
        auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Emoji in Use"),
                                      QStringLiteral("The emoji \"%1\" is currently used by one or more Modes and "
                                                     "cannot be removed.")
                                          .arg(emoji),
                                      QMessageBox::Ok, this);
        alert->setObjectName(QStringLiteral("emojiInUseAlert"));
        alert->setTextFormat(Qt::PlainText);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
        return;
    }
    if (m_emojis.removeCustomEmoji(emoji)) rebuild();
}

void EmojiPickerView::askForEmoji() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("addEmojiDialog"));
    dialog->setWindowTitle(QStringLiteral("Add Custom Emoji"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* info = new QLabel(QStringLiteral("Type or paste an emoji."), dialog);
    layout->addWidget(info);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("addEmojiField"));
    field->setPlaceholderText(QStringLiteral("Emoji"));
    field->setAlignment(Qt::AlignCenter);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QPointer<EmojiPickerView> self(this);
    connect(dialog, &QDialog::accepted, this, [self, field] {
        if (self) self->addTypedEmoji(field->text());
    });
    dialog->open();
}

}  // namespace quillsong
