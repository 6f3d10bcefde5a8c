// The stored form of the Power Modes, the store's start-up, lookups and list edits, over
// a real settings file.
#include "input/keyboard_shortcuts.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "power_mode/power_mode_manager.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

struct Store : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));

    void storeJson(const QByteArray& json) { defaults->set(settings::powerModeConfigurationsV2, json); }
    QJsonArray storedList() const {
        return QJsonDocument::fromJson(*defaults->dataValue(settings::powerModeConfigurationsV2)).array();
    }
    // The settings as a new process reads them.
    void reopen() { defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json"))); }
};

PowerModeConfig mode(const QString& name, bool isDefault = false) {
    PowerModeConfig m;
    m.id = QUuid::createUuid();
    m.name = name;
    m.isDefault = isDefault;
    return m;
}

const char* kFull = R"([{
  "id": "0b7f2d4e-1111-4a5b-9c3d-aaaaaaaaaaaa", "name": "Work", "emoji": "💼",
  "appConfigs": [{"id": "0b7f2d4e-2222-4a5b-9c3d-aaaaaaaaaaaa", "bundleIdentifier": "org.gnome.TextEditor", "appName": "Text Editor"}],
  "urlConfigs": [], "isAIEnhancementEnabled": true, "selectedPrompt": "0B7F2D4E-3333-4A5B-9C3D-AAAAAAAAAAAA",
  "selectedLanguage": "de", "useScreenCapture": true, "selectedAIProvider": "Groq", "selectedAIModel": "llama",
  "hotkeyShortcut": "configured", "isTextFormattingEnabled": false,
  "selectedWhisperModel": "ggml-large-v3-turbo", "somethingElse": 5
}, {
  "id": "0b7f2d4e-4444-4a5b-9c3d-aaaaaaaaaaaa", "name": "Default", "emoji": "", "isAIEnhancementEnabled": false,
  "useScreenCapture": false, "isDefault": true, "selectedTranscriptionModelName": "ggml-base.en",
  "selectedWhisperModel": "ggml-tiny"
}])";

}  // namespace

