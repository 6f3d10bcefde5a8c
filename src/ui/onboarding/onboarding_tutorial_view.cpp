#include "ui/onboarding/onboarding_tutorial_view.h"

#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "ui/common/keyboard_shortcut_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quillsong {
namespace {

using Option = HotkeyManager::HotkeyOption;

// The right column's panel: dark, rounded, with a border that brightens while the
// practice area has the keyboard focus.
class PracticePanel : public QWidget {
public:
    PracticePanel(QWidget* parent) : QWidget(parent) {}
    void setFocused(bool focused) {
        m_focused = focused;
        update();
    }
    bool isFocusedLook() const { return m_focused; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QLinearGradient back(r.topLeft(), r.bottomRight());
        QColor accent = onboardingAccent();
        accent.setAlphaF(0.05f);
        back.setColorAt(0, accent);
        back.setColorAt(1, QColor(0, 0, 0, 26));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 102));
        p.drawRoundedRect(r, 20, 20);
        p.setBrush(back);
        p.drawRoundedRect(r, 20, 20);
        QLinearGradient edge(r.topLeft(), r.bottomRight());
        QColor a = onboardingAccent(), b = onboardingAccent();
        a.setAlphaF(m_focused ? 0.8f : 0.15f);
        b.setAlphaF(m_focused ? 0.4f : 0.08f);
        edge.setColorAt(0, a);
        edge.setColorAt(1, b);
        p.setPen(QPen(QBrush(edge), m_focused ? 2 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 20, 20);
    }

private:
    bool m_focused = false;
};

QWidget* instructionRow(int number, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(40);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(20);
    auto* badge = onboardingLabel(QString::number(number), 20, QFont::Bold, 1.0, row);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 40);
    badge->setStyleSheet(
        QStringLiteral("background: rgba(10,132,255,51); border: 1px solid rgba(10,132,255,77);"
                       " border-radius: 20px;"));
    h->addWidget(badge);
    QLabel* label = onboardingLabel(text, 18, QFont::Medium, 0.9, row);
    label->setWordWrap(true);
    h->addWidget(label, 1);
    row->setAccessibleName(QStringLiteral("%1. %2").arg(number).arg(text));
    return row;
}

}  // namespace

