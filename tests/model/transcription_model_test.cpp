#include "model/catalog/languages.h"
#include "model/catalog/predefined_models.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace quillsong;

TEST(PredefinedModels, CatalogueOrderKindsAndStableIds) {
    const auto& models = PredefinedModels::models();
    ASSERT_EQ(models.size(), 27);
    EXPECT_EQ(models[0].name(), QStringLiteral("ggml-large-v3-turbo"));
    EXPECT_EQ(models[26].name(), QStringLiteral("stt-rt-v4"));
    EXPECT_EQ(PredefinedModels::models()[5].id(), models[5].id());
    ASSERT_TRUE(models[3].as<NativeAppleModel>());
    EXPECT_TRUE(models[3].isMultilingualModel());
    EXPECT_EQ(models[3].supportedLanguages().size(), 11);
    const ParakeetModel* v2 = models[2].as<ParakeetModel>();
    ASSERT_TRUE(v2);
    EXPECT_FALSE(models[2].isMultilingualModel());
    EXPECT_EQ(v2->size, QStringLiteral("474 MB"));
    EXPECT_TRUE(models[1].isMultilingualModel());
    const auto medical = PredefinedModels::model(QStringLiteral("nova-3-medical"));
    ASSERT_TRUE(medical && medical->as<CloudModel>());
    EXPECT_EQ(medical->as<CloudModel>()->cost, 1.0);
    EXPECT_EQ(medical->provider(), ModelProvider::deepgram);
    EXPECT_EQ(PredefinedModels::model(QStringLiteral("stt-async-v4"))->supportedLanguages().size(), 61);

    EXPECT_TRUE(PredefinedModels::model(QStringLiteral("whisper-large-v3-turbo"))->isRecommended());
    EXPECT_TRUE(PredefinedModels::model(QStringLiteral("ggml-large-v3-turbo"))->isRecommended());
    EXPECT_FALSE(PredefinedModels::model(QStringLiteral("ggml-large-v3"))->isRecommended());

    LocalModel tiny = *PredefinedModels::model(QStringLiteral("ggml-tiny"))->as<LocalModel>();
    EXPECT_TRUE(tiny.downloadURL().endsWith(QStringLiteral("resolve/main/ggml-tiny.bin")));
    LocalModel copy = tiny;
    copy.id = QUuid::createUuid();
    EXPECT_FALSE(TranscriptionModel(copy) == TranscriptionModel(tiny));
    copy.id = tiny.id;
    copy.accuracy = 0.1;
    EXPECT_EQ(qHash(TranscriptionModel(copy)), qHash(TranscriptionModel(tiny)));
}

TEST(Languages, TablesFlagsAndPreferences) {
    EXPECT_EQ(fullLanguageTable().size(), 101);
    EXPECT_EQ(PredefinedModels::languageDictionary(false, ModelProvider::soniox), englishLanguageTable());
    const auto apple = PredefinedModels::languageDictionary(true, ModelProvider::nativeApple);
    EXPECT_EQ(apple.size(), 11);
    EXPECT_FALSE(apple.contains(QStringLiteral("auto")));
    const auto soniox = PredefinedModels::languageDictionary(true, ModelProvider::soniox);
    EXPECT_EQ(soniox.size(), 61);
    EXPECT_EQ(soniox.value(QStringLiteral("auto")), QStringLiteral("Auto-detect"));
    EXPECT_EQ(PredefinedModels::languageDictionary(true, ModelProvider::custom), fullLanguageTable());

    EXPECT_EQ(flagEmojiForLanguage(QStringLiteral("auto")), QString::fromUcs4(U"\U0001F310"));
    EXPECT_EQ(flagEmojiForLanguage(QStringLiteral("en")), QString::fromUcs4(U"\U0001F1FA\U0001F1F8"));
    EXPECT_EQ(flagEmojiForLanguage(QStringLiteral("yue")), QString::fromUcs4(U"\U0001F1ED\U0001F1F0"));
    EXPECT_EQ(flagEmojiForLanguage(QStringLiteral("nn")), flagEmojiForLanguage(QStringLiteral("no")));
    const QString white = QString::fromUcs4(U"\U0001F3F3\uFE0F");
    EXPECT_EQ(flagEmojiForLanguage(QString()), white);
    EXPECT_EQ(flagEmojiForLanguage(QStringLiteral("xx")), white);

    const QStringList preferred{"pt-BR", "pt-PT", "fr", "de-CH", "zz"};
    EXPECT_TRUE(preferredLanguageCodes(englishLanguageTable(), preferred).isEmpty());
    EXPECT_EQ(preferredLanguageCodes(fullLanguageTable(), preferred), (QStringList{"pt", "fr", "de"}));
}

TEST(CustomCloudModel, DecodesEncodesAndReportsBadEntries) {
    const QByteArray json = R"({"id":"6F1C2B9A-1111-4222-8333-444455556666","name":"my-model",
        "displayName":"Mine","description":"d","apiEndpoint":"https://127.0.0.1/v1/audio",
        "modelName":"whisper","isMultilingualModel":true,"supportedLanguages":{"en":"English","de":"German"},
        "apiKey":"sk-secret"})";
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QString error;
    std::optional<QString> legacyKey;
    const auto model = CustomCloudModel::fromJson(object, &error, &legacyKey);
    ASSERT_TRUE(model) << error.toStdString();
    EXPECT_EQ(model->provider, ModelProvider::custom);
    EXPECT_EQ(legacyKey, QStringLiteral("sk-secret"));
    EXPECT_EQ(model->supportedLanguages.size(), 2);

    const QJsonObject encoded = model->toJson();
    EXPECT_FALSE(encoded.contains(QStringLiteral("apiKey")));
    EXPECT_FALSE(encoded.contains(QStringLiteral("provider")));
    EXPECT_EQ(encoded.value(QStringLiteral("id")).toString(), QStringLiteral("6F1C2B9A-1111-4222-8333-444455556666"));
    const auto again = CustomCloudModel::fromJson(encoded, &error, &legacyKey);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *model);
    EXPECT_FALSE(legacyKey.has_value());

    QJsonObject emptyKey = object;
    emptyKey.insert(QStringLiteral("apiKey"), QString());
    ASSERT_TRUE(CustomCloudModel::fromJson(emptyKey, &error, &legacyKey));
    EXPECT_FALSE(legacyKey.has_value());

    for (const char* key : {"id", "name", "displayName", "description", "apiEndpoint", "modelName",
                            "isMultilingualModel", "supportedLanguages"}) {
        QJsonObject missing = object;
        missing.remove(QLatin1String(key));
        error.clear();
        EXPECT_FALSE(CustomCloudModel::fromJson(missing, &error)) << key;
        EXPECT_TRUE(error.contains(QLatin1String(key))) << error.toStdString();
    }
    QJsonObject wrongType = object;
    wrongType.insert(QStringLiteral("isMultilingualModel"), QStringLiteral("yes"));
    EXPECT_FALSE(CustomCloudModel::fromJson(wrongType, &error));
}
