#pragma once
// The onboarding screens on the application's real services: the model library, the
// sound server's microphones, the hotkey manager with its shortcut registry, the
// accessibility bus and a key store of the test's own.
#include "audio/audio_device_manager.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "input/hotkey_manager.h"
#include "input/keyboard_shortcuts.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/model_provider_key_check.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/atspi/accessibility_status.h"
#include "platform/defaults/user_defaults.h"
#include "support/counting_dictation.h"
#include "support/test_services.h"
#include "support/rigs.h"
#include "support/screenshots.h"
#include "support/waits.h"
#include "ui/onboarding/onboarding_services.h"
#include "ui/settings/settings_widgets.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace quillsong::test {

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::Pulse | Rig::AtSpi | Rig::SecretService));
        // The accessibility switch is shared by everything on the rig's bus.
        holdRigLock(QStringLiteral("accessibility-status"));
        accessibilityBefore = AccessibilityStatus::queryEnabled();
        useAppResources();
        models = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources());
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, nullptr);
        HotkeyEnvironment env;
        env.defaults = &defaults;
        env.shortcuts = shortcuts.get();
        hotkeys = std::make_unique<HotkeyManager>(dictation, env);
        ASSERT_TRUE(QTest::qWaitFor([] { return !testAudio().devices().availableDevices().isEmpty(); }, kEventWaitMs));
    }
    void TearDown() override {
        setAccessibility(accessibilityBefore);
        hotkeys.reset();
        shortcuts.reset();
        models.reset();
    }

    OnboardingServices services() {
        OnboardingServices s;
        s.models = models.get();
        s.devices = &testAudio().devices();
        s.hotkeys = hotkeys.get();
        s.shortcuts = shortcuts.get();
        s.findHostedModel = [this] { return defaultVerificationModel(keys); };
        s.complete = [this] { ++completions; };
        return s;
    }

    static bool setAccessibility(bool on) {
        if (on) return AccessibilityStatus::requestEnabled();
        QDBusMessage set =
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
        set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(false));
        return QDBusConnection::sessionBus().call(set).type() == QDBusMessage::ReplyMessage;
    }

    // Shows `widget` at the onboarding window's size and waits until it is on screen.
    template <class W>
    W* show(std::unique_ptr<W>& widget) {
        widget->resize(900, 780);
        widget->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        return widget.get();
    }

    UserDefaults& defaults = UserDefaults::standard();
    CountingDictation dictation;
    KeychainService keychain{QStringLiteral("com.quellstone.Quillsong.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
    ShellEnvironmentReader shell;
    APIKeyManager keys{keychain, defaults, shell};
    std::unique_ptr<LocalModelLibrary> models;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
    std::unique_ptr<HotkeyManager> hotkeys;
    int completions = 0;
    bool accessibilityBefore = false;
};

}  // namespace quillsong::test
