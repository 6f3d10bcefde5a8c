// The application's window follows "hasCompletedOnboarding" live, and a user who skips
// every step lands in a usable main window that says no model is chosen yet.
#include "support/app_fixture.h"
#include "support/rigs.h"
#include "support/screenshots.h"
#include "support/waits.h"

#include "platform/atspi/accessibility_status.h"
#include "ui/main/content_view.h"
#include "ui/main/main_window.h"
#include "ui/main/window_manager.h"
#include "ui/models/model_management_view.h"
#include "ui/onboarding/onboarding_model_download_view.h"
#include "ui/onboarding/onboarding_permissions_view.h"
#include "ui/onboarding/onboarding_view.h"

#include <QLabel>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {

class OnboardingWindow : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(requireRig(Rig::Pulse | Rig::AtSpi | Rig::SecretService));
        useAppResources();
        findHostedModel = [] { return noHostedModel(); };
    }
    static QCoro::Task<std::optional<std::pair<ModelProvider, QString>>> noHostedModel() { co_return std::nullopt; }
    AppEnvironment environment() {
        AppEnvironment env = AppFixture::environment();
        env.findHostedModel = findHostedModel;
        return env;
    }
    QuillsongApp& start() {
        app = std::make_unique<QuillsongApp>(environment());
        app->start();
        app->mainWindow()->resize(900, 780);
        app->mainWindow()->show();
        return *app;
    }
    OnboardingView* onboarding() const { return qobject_cast<OnboardingView*>(app->mainWindow()->onboardingView()); }
    // Waits for the welcome screen's controls.
    OnboardingView* readyWelcome() const {
        OnboardingView* view = onboarding();
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return view->showsSecondaryElements(); }, kEventWaitMs));
        }
        return view;
    }

    std::function<QCoro::Task<std::optional<std::pair<ModelProvider, QString>>>()> findHostedModel;
};

}  // namespace

TEST_F(OnboardingWindow, FollowsTheSettingLiveInBothDirections) {
    start();
    OnboardingView* first = readyWelcome();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(app->mainWindow()->showsMainContent());
    EXPECT_EQ(app->mainWindow()->objectName(), WindowManager::onboardingWindowIdentifier);

    // Whoever writes the setting, the window follows: here another part of the app.
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    ASSERT_TRUE(app->mainWindow()->showsMainContent());
    EXPECT_EQ(app->mainWindow()->onboardingView(), nullptr);
    EXPECT_EQ(app->mainWindow()->objectName(), WindowManager::mainWindowIdentifier);

    // The settings page's reset brings a fresh flow back, from its welcome screen.
    defaults->set(QStringLiteral("hasCompletedOnboarding"), false);
    EXPECT_FALSE(app->mainWindow()->showsMainContent());
    EXPECT_EQ(app->mainWindow()->contentView(), nullptr);
    OnboardingView* again = onboarding();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->showsPermissions());
    EXPECT_EQ(app->mainWindow()->objectName(), WindowManager::onboardingWindowIdentifier);
    again = readyWelcome();

    // "Skip Tour" stores the setting, and the next launch goes straight to the main page.
    QTest::mouseClick(again->skipTourButton(), Qt::LeftButton);
    EXPECT_TRUE(defaults->boolValue(QStringLiteral("hasCompletedOnboarding")));
    EXPECT_TRUE(app->mainWindow()->showsMainContent());
    reopenDefaults();
    start();
    EXPECT_TRUE(app->mainWindow()->showsMainContent());
}

TEST_F(OnboardingWindow, SkippingEveryStepLeavesAUsableMainWindow) {
    holdRigLock(QStringLiteral("accessibility-status"));
    start();
    OnboardingView* welcome = readyWelcome();
    ASSERT_NE(welcome, nullptr);
    QTest::mouseClick(welcome->getStartedButton(), Qt::LeftButton);
    OnboardingPermissionsView* steps = welcome->permissionsView();
    ASSERT_NE(steps, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !steps->isCheckingMicrophone(); }, kEventWaitMs));
    // Skip where offered, else go on: the flow always reaches the model step.
    for (int guard = 0; guard < 8 && !steps->presented(); ++guard) {
        if (steps->skipButton()->isVisible()) QTest::mouseClick(steps->skipButton(), Qt::LeftButton);
        else if (steps->mainButton()->isEnabled()) QTest::mouseClick(steps->mainButton(), Qt::LeftButton);
        if (steps->currentPermissionIndex() == 3 && !steps->isCurrentDone()) {
            app->hotkeyManager().setSelectedHotkey1(HotkeyManager::HotkeyOption::rightOption);
        }
        (void)QTest::qWaitFor([&] { return steps->presented() != nullptr || !steps->isSearchingHostedModel(); }, 30000);
    }
    auto* download = qobject_cast<OnboardingModelDownloadView*>(steps->presented());
    ASSERT_NE(download, nullptr);
    QTest::mouseClick(download->skipButton(), Qt::LeftButton);

    ASSERT_TRUE(app->mainWindow()->showsMainContent());
    ContentView* content = app->mainWindow()->contentView();
    content->select(ViewType::models);
    auto* page = qobject_cast<ModelManagementView*>(content->currentPage());
    ASSERT_NE(page, nullptr);
    auto* note = page->findChild<QLabel*>(QStringLiteral("noModelNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisibleTo(page));
    EXPECT_TRUE(note->text().contains(QStringLiteral("No transcription model is chosen yet")));
    saveScreenshot(app->mainWindow(), QStringLiteral("onboarding-5-main-window-without-model"));
}
