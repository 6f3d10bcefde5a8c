// The first-run screens on the real services: the welcome screen, each permission
// step done and not done, the hand-over, and the try-it-out step.
#include "onboarding_fixture.h"

#include "ui/common/keyboard_shortcut_view.h"
#include "ui/onboarding/onboarding_model_download_view.h"
#include "ui/onboarding/onboarding_permissions_view.h"
#include "ui/onboarding/onboarding_tutorial_view.h"
#include "ui/onboarding/onboarding_view.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>

using namespace quillsong;
using namespace quillsong::test;
using Option = HotkeyManager::HotkeyOption;
using Type = OnboardingPermission::PermissionType;

namespace {

class OnboardingFlow : public OnboardingTest {
protected:
    // The permission steps, shown and past their quiet microphone check.
    OnboardingPermissionsView* permissions(OnboardingServices s) {
        permissionsView = std::make_unique<OnboardingPermissionsView>(std::move(s));
        show(permissionsView);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !permissionsView->isCheckingMicrophone(); }, 30000));
        return permissionsView.get();
    }
    static void goTo(OnboardingPermissionsView* view, int index) {
        while (view->currentPermissionIndex() < index) view->moveToNextPermission();
    }
    static QString statusText(OnboardingPermissionsView* view) {
        return view->statusLine()->isVisibleTo(view) ? view->statusLine()->text() : QString();
    }

    std::unique_ptr<OnboardingPermissionsView> permissionsView;
};

}  // namespace

TEST_F(OnboardingFlow, WelcomeScreenEntersThenOffersItsTwoWaysOn) {
    auto view = std::make_unique<OnboardingView>(services());
    show(view);
    // No control at all until the secondary elements come in.
    EXPECT_FALSE(view->getStartedButton()->isVisible());
    EXPECT_FALSE(view->skipTourButton()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->showsSecondaryElements() && view->textOpacity() >= 1.0; }, 30000));
    EXPECT_TRUE(view->getStartedButton()->isVisible());
    EXPECT_EQ(view->focusWidget(), view->getStartedButton()) << "Return or Space goes on at once";
    EXPECT_EQ(view->getStartedButton()->width(), 200) << "capped at every width of the onboarding window";

    // The headline types its lead-in in white and its ending in the gradient.
    TypewriterRoles* headline = view->typewriter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return headline->displayedText().size() >= 25; }, 30000));
    const auto& [lead, ending] = TypewriterRoles::roles().at(headline->currentIndex());
    const qsizetype shown = headline->displayedText().size();
    EXPECT_EQ(headline->typedPart() + headline->highlightedPart(), headline->displayedText());
    if (shown > lead.size()) {
        EXPECT_EQ(headline->typedPart(), lead);
        EXPECT_EQ(headline->highlightedPart(), ending.left(shown - lead.size()));
    }
    saveScreenshot(view.get(), QStringLiteral("onboarding-1-welcome"));

    QTest::mouseClick(view->skipTourButton(), Qt::LeftButton);
    EXPECT_EQ(completions, 1) << "Skip Tour ends onboarding at once";

    // Get Started lays the permission steps over the welcome screen, once.
    view->getStarted();
    OnboardingPermissionsView* steps = view->permissionsView();
    ASSERT_NE(steps, nullptr);
    view->getStarted();
    EXPECT_EQ(view->permissionsView(), steps);
    EXPECT_EQ(view->findChildren<OnboardingPermissionsView*>().size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->animationsPaused(); }, 30000)) << "the slide never ended";
    EXPECT_EQ(steps->geometry(), view->rect());
}

