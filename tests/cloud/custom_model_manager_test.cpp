// The store of the user's OpenAI-compatible models: validation, round trip, and
// stored values that are old or broken.
#include "cloud/custom_model_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillsong;

namespace {

CustomCloudModel sample(const QString& name) {
    CustomCloudModel m;
    m.name = name;
    m.displayName = name + QStringLiteral(" (mine)");
    m.description = QStringLiteral("d");
    m.apiEndpoint = QStringLiteral("https://stt.example.com/v1/audio/transcriptions");
    m.modelName = QStringLiteral("whisper-x");
    m.isMultilingualModel = true;
    m.supportedLanguages = {{QStringLiteral("de"), QStringLiteral("German")}};
    return m;
}

struct Store {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    QList<std::pair<QString, QUuid>> savedKeys;
    CustomModelManager::KeySaver saver() {
        return [this](const QString& key, const QUuid& id) {
            savedKeys.append({key, id});
            return true;
        };
    }
};

TEST(CustomModelStore, ValidationMessagesInOrder) {
    Store store;
    CustomModelManager manager(store.defaults, store.saver());
    const CustomCloudModel existing = sample(QStringLiteral("Local"));
    manager.setCustomModels({existing});
    struct Row {
        QString name, display, endpoint, key, modelName;
        std::optional<QUuid> editing;
        QStringList messages;
    };
    const QString ok = QStringLiteral("https://a.example/v1");
    const Row rows[] = {
        {"x", "X", ok, "k", "m", std::nullopt, {}},
        {"  ", "X", ok, "k", "m", std::nullopt, {"Name cannot be empty"}},
        {"x",
         "",
         "",
         " \n",
         "",
         std::nullopt,
         {"Display name cannot be empty", "API endpoint cannot be empty", "API key cannot be empty",
          "Model name cannot be empty"}},
        {"x", "X", "localhost", "k", "m", std::nullopt, {"API endpoint must be a valid URL"}},
        {"x", "X", "ftp://a.example/x", "k", "m", std::nullopt, {"API endpoint must start with http:// or https://"}},
        {"x", "X", "http://192.168.1.4:8000/v1", "k", "m", std::nullopt, {}},
        {"Local", "X", ok, "k", "m", std::nullopt, {"A model with this name already exists"}},
        {"Local", "X", ok, "k", "m", existing.id, {}},
        {"Local", "X", ok, "k", "m", QUuid::createUuid(), {"A model with this name already exists"}},
        {"local", "X", ok, "k", "m", std::nullopt, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(manager.validateModel(r.name, r.display, r.endpoint, r.key, r.modelName, r.editing), r.messages)
            << r.name.toStdString() << " " << r.endpoint.toStdString();
}

TEST(CustomModelStore, PlainHttpToAnotherHostNeedsConfirmation) {
    EXPECT_TRUE(CustomModelManager::insecureEndpointWarning("http://stt.example.com/v1"));
    EXPECT_TRUE(CustomModelManager::insecureEndpointWarning("http://192.168.1.4:8000/v1"));
    for (const char* fine :
         {"https://stt.example.com/v1", "http://localhost:8000/v1", "http://127.0.0.1:9/x", "http://[::1]:9/x"})
        EXPECT_FALSE(CustomModelManager::insecureEndpointWarning(QString::fromLatin1(fine))) << fine;
}

TEST(CustomModelStore, SavedListReadsBackAndUpdatesInPlace) {
    Store store;
    CustomModelManager manager(store.defaults, store.saver());
    manager.setCustomModels({sample("a"), sample("b")});
    manager.saveCustomModels();
    CustomCloudModel edited = manager.customModels()[0];
    edited.modelName = QStringLiteral("whisper-y");
    manager.updateModel(edited);
    manager.updateModel(sample("unknown"));  // no such id: nothing changes

    CustomModelManager again(store.defaults, store.saver());
    ASSERT_EQ(again.customModels().size(), 2);
    EXPECT_EQ(again.customModels()[0], edited);
    EXPECT_EQ(again.customModels()[1].provider, ModelProvider::custom);
    const QJsonArray stored = QJsonDocument::fromJson(*store.defaults.dataValue(settings::customCloudModels)).array();
    EXPECT_EQ(stored.at(0).toObject().keys().size(), 8);
}

TEST(CustomModelStore, BrokenEntryIsKeptAndOthersStayUsable) {
    Store store;
    QJsonObject good = sample("good").toJson();
    good.insert("apiKey", "sk-legacy");
    QJsonObject broken = sample("broken").toJson();
    broken.remove("modelName");
    store.defaults.set(settings::customCloudModels, QJsonDocument(QJsonArray{broken, good}).toJson());

    CustomModelManager manager(store.defaults, store.saver());
    ASSERT_EQ(manager.customModels().size(), 1);
    EXPECT_EQ(manager.customModels()[0].name, "good");
    EXPECT_TRUE(manager.loadError().contains("modelName"));
    ASSERT_EQ(store.savedKeys.size(), 1);
    EXPECT_EQ(store.savedKeys[0].first, "sk-legacy");

    manager.setCustomModels({});  // the user deletes the good one
    manager.saveCustomModels();
    const QJsonArray stored = QJsonDocument::fromJson(*store.defaults.dataValue(settings::customCloudModels)).array();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).toObject(), broken);  // written back as it was
    EXPECT_FALSE(QJsonDocument(stored).toJson().contains("sk-legacy"));
}

TEST(CustomModelStore, UnreadableValueIsCopiedAsideBeforeAnySave) {
    Store store;
    store.defaults.set(settings::customCloudModels, QByteArray("{not json"));
    CustomModelManager manager(store.defaults, store.saver());
    EXPECT_TRUE(manager.customModels().isEmpty());
    EXPECT_FALSE(manager.loadError().isEmpty());
    manager.setCustomModels({sample("new")});
    manager.saveCustomModels();
    EXPECT_EQ(*store.defaults.dataValue(settings::customCloudModelsUnreadable), QByteArray("{not json"));
}

}  // namespace
