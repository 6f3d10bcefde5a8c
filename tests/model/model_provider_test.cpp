/*
 * Pins the list of model providers to its exact order and texts, and the lookups built on a
 * provider: display name, key store name, icon and cloud flag.
 */
#include "model/model_provider.h"

#include <gtest/gtest.h>

using namespace quillsong;

TEST(ModelProvider, TextValuesRoundTripExactly) {
    const QStringList texts{"Local",  "Parakeet", "Groq",   "ElevenLabs", "Deepgram",    "Mistral",
                            "Gemini", "Soniox",   "OpenAI", "Custom",     "Native Apple"};
    // The loop below indexes both lists by position, so a difference in length has to stop the
    // test here.
    ASSERT_EQ(allModelProviders().size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(toText(allModelProviders()[i]), texts[i]);
        EXPECT_EQ(modelProviderFromText(texts[i]), allModelProviders()[i]);
    }
    // Matching is exact: a change of case, a trailing space or a null string gives no provider.
    for (const QString& bad :
         {QString(), QStringLiteral("native apple"), QStringLiteral("local"), QStringLiteral("OpenAI ")})
        EXPECT_FALSE(modelProviderFromText(bad).has_value()) << bad.toStdString();
}

TEST(ModelProvider, LookupsForKeyStoreAndLabels) {
    EXPECT_EQ(displayName(ModelProvider::local), "Whisper");
    EXPECT_EQ(displayName(ModelProvider::nativeApple), "Apple");
    EXPECT_EQ(apiKeyProviderName(ModelProvider::elevenLabs), QStringLiteral("ElevenLabs"));
    EXPECT_FALSE(apiKeyProviderName(ModelProvider::custom).has_value());
    EXPECT_FALSE(iconAssetName(ModelProvider::soniox).has_value());
    int cloud = 0;
    for (auto p : allModelProviders()) cloud += isCloudProvider(p) ? 1 : 0;
    EXPECT_EQ(cloud, 7);
}