// Each step in its done and its not-done state, as the user meets it.
TEST_F(OnboardingFlow, EachStepDoneAndNotDone) {
    struct Row {
        const char* name;
        int step;
        std::function<void(OnboardingServices&)> prepare;  // before the view is built
        std::function<void(OnboardingPermissionsView*)> act;
        bool done;
        const char* caption;
        bool skipOffered;
        const char* status;  // part of the status line; "" for none
    };
    const QString missing = QStringLiteral("no-such-microphone");
    const std::vector<Row> rows = {
        {"microphone answers", 0, {}, {}, true, "Continue", false, ""},
        {"microphone silent", 0,
         [&](OnboardingServices& s) {
             s.checkMicrophone = [missing](QString) { return audio::checkMicrophone(missing); };
         },
         [](OnboardingPermissionsView* v) {
             v->requestPermission();
             ASSERT_TRUE(QTest::qWaitFor([&] { return !v->isCheckingMicrophone(); }, 30000));
         },
         false, "Enable Access", true, "does not list this microphone"},
        {"device chosen on arrival", 1, {}, {}, true, "Continue", false, ""},
        {"accessibility off",
         2,
         [](OnboardingServices&) { ASSERT_TRUE(setAccessibility(false)); },
         {},
         false,
         "Enable Access",
         true,
         "Ctrl+V keystroke sent through XTest"},
        {"accessibility turned on", 2, [](OnboardingServices&) { ASSERT_TRUE(setAccessibility(false)); },
         [](OnboardingPermissionsView* v) {
             v->mainButton()->click();  // asks the bus to turn it on; the watcher sees it
             ASSERT_TRUE(QTest::qWaitFor([&] { return v->isCurrentDone(); }, 30000));
         },
         true, "Continue", false, ""},
        {"a modifier key",
         3,
         [this](OnboardingServices&) { hotkeys->setSelectedHotkey1(Option::rightOption); },
         {},
         true,
         "Continue",
         false,
         ""},
        {"custom without a recorded shortcut",
         3,
         [this](OnboardingServices&) {
             shortcuts->reset(HotkeyManager::kToggleShortcut1);
             hotkeys->setSelectedHotkey1(Option::custom);
         },
         {},
         false,
         "Set Shortcut",
         false,
         ""},
        {"custom, then recorded", 3,
         [this](OnboardingServices&) {
             shortcuts->reset(HotkeyManager::kToggleShortcut1);
             hotkeys->setSelectedHotkey1(Option::custom);
         },
         [](OnboardingPermissionsView* v) {
             ShortcutRecorder* recorder = v->shortcutRecorder();
             ASSERT_TRUE(recorder->isVisible());
             recorder->startRecording();
             QTest::keyClick(recorder, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
         },
         true, "Continue", false, ""},
        {"Wayland session",
         3,
         [](OnboardingServices& s) { s.waylandSession = true; },
         {},
         true,
         "Continue",
         false,
         "quillsong --toggle-recorder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hotkeys->setSelectedHotkey1(Option::rightCommand);
        OnboardingServices s = services();
        if (row.prepare) row.prepare(s);
        OnboardingPermissionsView* view = permissions(std::move(s));
        goTo(view, row.step);
        ASSERT_EQ(view->currentPermissionIndex(), row.step);
        if (row.act) row.act(view);
        EXPECT_EQ(view->isCurrentDone(), row.done);
        EXPECT_EQ(view->buttonTitle(), QString::fromLatin1(row.caption));
        EXPECT_EQ(view->mainButton()->text(), QString::fromLatin1(row.caption));
        EXPECT_EQ(view->skipButton()->isVisible(), row.skipOffered);
        if (*row.status) {
            EXPECT_TRUE(statusText(view).contains(QString::fromLatin1(row.status))) << statusText(view).toStdString();
        } else if (row.step != 2) {
            EXPECT_EQ(statusText(view), QString());
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->isCardSettled(); }, 30000));
        saveScreenshot(view, QStringLiteral("onboarding-2-step%1-%2")
                                 .arg(row.step + 1)
                                 .arg(QString::fromLatin1(row.name).remove(u',').replace(u' ', u'-')));
        permissionsView.reset();
    }
}

// The microphone step shows that sound arrives, live; the other steps leave the
// microphone alone.
TEST_F(OnboardingFlow, MicrophoneStepShowsTheLiveLevel) {
    OnboardingPermissionsView* view = permissions(services());
    ASSERT_EQ(view->currentPermissionIndex(), 0);
    auto* bar = view->findChild<QWidget*>(QStringLiteral("microphoneLevel"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    ASSERT_TRUE(view->isMeteringMicrophone());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->microphoneLevel() > 0.3f; }, 30000))
        << "the rig's sine microphone never showed";
    saveScreenshot(view, QStringLiteral("onboarding-2-step1-live-level"));
    view->moveToNextPermission();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(view->isMeteringMicrophone());
    EXPECT_EQ(view->microphoneLevel(), 0.0f);
}

TEST_F(OnboardingFlow, DeviceAndShortcutMenusWriteThroughTheServices) {
    OnboardingPermissionsView* view = permissions(services());
    goTo(view, 1);
    auto& devices = testAudio().devices();
    EXPECT_EQ(devices.inputMode(), audio::AudioInputMode::custom);
    QComboBox* menu = view->deviceMenu();
    ASSERT_GE(menu->count(), 2) << "the rig has a sine and a pipe microphone";
    // Picking another device at once (before the choice made on arrival has landed)
    // selects it; the menu shows it as chosen.
    const int other = menu->count() - 1;
    const auto otherId = audio::AudioDeviceID(menu->itemData(other).toUInt());
    menu->setCurrentIndex(other);
    Q_EMIT menu->activated(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return devices.selectedDeviceID() == otherId; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->currentIndex() == other; }, 30000));
    EXPECT_TRUE(view->isCurrentDone());

    goTo(view, 3);
    QComboBox* keys = view->hotkeyMenu();
    const int alt = keys->findData(int(Option::rightOption));
    ASSERT_GE(alt, 0);
    EXPECT_EQ(keys->itemText(alt), QStringLiteral("Right Alt"));
    keys->setCurrentIndex(alt);
    Q_EMIT keys->activated(alt);
    EXPECT_EQ(hotkeys->selectedHotkey1(), Option::rightOption);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("selectedHotkey1")), QStringLiteral("rightOption"));
    hotkeys->setSelectedHotkey1(Option::none);  // from elsewhere
    EXPECT_FALSE(view->isCurrentDone());
    EXPECT_EQ(view->buttonTitle(), QStringLiteral("Set Shortcut"));
}

