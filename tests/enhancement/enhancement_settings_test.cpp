// The enhancement service's persisted switches, preset operations and key-change
// handling, trigger-word runs and the shortcut settings.
#include "enhancement_fixture.h"
#include "model/settings/settings_keys.h"

#include "dictation/prompt_detection_service.h"
#include "enhancement/enhancement_shortcut_settings.h"
#include "model/presets/built_in_preset_ids.h"
#include "platform/notifications/notification_center.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// The names of the notifications posted while it exists.
struct PostedNames {
    QObject context;
    QStringList names;
    PostedNames() {
        for (const QString& name : {Notifications::appSettingsDidChange, Notifications::enhancementToggleChanged,
                                    Notifications::promptSelectionChanged})
            NotificationCenter::defaultCenter().addObserver(name, &context,
                                                            [this](const Notification& n) { names.append(n.name); });
    }
};

TEST(EnhancementSettings, SwitchesPersistAndAnnounceTheirChanges) {
    EnhancementFixture f;
    UserDefaults& defaults = UserDefaults::standard();
    {
        // Turning on with no selection and no presets: the selection stays none.
        PostedNames posted;
        f.service->setEnhancementEnabled(true);
        EXPECT_EQ(posted.names, (QStringList{"appSettingsDidChange", "promptSelectionChanged", "appSettingsDidChange",
                                             "enhancementToggleChanged"}));
        EXPECT_EQ(f.service->selectedPresetId(), std::nullopt);
        EXPECT_FALSE(defaults.hasStoredValue(settings::selectedPresetId));
        EXPECT_TRUE(defaults.boolValue(settings::isAIEnhancementEnabled));
    }
    const RewritePreset second = f.addPreset(QStringLiteral("B"), QStringLiteral("b"));
    const RewritePreset third = f.addPreset(QStringLiteral("C"), QStringLiteral("c"));
    EXPECT_EQ(second.sortOrder, 1);
    EXPECT_EQ(third.sortOrder, 2);
    {
        PostedNames posted;
        f.service->setEnhancementEnabled(false);
        f.service->setEnhancementEnabled(true);
        EXPECT_EQ(f.service->selectedPresetId(), second.id);
        EXPECT_EQ(defaults.stringValue(settings::selectedPresetId), canonicalUuidText(second.id));
        posted.names.clear();
        f.service->setUseClipboardContext(true);
        EXPECT_TRUE(posted.names.isEmpty());
        f.service->setUseScreenCaptureContext(true);
        EXPECT_EQ(posted.names, QStringList{"appSettingsDidChange"});
    }
    f.service->setAssistantTriggerWords({QStringLiteral("computer")});

    // Deleting another preset leaves the selection; deleting the selected one moves it.
    f.service->deletePreset(third);
    EXPECT_EQ(f.service->selectedPresetId(), second.id);
    const RewritePreset fourth = f.addPreset(QStringLiteral("D"), QStringLiteral("d"));
    EXPECT_EQ(fourth.sortOrder, 2);
    f.service->deletePreset(second);
    EXPECT_EQ(f.service->selectedPresetId(), fourth.id);

    // A new service reads it all back.
    AIEnhancementService reread(*f.ai, *f.store);
    EXPECT_TRUE(reread.isEnhancementEnabled());
    EXPECT_TRUE(reread.useClipboardContext());
    EXPECT_TRUE(reread.useScreenCaptureContext());
    EXPECT_EQ(reread.selectedPresetId(), fourth.id);
    EXPECT_EQ(reread.assistantTriggerWords(), QStringList{"computer"});

    // A selection that names no stored preset is repaired while enhancement is on.
    f.service->setSelectedPresetId(QUuid::createUuid());
    f.service->validateSelectedPreset();
    EXPECT_EQ(f.service->selectedPresetId(), fourth.id);
}

TEST(EnhancementSettings, StoredSelectionIsReadAtStartUp) {
    struct Case {
        const char* current;
        const char* legacy;
        std::optional<QUuid> expected;
        bool keyKept;
    };
    const QUuid id = QUuid::fromString(QStringLiteral("12345678-AAAA-BBBB-CCCC-1234567890AB"));
    const Case cases[] = {
        // An older key alone is left to the migration, never taken raw.
        {nullptr, "12345678-aaaa-bbbb-cccc-1234567890ab", std::nullopt, false},
        {"12345678-AAAA-BBBB-CCCC-1234567890AB", "00000000-0000-0000-0000-000000000002", id, true},
        {"not-a-uuid", nullptr, std::nullopt, false},
    };
    for (const Case& c : cases) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set(settings::selectedPresetId, c.current ? QVariant(QString::fromUtf8(c.current)) : QVariant());
        defaults.set(settings::selectedPromptId, c.legacy ? QVariant(QString::fromUtf8(c.legacy)) : QVariant());
        EnhancementFixture f;
        EXPECT_EQ(f.service->selectedPresetId(), c.expected);
        EXPECT_EQ(defaults.hasStoredValue(settings::selectedPresetId), c.keyKept);
        if (c.expected) {
            EXPECT_EQ(defaults.stringValue(settings::selectedPresetId), canonicalUuidText(id));
        }
        EXPECT_EQ(defaults.hasStoredValue(settings::selectedPromptId), c.legacy != nullptr);
    }
}