OnboardingTutorialView::OnboardingTutorialView(OnboardingServices services, QWidget* parent)
    : OnboardingBackgroundView(parent), m_services(std::move(services)) {
    setObjectName(QStringLiteral("onboardingTutorialView"));
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(60, 48, 40, 48);
    leftColumn->setSpacing(28);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(16);
    titles->addWidget(onboardingLabel(QStringLiteral("Try It Out!"), 44, QFont::Bold, 1.0, left));
    QLabel* subtitle =
        onboardingLabel(QStringLiteral("Let's test your Quillsong setup."), 24, QFont::Medium, 0.7, left);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    leftColumn->addLayout(titles);

    auto* shortcut = new QVBoxLayout;
    shortcut->setSpacing(20);
    shortcut->addWidget(onboardingLabel(QStringLiteral("Your Shortcut"), 28, QFont::DemiBold, 1.0, left));
    m_chip = onboardingLabel(QString(), 24, QFont::Bold, 1.0, left);
    m_chip->setObjectName(QStringLiteral("shortcutChip"));
    m_chip->setStyleSheet(
        QStringLiteral("color: #0a84ff; background: rgba(255,255,255,26); border-radius: 8px;"
                       " padding: 8px 16px;"));
    shortcut->addWidget(m_chip, 0, Qt::AlignLeft);
    m_caps = new KeyboardShortcutView(std::nullopt, left);
    m_caps->setObjectName(QStringLiteral("shortcutCaps"));
    shortcut->addWidget(m_caps, 0, Qt::AlignLeft);
    leftColumn->addLayout(shortcut);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(14);
    const QStringList instructions = {QStringLiteral("Click the text area on the right"),
                                      QStringLiteral("Press your shortcut key"), QStringLiteral("Speak something"),
                                      QStringLiteral("Press your shortcut key again")};
    for (int i = 0; i < instructions.size(); ++i) steps->addWidget(instructionRow(i + 1, instructions[i], left));
    leftColumn->addLayout(steps);
    leftColumn->addStretch();
    m_complete = new PillButton(QStringLiteral("Complete Setup"), onboardingAccent(), Qt::white, left);
    m_complete->setObjectName(QStringLiteral("completeSetupButton"));
    leftColumn->addWidget(m_complete, 0, Qt::AlignLeft);
    m_skip = new SkipButton(QStringLiteral("Skip for now"), left);
    m_skip->setObjectName(QStringLiteral("skipTutorialButton"));
    leftColumn->addWidget(m_skip, 0, Qt::AlignLeft);
    columns->addWidget(left, 1);

    auto* right = new QWidget(this);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(60, 60, 60, 60);
    auto* panel = new PracticePanel(right);
    m_panel = panel;
    auto* stack = new QGridLayout(panel);
    stack->setContentsMargins(20, 20, 20, 20);
    m_text = new QPlainTextEdit(panel);
    m_text->setObjectName(QStringLiteral("practiceArea"));
    m_text->setAccessibleName(QStringLiteral("Practice text area"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; }"));
    m_text->viewport()->setAutoFillBackground(false);
    QFont font = m_text->font();
    font.setPixelSize(32);
    font.setBold(true);
    m_text->setFont(font);
    m_text->setTabChangesFocus(true);
    m_text->installEventFilter(this);
    stack->addWidget(m_text, 0, 0);
    m_placeholder = new QWidget(panel);
    m_placeholder->setObjectName(QStringLiteral("practicePlaceholder"));
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* placeholderColumn = new QVBoxLayout(m_placeholder);
    placeholderColumn->setSpacing(16);
    placeholderColumn->addStretch();
    auto* wand = new QLabel(m_placeholder);
    wand->setPixmap(onboardingIcon(QStringLiteral("wand-stars"), QColor(255, 255, 255, 77), 36, devicePixelRatioF()));
    wand->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(wand);
    QLabel* hint =
        onboardingLabel(QStringLiteral("Click here and start speaking..."), 28, QFont::DemiBold, 0.5, m_placeholder);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    placeholderColumn->addWidget(hint);
    placeholderColumn->addStretch();
    stack->addWidget(m_placeholder, 0, 0);
    rightColumn->addWidget(panel);
    columns->addWidget(right, 1);

    connect(m_text, &QPlainTextEdit::textChanged, this, &OnboardingTutorialView::refreshText);
    connect(m_complete, &QPushButton::clicked, this, &OnboardingTutorialView::completeSetup);
    connect(m_skip, &QPushButton::clicked, this, &OnboardingTutorialView::completeSetup);
    connect(m_services.hotkeys, &HotkeyManager::selectedHotkey1Changed, this, &OnboardingTutorialView::refreshShortcut);
    refreshShortcut();
    refreshText();
}

QString OnboardingTutorialView::transcribedText() const { return m_text->toPlainText(); }

void OnboardingTutorialView::completeSetup() {
    if (m_services.complete) m_services.complete();
}

void OnboardingTutorialView::showEvent(QShowEvent* event) {
    OnboardingBackgroundView::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    // The practice area takes the keyboard focus at once, so a dictation lands there.
    if (QWidget* top = window()) top->activateWindow();
    m_text->setFocus(Qt::OtherFocusReason);
}

bool OnboardingTutorialView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        static_cast<PracticePanel*>(m_panel)->setFocused(event->type() == QEvent::FocusIn);
    return OnboardingBackgroundView::eventFilter(watched, event);
}

void OnboardingTutorialView::refreshShortcut() {
    const Option option = m_services.hotkeys->selectedHotkey1();
    const std::optional<Shortcut> recorded = m_services.shortcuts->shortcut(HotkeyManager::kToggleShortcut1);
    const bool caps = option == Option::custom && recorded;
    const bool chip = option != Option::custom && option != Option::none;
    m_caps->setShortcut(caps ? recorded : std::nullopt);
    m_caps->setVisible(caps);
    m_chip->setText(chip ? HotkeyManager::displayName(option) : QString());
    m_chip->setVisible(chip);
}

void OnboardingTutorialView::refreshText() {
    const bool empty = m_text->toPlainText().isEmpty();
    m_placeholder->setVisible(empty);
    m_complete->setEnabled(!empty);
}

}  // namespace quillsong
