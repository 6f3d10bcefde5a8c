#include "cloud/custom_model_manager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "power_mode/power_mode_manager.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

QJsonObject customEntry(const QString& id, const QString& apiKey = {}) {
    QJsonObject o{{"id", id},
                  {"name", "m-" + id.left(4)},
                  {"displayName", "Model"},
                  {"description", "d"},
                  {"apiEndpoint", "http://127.0.0.1:9/v1/audio/transcriptions"},
                  {"modelName", "whisper"},
                  {"isMultilingualModel", false},
                  {"supportedLanguages", QJsonObject{{"en", "English"}}}};
    if (!apiKey.isNull()) o.insert("apiKey", apiKey);
    return o;
}

QJsonArray storedArray(const UserDefaults& defaults, const QString& key) {
    return QJsonDocument::fromJson(*defaults.dataValue(key)).array();
}

const QString kIdA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString kIdB = QStringLiteral("22222222-2222-4222-8222-222222222222");
const QString kIdC = QStringLiteral("33333333-3333-4333-8333-333333333333");

}  // namespace

TEST(CustomModelManager, LegacyKeysMoveOnlyWhenTheKeychainTakesThem) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    const QJsonArray stored{customEntry(kIdA, "sk-a"), customEntry(kIdB, "sk-b"), customEntry(kIdC, "")};
    defaults.set(CustomModelManager::settingsKey, QJsonDocument(stored).toJson());

    QList<std::pair<QString, QUuid>> saved;
    CustomModelManager manager(defaults, [&](const QString& key, const QUuid& id) {
        saved.append({key, id});
        return id != QUuid::fromString(kIdB);  // the keychain refuses B's key
    });
    ASSERT_TRUE(manager.loadError().isEmpty()) << manager.loadError().toStdString();
    ASSERT_EQ(manager.customModels().size(), 3);
    EXPECT_EQ(manager.customModels()[1].id, QUuid::fromString(kIdB));
    EXPECT_EQ(saved.size(), 2);  // the empty key stores nothing
    EXPECT_EQ(saved[0].first, QStringLiteral("sk-a"));

    const QJsonArray after = storedArray(defaults, CustomModelManager::settingsKey);
    ASSERT_EQ(after.size(), 3);
    EXPECT_FALSE(after[0].toObject().contains("apiKey"));
    EXPECT_EQ(after[1].toObject().value("apiKey").toString(), QStringLiteral("sk-b"));
    EXPECT_FALSE(after[2].toObject().contains("apiKey"));
    EXPECT_EQ(after[0].toObject().value("apiEndpoint"), stored[0].toObject().value("apiEndpoint"));
}

TEST(CustomModelManager, UnreadableListIsReportedAndKept) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    QJsonObject broken = customEntry(kIdB);
    broken.remove("modelName");
    const QByteArray bytes = QJsonDocument(QJsonArray{customEntry(kIdA), broken}).toJson();
    defaults.set(CustomModelManager::settingsKey, bytes);
    CustomModelManager manager(defaults, [](const QString&, const QUuid&) { return true; });
    // The readable entry stays usable; the broken one is kept aside, not dropped.
    ASSERT_EQ(manager.customModels().size(), 1);
    EXPECT_EQ(manager.customModels()[0].id, QUuid::fromString(kIdA));
    EXPECT_EQ(manager.undecodableEntries().size(), 1);
    EXPECT_TRUE(manager.loadError().contains("modelName")) << manager.loadError().toStdString();
    EXPECT_EQ(*defaults.dataValue(CustomModelManager::settingsKey), bytes);

    defaults.set(CustomModelManager::settingsKey, QByteArray("{not json"));
    manager.reload();
    EXPECT_FALSE(manager.loadError().isEmpty());
    EXPECT_EQ(*defaults.dataValue(CustomModelManager::settingsKey), QByteArray("{not json"));
}

TEST(PowerModeManager, DefaultModeModelUpdateKeepsUnknownFields) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    const QJsonArray stored{
        QJsonObject{{"id", kIdA}, {"name", "Work"}, {"emoji", "💼"}, {"isDefault", false},
                    {"appConfigs", QJsonArray{QJsonObject{{"bundleIdentifier", "org.mozilla.firefox"}}}}},
        QJsonObject{{"id", kIdB}, {"name", "Default"}, {"emoji", "⭐"}, {"isDefault", true},
                    {"isAutoSendEnabled", true}, {"selectedLanguage", "de"}},
        QJsonObject{{"id", kIdC}, {"name", "Also default"}, {"isDefault", true}},
    };
    defaults.set(PowerModeManager::settingsKey, QJsonDocument(stored).toJson());
    int posted = 0;
    QObject context;
    NotificationCenter::defaultCenter().addObserver(Notifications::powerModeConfigurationsDidChange, &context,
                                                    [&](const Notification&) { ++posted; });

    PowerModeManager manager(defaults);
    ASSERT_TRUE(manager.getDefaultConfiguration());
    EXPECT_EQ(manager.getDefaultConfiguration()->name, QStringLiteral("Default"));
    EXPECT_FALSE(manager.getDefaultConfiguration()->selectedTranscriptionModelName.has_value());

    manager.updateDefaultTranscriptionModel(QStringLiteral("ggml-base.en"));
    EXPECT_EQ(posted, 1);
    const QJsonArray after = storedArray(defaults, PowerModeManager::settingsKey);
    ASSERT_EQ(after.size(), 3);
    QJsonObject expected = stored[1].toObject();
    expected.insert("selectedTranscriptionModelName", "ggml-base.en");
    EXPECT_EQ(after[1].toObject(), expected);
    EXPECT_EQ(after[0].toObject(), stored[0].toObject());
    EXPECT_FALSE(after[2].toObject().contains("selectedTranscriptionModelName"));
    EXPECT_EQ(PowerModeManager(defaults).getDefaultConfiguration()->selectedTranscriptionModelName,
              QStringLiteral("ggml-base.en"));
}

TEST(PowerModeManager, NoDefaultOrUnreadableListWritesNothing) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    const QByteArray noDefault = QJsonDocument(QJsonArray{QJsonObject{{"id", kIdA}, {"isDefault", false}}}).toJson();
    defaults.set(PowerModeManager::settingsKey, noDefault);
    PowerModeManager manager(defaults);
    EXPECT_FALSE(manager.getDefaultConfiguration());
    manager.updateDefaultTranscriptionModel(QStringLiteral("x"));
    EXPECT_EQ(*defaults.dataValue(PowerModeManager::settingsKey), noDefault);

    defaults.set(PowerModeManager::settingsKey, QByteArray("[1, 2"));
    manager.reload();
    EXPECT_FALSE(manager.loadError().isEmpty());
    EXPECT_FALSE(manager.saveConfigurations());
    EXPECT_EQ(*defaults.dataValue(PowerModeManager::settingsKey), QByteArray("[1, 2"));
}
