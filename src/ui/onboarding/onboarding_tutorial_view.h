#pragma once
// The last screen of the first run: a practice dictation. The left half shows the
// user's recording shortcut and four steps; the right half is a real text field of
// this window, focused on arrival, into which the ordinary dictation pastes.
#include "ui/onboarding/onboarding_services.h"
#include "ui/onboarding/onboarding_widgets.h"

class QLabel;
class QPlainTextEdit;

namespace quillsong {

class KeyboardShortcutView;

class OnboardingTutorialView : public OnboardingBackgroundView {
    Q_OBJECT
public:
    explicit OnboardingTutorialView(OnboardingServices services, QWidget* parent = nullptr);

    QString transcribedText() const;
    QPlainTextEdit* practiceArea() const { return m_text; }
    QWidget* placeholder() const { return m_placeholder; }
    // The chip with the hotkey's name, or the key caps of a recorded shortcut; both
    // hidden when there is nothing to show.
    QLabel* shortcutChip() const { return m_chip; }
    KeyboardShortcutView* shortcutCaps() const { return m_caps; }
    PillButton* completeButton() const { return m_complete; }
    SkipButton* skipButton() const { return m_skip; }

    void completeSetup();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshShortcut();
    void refreshText();

    OnboardingServices m_services;
    QPlainTextEdit* m_text = nullptr;
    QWidget* m_panel = nullptr;
    QWidget* m_placeholder = nullptr;
    QLabel* m_chip = nullptr;
    KeyboardShortcutView* m_caps = nullptr;
    PillButton* m_complete = nullptr;
    SkipButton* m_skip = nullptr;
    bool m_appeared = false;
};

}  // namespace quillsong
