// Applying a Power Mode: the enhancement switches through the enhancement service, the
// provider settings, the dictation settings and the real controller's current model.
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "fake_enhancement.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "support/async.h"
#include "support/test_services.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quillsong;
using quillsong::test::await;
using quillsong::test::FakeEnhancement;

namespace {

struct Counter {
    QObject context;
    int count = 0;
    explicit Counter(const QString& name) {
        NotificationCenter::defaultCenter().addObserver(name, &context, [this](const Notification&) { ++count; });
    }
};

const QUuid kPreset = QUuid::fromString(QStringLiteral("0b7f2d4e-3333-4a5b-9c3d-aaaaaaaaaaaa"));

PowerModeConfig workMode() {
    PowerModeConfig m;
    m.id = QUuid::createUuid();
    m.name = QStringLiteral("Work");
    m.isAIEnhancementEnabled = true;
    m.selectedPrompt = kPreset.toString(QUuid::WithoutBraces);
    m.useScreenCapture = true;
    m.useClipboardContext = true;
    m.selectedAIProvider = QStringLiteral("Anthropic");
    m.selectedAIModel = QStringLiteral("claude-haiku");
    m.selectedLanguage = QStringLiteral("de");
    m.isSmartInsertEnabled = false;
    m.isTextFormattingEnabled = true;
    m.selectedTranscriptionModelName = QStringLiteral("nova-2");
    return m;
}

struct Applying : ::testing::Test {
    UserDefaults& defaults = UserDefaults::standard();
    PowerModeManager& store = test::testPowerModes();
    LocalModelLibrary models{UserDefaults::standard(), test::testModelSources()};
    DictationController state{test::testDictationServices(models)};
    FakeEnhancement enhancement;
    PowerModeSessionManager session{defaults};

    void apply(const PowerModeConfig& mode) { await(session.applyConfiguration(mode)); }
};

}  // namespace

TEST_F(Applying, NotWiredAppliesNothing) {
    Counter applied(Notifications::powerModeConfigurationApplied);
    testing::internal::CaptureStdout();
    apply(workMode());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SessionManager not configured.\n");
    EXPECT_EQ(applied.count, 0);
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("SelectedLanguage")));
    EXPECT_FALSE(defaults.hasStoredValue(QStringLiteral("selectedAIProvider")));
}

// A mode's settings go into the live settings and stay there: the mode applied next (the
// default, at a later recording) overwrites only what it carries.
TEST_F(Applying, ModeSettingsThenTheDefaultModeAgain) {
    session.configure(&state, &enhancement);
    const PowerModeConfig previous = *store.getDefaultConfiguration();
    defaults.set(QStringLiteral("AppendTrailingSpace"), true);
    Counter applied(Notifications::powerModeConfigurationApplied);
    Counter language(Notifications::languageDidChange);

    apply(workMode());
    EXPECT_TRUE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, kPreset);
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("useScreenCaptureContext")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("useClipboardContext")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("selectedAIProvider")), QStringLiteral("Anthropic"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("AnthropicSelectedModel")), QStringLiteral("claude-haiku"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("de"));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("AppendTrailingSpace")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("IsTextFormattingEnabled")));
    ASSERT_TRUE(state.models().currentTranscriptionModel());
    EXPECT_EQ(state.models().currentTranscriptionModel()->name(), QStringLiteral("nova-2"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("CurrentTranscriptionModel")), QStringLiteral("nova-2"));
    // Applying a mode leaves the default mode's own model alone.
    EXPECT_EQ(store.getDefaultConfiguration()->selectedTranscriptionModelName, previous.selectedTranscriptionModelName);
    EXPECT_EQ(applied.count, 1);
    EXPECT_EQ(language.count, 1);

    PowerModeConfig back = previous;
    back.selectedTranscriptionModelName = QStringLiteral("ggml-tiny.en");  // listed, not downloaded
    apply(back);
    EXPECT_FALSE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, kPreset);  // enhancement off: preset and provider stay
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("useScreenCaptureContext")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("useClipboardContext")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("selectedAIProvider")), QStringLiteral("Anthropic"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("auto"));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("AppendTrailingSpace")));  // absent in the default: unchanged
    EXPECT_EQ(state.models().currentTranscriptionModel()->name(), QStringLiteral("ggml-tiny.en"));
    EXPECT_FALSE(state.models().isModelLoaded());  // released, nothing to load
    EXPECT_EQ(applied.count, 2);
}

TEST_F(Applying, ItemsThatNameNothingAreSkipped) {
    session.configure(&state, &enhancement);
    defaults.set(QStringLiteral("selectedAIProvider"), QStringLiteral("Groq"));
    defaults.set(QStringLiteral("SelectedLanguage"), QStringLiteral("fr"));
    apply(workMode());  // current model nova-2
    QSignalSpy modelChanges(&models, &LocalModelLibrary::currentTranscriptionModelChanged);
    QSignalSpy loadChanges(&models, &LocalModelLibrary::modelLoadStateChanged);
    Counter language(Notifications::languageDidChange);

    PowerModeConfig odd = workMode();
    odd.selectedPrompt = QStringLiteral("not-a-uuid");
    odd.selectedAIProvider = QStringLiteral("groq");  // raw values are case-sensitive
    odd.selectedAIModel = QStringLiteral("mixtral");
    odd.selectedLanguage.reset();
    enhancement.preset = QUuid::createUuid();
    const auto presetBefore = enhancement.preset;
    apply(odd);
    EXPECT_EQ(enhancement.preset, presetBefore);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("selectedAIProvider")), QStringLiteral("Anthropic"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("AnthropicSelectedModel")), QStringLiteral("mixtral"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("SelectedLanguage")), QStringLiteral("de"));
    EXPECT_EQ(language.count, 0);
    // The model already current: no clean-up and no reload.
    EXPECT_EQ(modelChanges.count(), 0);
    EXPECT_EQ(loadChanges.count(), 0);

    odd.selectedTranscriptionModelName = QStringLiteral("no-such-model");
    apply(odd);
    EXPECT_EQ(state.models().currentTranscriptionModel()->name(), QStringLiteral("nova-2"));
}
