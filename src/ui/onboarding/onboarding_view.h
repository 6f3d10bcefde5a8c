#pragma once
// The first-run flow shown in the window while "hasCompletedOnboarding" is false: the
// welcome screen, over which the permission steps, the model download and the
// try-it-out step slide in one after the other. "Skip Tour" and the last steps' buttons
// end it through the services' `complete`; the window then shows the main page.
#include "ui/onboarding/onboarding_services.h"
#include "ui/onboarding/onboarding_widgets.h"

class QLabel;

namespace quillsong {

class OnboardingPermissionsView;

class OnboardingView : public OnboardingBackgroundView {
    Q_OBJECT
public:
    static constexpr int animationDelayMs = 200;
    static constexpr int textAnimationDurationMs = 600;

    explicit OnboardingView(OnboardingServices services, QWidget* parent = nullptr);

    qreal textOpacity() const { return m_textOpacity; }
    bool showsSecondaryElements() const { return m_showSecondaryElements; }
    bool showsPermissions() const { return m_permissions != nullptr; }
    OnboardingPermissionsView* permissionsView() const { return m_permissions; }
    TypewriterRoles* typewriter() const { return m_typewriter; }
    PillButton* getStartedButton() const { return m_getStarted; }
    SkipButton* skipTourButton() const { return m_skipTour; }

    void getStarted();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void pauseOwnAnimations(bool paused) override;

private:
    void startEntranceAnimation();
    void setTextOpacity(qreal opacity);
    void applySizes();

    OnboardingServices m_services;
    qreal m_textOpacity = 0;
    bool m_showSecondaryElements = false;
    bool m_entered = false;
    QList<QWidget*> m_header;
    QLabel* m_icon = nullptr;
    QLabel* m_welcome = nullptr;
    class GradientTitle* m_title = nullptr;
    QLabel* m_tagline = nullptr;
    TypewriterRoles* m_typewriter = nullptr;
    QWidget* m_actions = nullptr;
    PillButton* m_getStarted = nullptr;
    SkipButton* m_skipTour = nullptr;
    OnboardingPermissionsView* m_permissions = nullptr;
};

}  // namespace quillsong
