/*
 * Checks how the manager of custom models reads its JSON list from the settings, hands old plain
 * keys to a save callback, and treats entries it can't read. Each test writes the list to a
 * settings file in a temporary folder before the manager is built, because the constructor already
 * loads it and moves the keys. The stored data is then read back to see what was rewritten and
 * what was left alone.
 */
#include "cloud/custom_model_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

// A null apiKey leaves the field out, while an empty one that is not null is written as an empty
// string. The test for moving keys needs that difference for its third entry.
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
    defaults.set(settings::customCloudModels, QJsonDocument(stored).toJson());

    QList<std::pair<QString, QUuid>> saved;
    CustomModelManager manager(defaults, [&](const QString& key, const QUuid& id) {
        // Recorded before the answer is given, so the refused key of B counts among the two saved.
        saved.append({key, id});
        return id != QUuid::fromString(kIdB);  // the keychain refuses B's key
    });
    ASSERT_TRUE(manager.loadError().isEmpty()) << manager.loadError().toStdString();
    ASSERT_EQ(manager.customModels().size(), 3);
    EXPECT_EQ(manager.customModels()[1].id, QUuid::fromString(kIdB));
    EXPECT_EQ(saved.size(), 2);  // the empty key stores nothing
    EXPECT_EQ(saved[0].first, QStringLiteral("sk-a"));

    // A loses its key because the callback took it, B keeps its key so that it is not lost, and
    // the empty key of C goes without a call.
    const QJsonArray after = storedArray(defaults, settings::customCloudModels);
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
    // Kept to compare byte for byte: with one entry unreadable, the stored list must stay
    // untouched, not be rewritten without that entry.
    const QByteArray bytes = QJsonDocument(QJsonArray{customEntry(kIdA), broken}).toJson();
    defaults.set(settings::customCloudModels, bytes);
    CustomModelManager manager(defaults, [](const QString&, const QUuid&) { return true; });
    // The readable entry stays usable; the broken one is kept aside, not dropped.
    ASSERT_EQ(manager.customModels().size(), 1);
    EXPECT_EQ(manager.customModels()[0].id, QUuid::fromString(kIdA));
    EXPECT_EQ(manager.undecodableEntries().size(), 1);
    EXPECT_TRUE(manager.loadError().contains("modelName")) << manager.loadError().toStdString();
    EXPECT_EQ(*defaults.dataValue(settings::customCloudModels), bytes);

    // This text is not JSON at all, yet it too must be reported and left in place.
    defaults.set(settings::customCloudModels, QByteArray("{not json"));
    manager.reload();
    EXPECT_FALSE(manager.loadError().isEmpty());
    EXPECT_EQ(*defaults.dataValue(settings::customCloudModels), QByteArray("{not json"));
}