TEST_F(Store, StoredFormRoundTrip) {
    storeJson(kFull);
    PowerModeManager store(*defaults);
    ASSERT_TRUE(store.loadError().isEmpty()) << store.loadError().toStdString();
    ASSERT_EQ(store.configurations().size(), 2);
    const PowerModeConfig& work = store.configurations()[0];
    EXPECT_EQ(work.id, QUuid::fromString(QStringLiteral("0b7f2d4e-1111-4a5b-9c3d-aaaaaaaaaaaa")));
    ASSERT_TRUE(work.appConfigs);
    EXPECT_EQ(work.appConfigs->at(0).appName, QStringLiteral("Text Editor"));
    ASSERT_TRUE(work.urlConfigs);  // present and empty is not absent
    EXPECT_TRUE(work.urlConfigs->isEmpty());
    EXPECT_FALSE(work.useClipboardContext);  // absent optional booleans
    EXPECT_FALSE(work.isAutoSendEnabled);
    EXPECT_TRUE(work.isEnabled);
    EXPECT_FALSE(work.isDefault);
    EXPECT_FALSE(work.isSmartInsertEnabled);
    EXPECT_EQ(work.isTextFormattingEnabled, false);
    EXPECT_EQ(work.selectedTranscriptionModelName, QStringLiteral("ggml-large-v3-turbo"));  // the legacy key
    EXPECT_EQ(store.configurations()[1].selectedTranscriptionModelName, QStringLiteral("ggml-base.en"));

    store.saveConfigurations();
    const QJsonObject written = storedList()[0].toObject();
    EXPECT_EQ(written.value(QStringLiteral("id")).toString(), QStringLiteral("0B7F2D4E-1111-4A5B-9C3D-AAAAAAAAAAAA"));
    EXPECT_EQ(written.value(QStringLiteral("selectedTranscriptionModelName")).toString(),
              QStringLiteral("ggml-large-v3-turbo"));
    EXPECT_FALSE(written.contains(QStringLiteral("selectedWhisperModel")));
    EXPECT_FALSE(written.contains(QStringLiteral("somethingElse")));
    EXPECT_FALSE(written.contains(QStringLiteral("isSmartInsertEnabled")));
    EXPECT_EQ(written.value(QStringLiteral("urlConfigs")).toArray().size(), 0);
    EXPECT_TRUE(written.value(QStringLiteral("useClipboardContext")).isBool());
    EXPECT_FALSE(storedList()[1].toObject().contains(QStringLiteral("appConfigs")));

    reopen();
    PowerModeManager again(*defaults);
    ASSERT_EQ(again.configurations().size(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(again.configurations()[i].toJson(), store.configurations()[i].toJson());
    // Identity is the id alone.
    PowerModeConfig renamed = work;
    renamed.name = QStringLiteral("Other");
    EXPECT_EQ(renamed, work);
    EXPECT_NE(mode(QStringLiteral("Work")), mode(QStringLiteral("Work")));
}

// An unreadable stored value is copied aside before anything is written; the modes that
// still read are kept and a default mode is added in front when none is left.
TEST_F(Store, UnreadableListLosesNothing) {
    struct Case {
        const char* what;
        QByteArray stored;
        int keptModes;  // besides a created "Default"
    };
    const QByteArray good =
        R"({"id":"0b7f2d4e-1111-4a5b-9c3d-aaaaaaaaaaaa","name":"Work","emoji":"","isAIEnhancementEnabled":false,"useScreenCapture":false})";
    const Case cases[] = {
        {"not JSON", "{[nope", 0},
        {"not a list", R"({"a":1})", 0},
        {"mode without emoji",
         "[" + good +
             R"(,{"id":"0b7f2d4e-5555-4a5b-9c3d-aaaaaaaaaaaa","name":"X","isAIEnhancementEnabled":false,"useScreenCapture":false}])",
         1},
        {"app without appName",
         "[" + good +
             R"(,{"id":"0b7f2d4e-5555-4a5b-9c3d-aaaaaaaaaaaa","name":"X","emoji":"","isAIEnhancementEnabled":false,"useScreenCapture":false,"appConfigs":[{"id":"0b7f2d4e-6666-4a5b-9c3d-aaaaaaaaaaaa","bundleIdentifier":"a"}]}])",
         1},
        {"wrong type",
         "[" + good +
             R"(,{"id":"0b7f2d4e-5555-4a5b-9c3d-aaaaaaaaaaaa","name":"X","emoji":"","isAIEnhancementEnabled":"yes","useScreenCapture":false}])",
         1},
        {"bad id", R"([{"id":"nope","name":"X","emoji":"","isAIEnhancementEnabled":false,"useScreenCapture":false}])",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        defaults->removeObject(settings::powerModeConfigurationsV2Unreadable);
        storeJson(c.stored);
        PowerModeManager store(*defaults);
        EXPECT_FALSE(store.loadError().isEmpty());
        EXPECT_EQ(defaults->dataValue(settings::powerModeConfigurationsV2Unreadable), c.stored);
        ASSERT_EQ(store.configurations().size(), c.keptModes + 1);
        EXPECT_EQ(store.configurations()[0].name, QStringLiteral("Default"));
        if (c.keptModes) {
            EXPECT_EQ(store.configurations()[1].name, QStringLiteral("Work"));
        }
        EXPECT_EQ(storedList().size(), c.keptModes + 1);  // the readable list is saved
    }
    // A second unreadable value does not replace the first one kept.
    storeJson("[1]");
    PowerModeManager store(*defaults);
    EXPECT_EQ(defaults->dataValue(settings::powerModeConfigurationsV2Unreadable), cases[5].stored);
    EXPECT_EQ(defaults->dataValue(settings::powerModeConfigurationsV2Unreadable + QStringLiteral(".2")),
              QByteArray("[1]"));
}

TEST_F(Store, StartUpDefaultAndActiveMode) {
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(Notifications::powerModeConfigurationsDidChange, &observer,
                                                    [&](const Notification&) { ++posted; });
    defaults->set(QStringLiteral("AppendTrailingSpace"), true);
    {
        PowerModeManager store(*defaults);
        ASSERT_EQ(store.configurations().size(), 1);
        const PowerModeConfig created = store.configurations()[0];
        EXPECT_EQ(created.name, QStringLiteral("Default"));
        // The formatting settings in force, so that coming back to it restores them.
        EXPECT_EQ(created.isSmartInsertEnabled, true);
        EXPECT_EQ(created.isTextFormattingEnabled, false);
        EXPECT_EQ(created.emoji, QString());
        EXPECT_EQ(created.selectedLanguage, QStringLiteral("auto"));
        EXPECT_TRUE(created.isDefault && created.isEnabled);
        EXPECT_EQ(storedList().size(), 1);
        EXPECT_EQ(posted, 1);
        ASSERT_TRUE(store.activeConfiguration());
        EXPECT_EQ(defaults->stringValue(settings::activeConfigurationId),
                  created.id.toString(QUuid::WithoutBraces).toUpper());

        // The default removed: a new one goes in front at the next start.
        store.addConfiguration(mode(QStringLiteral("Work")));
        store.removeConfiguration(created.id);
        store.setActiveConfiguration(store.configurations()[0]);
    }
    PowerModeManager store(*defaults);
    ASSERT_EQ(store.configurations().size(), 2);
    EXPECT_EQ(store.configurations()[0].name, QStringLiteral("Default"));
    EXPECT_EQ(store.activeConfiguration()->name, QStringLiteral("Work"));  // restored, key kept

    for (const QString& stale : {QUuid::createUuid().toString(), QStringLiteral("not a uuid")}) {
        defaults->set(settings::activeConfigurationId, stale);
        store.reload();
        EXPECT_EQ(store.activeConfiguration()->name, QStringLiteral("Default"));
        EXPECT_EQ(QUuid::fromString(*defaults->stringValue(settings::activeConfigurationId)),
                  store.configurations()[0].id);
    }
    store.setActiveConfiguration(std::nullopt);
    EXPECT_FALSE(defaults->hasStoredValue(settings::activeConfigurationId));
}

TEST_F(Store, WebsiteAndApplicationLookups) {
    PowerModeManager store(*defaults);
    auto site = [](const QString& url) { return URLConfig{QUuid::createUuid(), url}; };
    PowerModeConfig docs = mode(QStringLiteral("Docs"));
    docs.isEnabled = false;  // matching does not consult the flag
    docs.urlConfigs = QList<URLConfig>{site(QStringLiteral("github.com"))};
    docs.appConfigs =
        QList<AppConfig>{{QUuid::createUuid(), QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}};
    PowerModeConfig mail = mode(QStringLiteral("Mail"));
    mail.urlConfigs = QList<URLConfig>{site(QStringLiteral("   ")), site(QStringLiteral("github.com")),
                                       site(QStringLiteral("mail.example.org"))};
    PowerModeConfig shortSite = mode(QStringLiteral("Short"));
    shortSite.urlConfigs = QList<URLConfig>{site(QStringLiteral("x.com"))};
    PowerModeConfig guide = mode(QStringLiteral("Guide"));
    guide.urlConfigs = QList<URLConfig>{site(QStringLiteral("docs.example.org/guide/"))};
    store.addConfiguration(docs);
    store.addConfiguration(mail);
    store.addConfiguration(shortSite);
    store.addConfiguration(guide);

    const struct {
        const char* address;
        const char* expected;  // nullptr: no mode
    } cases[] = {
        {"HTTPS://WWW.GitHub.com/quill", "Docs"},
        {"gist.github.com", "Docs"},
        {"github.com:443/x", "Docs"},
        {"example.com/?next=http://www.github.com", nullptr},  // named in the query only
        {"notgithub.com", nullptr},                            // whole labels only
        {"github.com.evil.org", nullptr},
        {"https://mail.example.org/inbox", "Mail"},
        {"https://x.com/home", "Short"},
        {"https://netflix.com/browse", nullptr},
        {"docs.example.org/guide/intro", "Guide"},
        {"docs.example.org/guidebook", nullptr},  // a path prefix ends at a "/"
        {"example.org", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto found = store.getConfigurationForURL(QString::fromUtf8(c.address));
        EXPECT_EQ(found ? found->name : QString(), c.expected ? QString::fromUtf8(c.expected) : QString());
    }
    EXPECT_EQ(store.getConfigurationForApp(QStringLiteral("org.gnome.TextEditor"))->name, QStringLiteral("Docs"));
    EXPECT_FALSE(store.getConfigurationForApp(QStringLiteral("org.gnome.texteditor")));
}

TEST_F(Store, ListEdits) {
    PowerModeManager store(*defaults);
    int posted = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(Notifications::powerModeConfigurationsDidChange, &observer,
                                                    [&](const Notification&) { ++posted; });
    const QUuid defaultId = store.configurations()[0].id;
    // The last mode is never removed.
    store.removeConfiguration(defaultId);
    EXPECT_EQ(store.configurations().size(), 1);
    EXPECT_EQ(posted, 0);

    PowerModeConfig focus = mode(QStringLiteral("Focus"));
    focus.appConfigs = QList<AppConfig>{{QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("A")}};
    focus.hotkeyShortcut = QStringLiteral("configured");
    focus.selectedLanguage = QStringLiteral("fr");
    store.addConfiguration(focus);
    store.addConfiguration(focus);  // known id: nothing
    EXPECT_EQ(posted, 1);
    store.duplicateConfiguration(focus);
    const PowerModeConfig copy = store.configurations().last();
    EXPECT_EQ(copy.name, QStringLiteral("Focus 1"));
    EXPECT_EQ(copy.emoji, QStringLiteral("\u270F\uFE0F"));
    EXPECT_FALSE(copy.appConfigs || copy.urlConfigs || copy.hotkeyShortcut || copy.isDefault);
    EXPECT_EQ(copy.selectedLanguage, QStringLiteral("fr"));
    EXPECT_NE(copy.id, focus.id);

    store.addConfiguration(mode(QStringLiteral("work 3")));
    store.addConfiguration(mode(QStringLiteral("Work 10")));
    store.addConfiguration(mode(QStringLiteral("Work")));
    const struct {
        const char* base;
        const char* expected;
    } names[] = {{"  Work  7 ", "Work 11"}, {"Work", "Work 11"}, {"WorkMode", "WorkMode 1"}, {"Default", "Default 1"}};
    for (const auto& n : names)
        EXPECT_EQ(store.generateUniqueName(QString::fromUtf8(n.base)), QString::fromUtf8(n.expected));
    store.addConfiguration(mode(QStringLiteral("Big 9223372036854775807")));
    EXPECT_EQ(store.generateUniqueName(QStringLiteral("Big")), QStringLiteral("Big 9223372036854775808"));

    // Removing a mode clears its recorded shortcut.
    const QString shortcutKey =
        settings::keyboardShortcut(QStringLiteral("powerMode_") + focus.id.toString(QUuid::WithoutBraces).toUpper());
    defaults->set(shortcutKey, QStringLiteral("Ctrl+Alt+F"));
    EXPECT_FALSE(store.removeConfiguration(copy.id));  // not the active mode: nothing to apply
    store.addConfiguration(copy);
    store.setActiveConfiguration(focus);
    // Removing the active mode puts the default mode in force (for the caller to apply).
    const auto fallback = store.removeConfiguration(focus.id);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->id, defaultId);
    EXPECT_EQ(store.activeConfiguration()->id, defaultId);
    EXPECT_FALSE(defaults->hasStoredValue(shortcutKey));
    EXPECT_FALSE(store.configuration(focus.id));

    store.setAsDefault(copy.id, true);
    EXPECT_TRUE(store.configuration(copy.id)->isDefault);
    EXPECT_FALSE(store.configuration(defaultId)->isDefault);
    store.setAsDefault(QUuid::createUuid());
    EXPECT_FALSE(store.getDefaultConfiguration());
    for (const QJsonValue& stored : storedList())
        EXPECT_FALSE(stored.toObject().value(QStringLiteral("isDefault")).toBool());
    store.updateDefaultTranscriptionModel(QStringLiteral("ggml-base"));  // no default: nothing
    EXPECT_TRUE(store.isEmojiInUse(QStringLiteral("\u270F\uFE0F")));
    EXPECT_FALSE(store.isEmojiInUse(QStringLiteral("🎯")));
}