TEST(EnhancementSettings, LosingTheKeySwitchesEnhancementOff) {
    EnhancementFixture f;
    f.service->setEnhancementEnabled(true);
    int changes = 0;
    QObject::connect(f.service.get(), &AIEnhancementService::changed, [&] { ++changes; });
    NotificationCenter::defaultCenter().post(Notifications::aiProviderKeyChanged);
    QTRY_COMPARE(changes, 1);
    EXPECT_TRUE(f.service->isEnhancementEnabled());

    f.ai->clearAPIKey();  // posts the key change itself
    QTRY_VERIFY(!f.service->isEnhancementEnabled());
    EXPECT_FALSE(UserDefaults::standard().boolValue(settings::isAIEnhancementEnabled));
    EXPECT_FALSE(f.service->isConfigured());

    // The system's on-device model does not exist here: never configured.
    f.ai->setSelectedProvider(AIProvider::apple);
    EXPECT_FALSE(f.service->isConfigured());
}

TEST(EnhancementSettings, TriggerWordRunSwitchesToTheAssistantAndBack) {
    EnhancementFixture f;
    const RewritePreset mine = f.addPreset(QStringLiteral("Mine"), QStringLiteral("m"));
    f.service->selectPreset(mine);
    f.service->setAssistantTriggerWords({QStringLiteral("  computer "), QStringLiteral(" ")});
    const PromptDetectionService detection;

    const auto miss = detection.analyzeText(QStringLiteral("Computers are slow"), *f.service);
    EXPECT_FALSE(miss.shouldEnableAI);
    EXPECT_EQ(miss.processedText, QStringLiteral("Computers are slow"));

    const auto hit = detection.analyzeText(QStringLiteral("Computer, write a short poem."), *f.service);
    ASSERT_TRUE(hit.shouldEnableAI);
    EXPECT_EQ(hit.detectedTriggerWord, QStringLiteral("computer"));
    EXPECT_EQ(hit.processedText, QStringLiteral("Write a short poem."));
    EXPECT_FALSE(hit.originalEnhancementState);
    EXPECT_EQ(hit.originalPromptId, mine.id);
    detection.applyDetectionResult(hit, *f.service);
    EXPECT_TRUE(f.service->isEnhancementEnabled());
    EXPECT_EQ(f.service->selectedPresetId(), PresetIds::assistant);
    detection.restoreOriginalSettings(hit, *f.service);
    EXPECT_FALSE(f.service->isEnhancementEnabled());
    EXPECT_EQ(f.service->selectedPresetId(), mine.id);
    EXPECT_EQ(UserDefaults::standard().stringValue(settings::selectedPresetId), canonicalUuidText(mine.id));

    // With no preset selected before, the assistant stays selected.
    f.service->setSelectedPresetId(std::nullopt);
    const auto fromNothing = detection.analyzeText(QStringLiteral("computer"), *f.service);
    EXPECT_EQ(fromNothing.processedText, QString());
    detection.applyDetectionResult(fromNothing, *f.service);
    detection.restoreOriginalSettings(fromNothing, *f.service);
    EXPECT_EQ(f.service->selectedPresetId(), PresetIds::assistant);
}

TEST(EnhancementShortcutSettings, OnePresetPerSlotAndUnreadableSlotsReadAsNone) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    const QString a = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000000");
    const QString b = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000000");
    EXPECT_FALSE(EnhancementShortcutSettings::hasAssignedSlots(defaults));
    EnhancementShortcutSettings::setSlot(3, a, defaults);
    EnhancementShortcutSettings::setSlot(3, b, defaults);
    EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(a, defaults), std::nullopt);
    EXPECT_EQ(EnhancementShortcutSettings::slotForPreset(b, defaults), 3);
    EXPECT_EQ(EnhancementShortcutSettings::presetIdForSlot(3, defaults), b);
    EnhancementShortcutSettings::setSlot(0, a, defaults);
    EnhancementShortcutSettings::setSlot(0, a, defaults);
    EXPECT_EQ(EnhancementShortcutSettings::presetIdForSlot(0, defaults), a);
    EnhancementShortcutSettings::setSlot(std::nullopt, QStringLiteral("unknown"), defaults);
    EXPECT_EQ(defaults.dictionaryValue(settings::presetShortcutSlots)->size(), 2);
    EnhancementShortcutSettings::setSlot(std::nullopt, b, defaults);
    EXPECT_EQ(EnhancementShortcutSettings::presetIdForSlot(3, defaults), std::nullopt);

    // One value that is no integer spoils the whole dictionary.
    defaults.set(settings::presetShortcutSlots, QVariantMap{{a, 1}, {b, QStringLiteral("2")}});
    EXPECT_FALSE(EnhancementShortcutSettings::hasAssignedSlots(defaults));
    EXPECT_EQ(EnhancementShortcutSettings::presetIdForSlot(1, defaults), std::nullopt);
    EnhancementShortcutSettings::setSlot(5, b, defaults);
    EXPECT_EQ(defaults.dictionaryValue(settings::presetShortcutSlots), (QVariantMap{{b, 5}}));

    defaults.set(settings::isToggleEnhancementShortcutEnabled, true);
    EnhancementShortcutSettings settings(defaults);
    EXPECT_TRUE(settings.isToggleEnhancementShortcutEnabled());
    QObject context;
    int posted = 0;
    NotificationCenter::defaultCenter().addObserver(Notifications::appSettingsDidChange, &context,
                                                    [&](const Notification&) { ++posted; });
    settings.setToggleEnhancementShortcutEnabled(false);
    EXPECT_FALSE(defaults.boolValue(settings::isToggleEnhancementShortcutEnabled));
    EXPECT_TRUE(defaults.hasStoredValue(settings::isToggleEnhancementShortcutEnabled));
    EXPECT_EQ(posted, 1);
}

}  // namespace
