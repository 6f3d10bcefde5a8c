#pragma once
#include "model/records/rewrite_preset.h"

#include <QFrame>
#include <QSet>

class QLineEdit;
class QListWidget;

namespace quillsong {

// The popup from which a preset is chosen for a new AI variation: a search on the
// preset name and the offered presets, those that already made a variation of the
// entry marked. Enter or a click hands the preset back; Escape closes.
class HistoryPresetPicker : public QFrame {
    Q_OBJECT
public:
    HistoryPresetPicker(QList<RewritePreset> presets, QSet<QString> existingVariationIds, QWidget* parent = nullptr);

    // The presets a history entry may get a variation of: not hidden, and not the
    // built-in plain-transcript preset.
    static QList<RewritePreset> variationPresets(const QList<RewritePreset>& all);

    void setSearchText(const QString& text);
    QListWidget* list() const { return m_list; }
    void popUp(const QPoint& globalPos);

Q_SIGNALS:
    void presetSelected(const quillsong::RewritePreset& preset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();

    QList<RewritePreset> m_presets;
    QSet<QString> m_existing;
    QLineEdit* m_search;
    QListWidget* m_list;
};

}  // namespace quillsong
