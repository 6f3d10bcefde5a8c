#include "ui/history/transcription_list_item.h"

#include "input/clipboard_manager.h"
#include "ui/history/format_duration.h"
#include "ui/history/history_row_card.h"
#include "ui/history/text_preview_label.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/ui_icons.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

namespace quillsong {

namespace {
// The row's check box: an empty circle, or the accent-coloured disc with a tick.
class CircularCheckBox : public QCheckBox {
public:
    explicit CircularCheckBox(QWidget* parent) : QCheckBox(parent) {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const bool checked = isChecked();
        const QColor color = palette().color(checked ? QPalette::Highlight : QPalette::PlaceholderText);
        // Every row has one: the box is drawn once per look and laid down from then on.
        const int scale = historyWholeDeviceScale(p);
        if (!scale) return draw(p, checked, color);
        const Look look{checked, color.rgba64(), scale, size()};
        auto kept =
            std::find_if(keptLooks().begin(), keptLooks().end(), [&](const auto& k) { return k.first == look; });
        if (kept == keptLooks().end()) {
            QImage picture(size() * scale, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(scale);
            picture.fill(Qt::transparent);
            {
                QPainter into(&picture);
                draw(into, checked, color);
            }
            if (keptLooks().size() >= 8) keptLooks().removeFirst();
            keptLooks().append({look, std::move(picture)});
            kept = std::prev(keptLooks().end());
        }
        p.drawImage(QPoint(0, 0), kept->second);
    }

private:
    struct Look {
        bool checked;
        QRgba64 color;
        int scale;
        QSize size;
        bool operator==(const Look&) const = default;
    };
    // The looks drawn so far (painting happens on the GUI thread only).
    static QList<std::pair<Look, QImage>>& keptLooks() {
        static QList<std::pair<Look, QImage>> kept;
        return kept;
    }
    void draw(QPainter& p, bool checked, const QColor& color) const {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        if (checked) {
            paintPresetIcon(p, rect(), QStringLiteral("checkmark.circle.fill"), circle.width() + 1, color);
            return;
        }
        p.setPen(QPen(color, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
    }
};

// The row's date and its duration badge: one-line labels whose size answers are kept,
// by text, font and margins, for every such label, so that rows given entries they or
// others showed before (a search cleared, a page reloaded) measure no text anew.
class RowInfoLabel : public QLabel {
public:
    explicit RowInfoLabel(QWidget* parent) : QLabel(parent) {}
    QSize sizeHint() const override { return sizes().first; }
    QSize minimumSizeHint() const override { return sizes().second; }

private:
    // What the label's last answer was for: the layouts ask an unchanged label several
    // times in each pass, and building the shared table's key costs more than the rest.
    struct Asked {
        QString text;
        QFont font;
        int dpi;
        QMargins margins;
        bool operator==(const Asked&) const = default;
    };

    std::pair<QSize, QSize> sizes() const {
        Asked asked{text(), font(), logicalDpiY(), contentsMargins()};
        if (m_lastAnswer && m_lastAnswer->first == asked) return m_lastAnswer->second;
        const std::pair<QSize, QSize> answer = keptSizes();
        m_lastAnswer.emplace(std::move(asked), answer);
        return answer;
    }

    std::pair<QSize, QSize> keptSizes() const {
        static QHash<QString, std::pair<QSize, QSize>> kept;
        const QMargins m = contentsMargins();
        const QString key = QStringLiteral("%1|%2|%3,%4,%5,%6|%7")
                                .arg(font().key())
                                .arg(logicalDpiY())
                                .arg(m.left())
                                .arg(m.top())
                                .arg(m.right())
                                .arg(m.bottom())
                                .arg(text());
        if (const auto found = kept.constFind(key); found != kept.constEnd()) return *found;
        // Dates and durations are few; a long session's worth is let go at once.
        if (kept.size() >= 4096) kept.clear();
        return *kept.insert(key, {QLabel::sizeHint(), QLabel::minimumSizeHint()});
    }

    mutable std::optional<std::pair<Asked, std::pair<QSize, QSize>>> m_lastAnswer;
};
}  // namespace

TranscriptionListItem::TranscriptionListItem(const Transcription& transcription, QWidget* parent)
    : QFrame(parent),
      m_check(new CircularCheckBox(this)),
      m_date(new RowInfoLabel(this)),
      m_duration(new RowInfoLabel(this)),
      m_text(new TextPreviewLabel(2, this)),
      m_copy(new QToolButton(this)) {
    setObjectName(QStringLiteral("historyRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_check->setAccessibleName(QStringLiteral("Select"));
    m_check->setFocusPolicy(Qt::NoFocus);
    // The browser decides what the box shows: the click is only a request.
    connect(m_check, &QCheckBox::clicked, this, [this](bool) {
        m_check->setChecked(!m_check->isChecked());
        Q_EMIT toggleCheckRequested();
    });
    row->addWidget(m_check, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_date->setFont(small);
    m_date->setForegroundRole(QPalette::PlaceholderText);
    m_duration->setFont(small);
    m_duration->setForegroundRole(QPalette::PlaceholderText);
    m_duration->setContentsMargins(6, 3, 6, 3);
    header->addWidget(m_date);
    header->addStretch(1);
    header->addWidget(m_duration);
    column->addLayout(header);
    auto* body = new QHBoxLayout;
    body->setSpacing(6);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->addWidget(m_text, 1, Qt::AlignTop);
    m_copy->setAutoRaise(true);
    m_copy->setToolTip(QStringLiteral("Copy"));
    m_copy->setAccessibleName(QStringLiteral("Copy"));
    m_copy->setFocusPolicy(Qt::NoFocus);
    m_copy->setFixedSize(22, 22);
    connect(m_copy, &QToolButton::clicked, this, &TranscriptionListItem::copyText);
    body->addWidget(m_copy, 0, Qt::AlignTop);
    column->addLayout(body);
    row->addLayout(column, 1);
    setTranscription(transcription);
    updateCopyButton();
}

QString TranscriptionListItem::displayText(const Transcription& t) { return t.enhancedText ? *t.enhancedText : t.text; }

void TranscriptionListItem::setTranscription(const Transcription& t) {
    // A row given another entry drops the copy feedback of the one it showed.
    if (m_showCopied && t.persistentId != m_transcription.persistentId) {
        m_showCopied = false;
        ++m_copySerial;
        updateCopyButton();
    }
    m_transcription = t;
    m_date->setText(formatRowDate(t.timestamp));
    m_duration->setVisible(t.audioDuration > 0);
    if (t.audioDuration > 0) m_duration->setText(formatDuration(t.audioDuration));
    // Two lines never need more than the start of a long text.
    QString preview = displayText(t).left(400);
    m_text->setPreviewText(preview);
    setAccessibleName(preview.left(80));
}

void TranscriptionListItem::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void TranscriptionListItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintHistoryRowCard(p, rect(), historyRowCardLook(palette(), m_selected));
}

void TranscriptionListItem::setChecked(bool checked) { m_check->setChecked(checked); }

bool TranscriptionListItem::isChecked() const { return m_check->isChecked(); }

void TranscriptionListItem::copyText() {
    ClipboardManager::setClipboard(displayText(m_transcription), false);
    m_showCopied = true;
    const int serial = ++m_copySerial;
    updateCopyButton();
    QPointer<TranscriptionListItem> self(this);
    QTimer::singleShot(1500, this, [self, serial] {
        // A later copy keeps the checkmark for its own 1.5 s.
        if (!self || serial != self->m_copySerial) return;
        self->m_showCopied = false;
        self->updateCopyButton();
    });
}

void TranscriptionListItem::updateCopyButton() {
    m_copy->setIcon(uiIcon(m_showCopied ? UiSymbol::check : UiSymbol::copy));
    // Invisible but keeping its place.
    QSizePolicy policy = m_copy->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_copy->setSizePolicy(policy);
    m_copy->setVisible(m_isHovering || m_showCopied);
}

void TranscriptionListItem::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    Q_EMIT selectRequested();
}

void TranscriptionListItem::enterEvent(QEnterEvent*) {
    m_isHovering = true;
    updateCopyButton();
}

void TranscriptionListItem::leaveEvent(QEvent*) {
    m_isHovering = false;
    updateCopyButton();
}

void TranscriptionListItem::hideEvent(QHideEvent*) {
    // A hidden row is under no pointer (the list may show it again elsewhere).
    if (!m_isHovering) return;
    m_isHovering = false;
    updateCopyButton();
}

void TranscriptionListItem::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    menu.addAction(uiIcon(UiSymbol::copy), QStringLiteral("Copy"), this, &TranscriptionListItem::copyText);
    menu.addSeparator();
    menu.addAction(uiIcon(UiSymbol::trash), QStringLiteral("Delete"), this, [this] { Q_EMIT deleteRequested(); });
    menu.exec(event->globalPos());
}

}  // namespace quillsong