TEST_F(OnboardingFlow, HandOverFollowsTheStoredKeys) {
    struct Row {
        const char* name;
        bool groqKey;
        bool tutorial;
    };
    for (const Row& row : {Row{"no key", false, false}, Row{"a Groq key in the keychain", true, true}}) {
        SCOPED_TRACE(row.name);
        if (row.groqKey) {
            ASSERT_TRUE(keys.saveAPIKey(QStringLiteral("gsk-test"), QStringLiteral("Groq")));
        }
        OnboardingPermissionsView* view = permissions(services());
        QSignalSpy handedOver(view, &OnboardingPermissionsView::handedOver);
        goTo(view, 3);
        view->moveToNextPermission();  // leaves the last step
        ASSERT_TRUE(handedOver.size() == 1 || handedOver.wait(30000));
        EXPECT_EQ(handedOver.at(0).at(0).toBool(), row.tutorial);
        QWidget* next = view->presented();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(qobject_cast<OnboardingTutorialView*>(next) != nullptr, row.tutorial);
        EXPECT_EQ(qobject_cast<OnboardingModelDownloadView*>(next) != nullptr, !row.tutorial);
        const auto& current = models->currentTranscriptionModel();
        if (row.tutorial) {
            ASSERT_TRUE(current);
            EXPECT_EQ(current->name(), QStringLiteral("whisper-large-v3-turbo"));
        }
        permissionsView.reset();
    }
    keys.deleteAPIKey(QStringLiteral("Groq"));
}

TEST_F(OnboardingFlow, TutorialShowsTheShortcutAndEndsOnlyWithText) {
    struct Row {
        const char* name;
        Option hotkey;
        std::optional<Shortcut> recorded;
        const char* chip;  // "" for no chip
        bool caps;
    };
    const Shortcut ctrlAltD{Qt::Key_D, Qt::ControlModifier | Qt::AltModifier};
    for (const Row& row : {Row{"right alt", Option::rightOption, std::nullopt, "Right Alt", false},
                           Row{"none", Option::none, std::nullopt, "", false},
                           Row{"custom recorded", Option::custom, ctrlAltD, "", true},
                           Row{"custom not recorded", Option::custom, std::nullopt, "", false}}) {
        SCOPED_TRACE(row.name);
        shortcuts->setShortcut(HotkeyManager::kToggleShortcut1, row.recorded);
        hotkeys->setSelectedHotkey1(row.hotkey);
        auto view = std::make_unique<OnboardingTutorialView>(services());
        show(view);
        EXPECT_EQ(view->shortcutChip()->isVisible(), *row.chip != '\0');
        if (*row.chip) {
            EXPECT_EQ(view->shortcutChip()->text(), QString::fromLatin1(row.chip));
        }
        EXPECT_EQ(view->shortcutCaps()->isVisible(), row.caps);
        if (row.caps) {
            EXPECT_EQ(view->shortcutCaps()->shortcut(), row.recorded);
        }
        if (row.hotkey != Option::rightOption) continue;

        // Arriving: the practice area has the focus, the placeholder shows, and
        // "Complete Setup" waits for text; a lone space is enough.
        EXPECT_EQ(view->focusWidget(), view->practiceArea());
        EXPECT_TRUE(view->placeholder()->isVisible());
        EXPECT_FALSE(view->completeButton()->isEnabled());
        saveScreenshot(view.get(), QStringLiteral("onboarding-4-tutorial-empty"));
        QTest::mouseClick(view->completeButton(), Qt::LeftButton);
        EXPECT_EQ(completions, 0);
        QTest::keyClick(view->practiceArea(), Qt::Key_Space);
        EXPECT_FALSE(view->placeholder()->isVisible());
        EXPECT_TRUE(view->completeButton()->isEnabled());
        view->practiceArea()->setPlainText(QStringLiteral("Hello from my first dictation."));
        saveScreenshot(view.get(), QStringLiteral("onboarding-4-tutorial-text"));
        view->practiceArea()->clear();
        EXPECT_FALSE(view->completeButton()->isEnabled());
        QTest::mouseClick(view->skipButton(), Qt::LeftButton);
        EXPECT_EQ(completions, 1) << "Skip for now ends even with an empty area";
        view->practiceArea()->setPlainText(QStringLiteral(" "));
        QTest::keyClick(view->completeButton(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 2; }, 30000));
    }
}
