#include "ui/history/history_preset_picker.h"

#include "ui/common/plain_tooltip.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace quillsong {

namespace {
const QUuid kPlainTranscriptPreset(QStringLiteral("00000000-0000-0000-0000-000000000001"));
}

HistoryPresetPicker::HistoryPresetPicker(QList<RewritePreset> presets, QSet<QString> existingVariationIds,
                                         QWidget* parent)
    : QFrame(parent, Qt::Popup), m_presets(std::move(presets)), m_existing(std::move(existingVariationIds)) {
    setObjectName(QStringLiteral("historyPresetPicker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search presets"));
    m_search->installEventFilter(this);
    column->addWidget(m_search);
    m_list = new QListWidget(this);
    m_list->setMinimumSize(280, 240);
    column->addWidget(m_list);
    connect(m_search, &QLineEdit::textChanged, this, &HistoryPresetPicker::fill);
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int index = item->data(Qt::UserRole).toInt();
        if (index >= 0 && index < m_presets.size()) {
            const RewritePreset chosen = m_presets.at(index);
            close();
            Q_EMIT presetSelected(chosen);
        }
    });
    fill();
}

QList<RewritePreset> HistoryPresetPicker::variationPresets(const QList<RewritePreset>& all) {
    QList<RewritePreset> out;
    for (const RewritePreset& p : all)
        if (!p.isHidden && p.id != kPlainTranscriptPreset) out << p;
    return out;
}

void HistoryPresetPicker::setSearchText(const QString& text) { m_search->setText(text); }

void HistoryPresetPicker::fill() {
    m_list->clear();
    const QString needle = m_search->text().trimmed();
    for (int i = 0; i < m_presets.size(); ++i) {
        const RewritePreset& p = m_presets.at(i);
        if (!needle.isEmpty() && !p.name.contains(needle, Qt::CaseInsensitive)) continue;
        const bool exists = m_existing.contains(p.variationPresetId());
        auto* item = new QListWidgetItem(p.name + (exists ? QStringLiteral("  ✓") : QString()), m_list);
        item->setData(Qt::UserRole, i);
        item->setToolTip(exists ? QStringLiteral("Regenerates the existing variation") : plainToolTip(p.category));
    }
    if (m_list->count() > 0) m_list->setCurrentRow(0);
}

void HistoryPresetPicker::popUp(const QPoint& globalPos) {
    move(globalPos);
    show();
    m_search->setFocus();
}

bool HistoryPresetPicker::eventFilter(QObject* watched, QEvent* event) {
    // Up, Down and Enter in the search field move through and choose from the list.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            const int row = std::clamp(m_list->currentRow() + step, 0, m_list->count() - 1);
            m_list->setCurrentRow(row);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_list->currentItem()) {
            Q_EMIT m_list->itemActivated(m_list->currentItem());
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace quillsong
