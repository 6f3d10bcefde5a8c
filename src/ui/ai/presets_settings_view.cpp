/*
 * Shows the stored presets as a page and opens one editor panel over it at a time. Store and
 * service signals lead to reload(), which filters the records and hands them to the grid; the
 * grid's edit and delete callbacks lead back here. The form, the dimming layer and the editor are
 * stacked siblings, so opening raises them in that order and closing undoes the blur and the
 * disabling. The editor stores its data itself.
 */
#include "ui/ai/presets_settings_view.h"

#include "enhancement/ai_enhancement_service.h"
#include "model/store/data_store.h"
#include "ui/ai/presets_grid.h"
#include "ui/ai/prompt_editor_view.h"

#include <QGraphicsBlurEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {
// Shared by the slide's end point and placeOverlay(), which must agree or the panel jumps at the
// next resize.
constexpr int kPanelWidth = 450;

class AddButton : public QToolButton {
public:
    explicit AddButton(QWidget* parent) : QToolButton(parent) {
        setObjectName(QStringLiteral("addPresetButton"));
        setToolTip(QStringLiteral("Add new preset"));
        setAccessibleName(QStringLiteral("Add new preset"));
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base class is not called, so the style draws no focus frame; the highlight colour of the
    // circle shows the focus instead.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::PlaceholderText);
        p.setPen(Qt::NoPen);
        p.setBrush(hasFocus() ? palette().color(QPalette::Highlight) : c);
        // In the 26 by 26 button the inset of 2 leaves a circle 22 wide; the plus runs from 7 to
        // 19 around the centre at 13.
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        const QPointF m = QRectF(rect()).center();
        p.drawLine(m - QPointF(6, 0), m + QPointF(6, 0));
        p.drawLine(m - QPointF(0, 6), m + QPointF(0, 6));
    }
};
}  // namespace

QList<RewritePreset> PresetsSettingsView::visiblePresets(const QList<RewritePreset>& all) {
    QList<RewritePreset> sorted = all;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RewritePreset& a, const RewritePreset& b) { return a.sortOrder < b.sortOrder; });
    QSet<QUuid> seen;
    QList<RewritePreset> visible;
    for (const RewritePreset& p : sorted) {
        // A hidden record is skipped before its id is noted, so it does not block a visible one: A
        // hidden at 1, B at 1 and A visible at 2 give B, A.
        if (p.isHidden || seen.contains(p.id)) continue;
        seen.insert(p.id);
        visible.append(p);
    }
    return visible;
}

PresetsSettingsView::PresetsSettingsView(AIEnhancementService& enhancement, DataStore& store, UserDefaults& defaults,
                                         EnhancementShortcutSettings& shortcuts, QWidget* parent)
    : QWidget(parent), m_enhancement(enhancement), m_store(store), m_defaults(defaults), m_shortcuts(shortcuts) {
    setObjectName(QStringLiteral("presetsSettingsView"));
    setMinimumSize(500, 400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // openEditor() disables and blurs this scroll area only; the dimming layer and the editor are
    // its siblings and stay usable.
    m_form = scroll;
    auto* content = new QWidget(scroll);
    content->setBackgroundRole(QPalette::AlternateBase);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("AI Processing Presets"), content);
    QFont tf = title->font();
    tf.setWeight(QFont::DemiBold);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    header->addWidget(title);
    header->addStretch();
    m_add = new AddButton(content);
    header->addWidget(m_add);
    column->addLayout(header);
    m_grid = new PresetsGrid(m_store, content);
    m_grid->setEditAction([this](const RewritePreset& p) { editPreset(p); });
    m_grid->setDeleteAction([this](const RewritePreset& p) { deletePreset(p); });
    column->addWidget(m_grid);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // In no layout, so placeOverlay() has to size it. Alpha 51 of 255 darkens the page by a fifth.
    m_dim = new QWidget(this);
    m_dim->setObjectName(QStringLiteral("dimmingLayer"));
    m_dim->setAutoFillBackground(true);
    QPalette dimPalette = m_dim->palette();
    dimPalette.setColor(QPalette::Window, QColor(0, 0, 0, 51));
    m_dim->setPalette(dimPalette);
    m_dim->hide();
    m_dim->installEventFilter(this);

    connect(m_add, &QToolButton::clicked, this, &PresetsSettingsView::addPreset);
    connect(&m_store, &DataStore::rewritePresetsChanged, this, &PresetsSettingsView::reload);
    connect(&m_enhancement, &AIEnhancementService::changed, this, &PresetsSettingsView::reload);
    reload();
}

PresetsSettingsView::~PresetsSettingsView() = default;

void PresetsSettingsView::reload() { m_grid->setPresets(visiblePresets(m_store.rewritePresets())); }

void PresetsSettingsView::addPreset() { openEditor(std::nullopt); }
void PresetsSettingsView::editPreset(const RewritePreset& preset) { openEditor(preset); }

void PresetsSettingsView::openEditor(std::optional<RewritePreset> preset) {
    // An open editor is kept, so a second request cannot discard what was typed.
    if (m_editor) return;
    m_editor = new PromptEditorView(std::move(preset), m_enhancement, m_store, m_defaults, m_shortcuts, this);
    connect(m_editor, &PromptEditorView::dismissed, this, &PresetsSettingsView::closeEditor);
    m_form->setEnabled(false);
    // The form owns its effect, so setGraphicsEffect(nullptr) in closeEditor() also deletes the
    // blur.
    auto* blur = new QGraphicsBlurEffect(m_form);
    blur->setBlurRadius(2);
    m_form->setGraphicsEffect(blur);
    m_dim->show();
    // The editor is raised after this layer, otherwise the layer would cover it and take its
    // clicks.
    m_dim->raise();
    placeOverlay();
    m_editor->show();
    m_editor->raise();
    // Slides in from the right edge.
    auto* slide = new QPropertyAnimation(m_editor, "pos", m_editor);
    slide->setDuration(220);
    slide->setStartValue(QPoint(width(), 0));
    slide->setEndValue(QPoint(width() - kPanelWidth, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    m_editor->setFocus();
}

void PresetsSettingsView::closeEditor() {
    if (!m_editor) return;
    m_editor->hide();
    // This can run inside the editor's own dismissed signal, so the deletion waits for the event
    // loop. Clearing the pointer at once lets another editor open before then.
    m_editor->deleteLater();
    m_editor = nullptr;
    m_dim->hide();
    m_form->setGraphicsEffect(nullptr);
    m_form->setEnabled(true);
    // Comes after the form is enabled again, since a disabled button cannot take focus.
    m_add->setFocus();
}

void PresetsSettingsView::deletePreset(const RewritePreset& preset) { m_enhancement.deletePreset(preset); }

void PresetsSettingsView::placeOverlay() {
    m_dim->setGeometry(rect());
    // At a page width of 900 the panel starts at x 450; at the minimum width of 500 a strip of 50
    // stays free for clicking the dimmed page.
    if (m_editor) m_editor->setGeometry(width() - kPanelWidth, 0, kPanelWidth, height());
}

void PresetsSettingsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

bool PresetsSettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_dim && event->type() == QEvent::MouseButtonRelease) {
        closeEditor();  // nothing is stored
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quillsong
