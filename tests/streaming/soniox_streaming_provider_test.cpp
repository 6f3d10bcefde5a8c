// The Soniox real-time provider against a loopback server speaking its protocol.
#include "model/store/data_store.h"
#include "streaming/soniox_streaming_provider.h"
#include "ws_provider_fixture.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QDir>
#include <QJsonArray>

using namespace quillsong;
using namespace quillsong::test;

namespace {

const TranscriptionModel kSonioxModel = cloudModel(ModelProvider::soniox, QStringLiteral("stt-rt-v4"));

class SonioxStreaming : public WebSocketProviderTest {
protected:
    void SetUp() override {
        WebSocketProviderTest::SetUp();
        QString error;
        store = DataStore::open(QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("default.store")), &error);
        ASSERT_TRUE(store) << error.toStdString();
    }
    void addWords(const QStringList& words) {
        for (const QString& w : words) {
            VocabularyWord word;
            word.word = w;
            ASSERT_TRUE(store->insert(word));
        }
    }
    // Connects a new provider and hands back the configuration it sent.
    QJsonObject configurationFor(SonioxStreamingProvider& provider, std::optional<QString> language) {
        const int before = int(server.textMessages().size());
        EXPECT_EQ(connectWith(provider, kSonioxModel, std::move(language), std::nullopt), QString());
        if (!server.waitForTextMessages(before + 1)) return {};
        return jsonObject(server.textMessages()[before]);
    }

    std::unique_ptr<DataStore> store;
};

QJsonObject baseConfiguration() {
    return QJsonObject{
        {"api_key", "snx-test-key-0815"}, {"model", "stt-rt-v4"}, {"audio_format", "pcm_s16le"},
        {"sample_rate", 16000},           {"num_channels", 1},    {"enable_language_identification", true}};
}

}  // namespace

TEST_F(SonioxStreaming, StreamsAudioAndReportsTokens) {
    addWords({QStringLiteral("Zephyr"), QStringLiteral(" ACME "), QStringLiteral("acme"), QStringLiteral("   "),
              QStringLiteral("Acme")});
    auto provider = std::make_shared<SonioxStreamingProvider>(testStreamingServices(store.get()));
    const StreamingEventStream events = provider->transcriptionEvents();
    QJsonObject expected = baseConfiguration();
    expected["language_hints"] = QJsonArray{"de"};
    expected["language_hints_strict"] = true;
    // One term per spelling that differs only in case or surrounding space.
    const QJsonObject config = configurationFor(*provider, QStringLiteral("de"));
    ASSERT_TRUE(config["context"].isObject());
    const QJsonArray terms = config["context"].toObject()["terms"].toArray();
    ASSERT_EQ(terms.size(), 2);
    EXPECT_EQ(terms[0].toString().toLower(), "acme");
    EXPECT_EQ(terms[1].toString(), "Zephyr");
    QJsonObject withoutContext = config;
    withoutContext.remove("context");
    EXPECT_EQ(withoutContext, expected);

    const QNetworkRequest opening = server.handshakes().last();
    EXPECT_EQ(opening.url().path(), "/transcribe-websocket");
    EXPECT_EQ(opening.url().query(), QString());
    EXPECT_TRUE(opening.rawHeader("Authorization").isEmpty());
    EXPECT_EQ(takeEvents(events, 1), QStringList{"sessionStarted"});

    ASSERT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('a'))), QString());
    ASSERT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('b'))), QString());
    ASSERT_TRUE(server.waitForBinaryMessages(2));
    EXPECT_EQ(server.binaryMessages(), (QList<QByteArray>{pcmChunk('a'), pcmChunk('b')}));

    server.sendText(R"({"tokens":[{"text":"Hello","is_final":true},{"text":" wor","is_final":false}]})");
    server.sendText(R"({"error_code":503})");
    server.sendText(R"({"error_code":401,"error_message":"Key snx-test-key-0815 is not valid"})");
    server.sendBinary(R"({"tokens":[{"text":" world","is_final":true}]})");
    ASSERT_EQ(failureOf(provider->commit()), QString());
    ASSERT_TRUE(server.waitForTextMessages(2));
    EXPECT_EQ(jsonObject(server.textMessages()[1]), jsonObject(R"({"type":"finalize"})"));
    server.sendText(R"({"tokens":[{"text":"!","is_final":true},{"text":" x"},{"text":"<fin>","is_final":true}]})");
    server.sendText(R"({"tokens":[],"finished":true})");
    EXPECT_EQ(takeEvents(events, 5),
              (QStringList{"partial:Hello wor",
                           "error:StreamingTranscriptionError:Streaming server error: Unknown error (code 503)",
                           "error:StreamingTranscriptionError:Streaming server error: Key •••• is not valid",
                           "committed:Hello world!", "committed:"}));

    await(provider->disconnect());
    expectNormalClose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamEnded(events); }, kEventWaitMs));
    EXPECT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('c'))), kNotConnected);
}

TEST_F(SonioxStreaming, LanguageHintsFollowTheChosenLanguage) {
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("fr"));
    const struct {
        std::optional<QString> language;
        std::optional<QString> hint;
    } cases[] = {
        {QStringLiteral("auto"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("Auto"), QStringLiteral("Auto")},
        {QStringLiteral("pt"), QStringLiteral("pt")},
        {std::nullopt, QStringLiteral("fr")},  // the setting, when no language is given
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<SonioxStreamingProvider>(testStreamingServices(store.get()));
        QJsonObject expected = baseConfiguration();
        if (c.hint) {
            expected["language_hints"] = QJsonArray{*c.hint};
            expected["language_hints_strict"] = true;
        }
        EXPECT_EQ(configurationFor(*provider, c.language), expected) << c.language.value_or("(none)");
        await(provider->disconnect());
        expectNormalClose();
    }
    // Neither an argument nor a setting: no hint.
    UserDefaults::standard().removeObject(QStringLiteral("SelectedLanguage"));
    auto provider = std::make_shared<SonioxStreamingProvider>(testStreamingServices(nullptr));
    EXPECT_EQ(configurationFor(*provider, std::nullopt), baseConfiguration());
    await(provider->disconnect());
    expectNormalClose();
}

TEST_F(SonioxStreaming, ReleaseClosesNormallyAndFailuresAreThrown) {
    {
        auto provider = std::make_shared<SonioxStreamingProvider>(testStreamingServices(store.get()));
        ASSERT_EQ(connectWith(*provider, kSonioxModel, std::nullopt, std::nullopt), QString());
        ASSERT_TRUE(server.waitForTextMessages(1));
    }  // released without disconnect
    expectNormalClose();

    setBaseURL(ModelProvider::soniox, refusingBase());
    auto refused = std::make_shared<SonioxStreamingProvider>(testStreamingServices(store.get()));
    EXPECT_TRUE(connectWith(*refused, kSonioxModel, std::nullopt, std::nullopt).startsWith("WebSocketTransportError:"));
    EXPECT_EQ(refused->transcriptionEvents()->pending(), 0u);
    await(refused->disconnect());

    qunsetenv("SONIOX_API_KEY");
    auto keyless = std::make_shared<SonioxStreamingProvider>(testStreamingServices(store.get()));
    EXPECT_EQ(connectWith(*keyless, kSonioxModel, std::nullopt, std::nullopt), kMissingKey);
}

TEST(SonioxStreamingMessages, DecodesTokenMessages) {
    const Log log("SonioxStreaming");
    soniox::Decoder decoder;
    // Run in order: final text carries over until a marker or the end of the session.
    const DecodingCase steps[] = {
        {R"({"tokens":[{"text":"<fin>","is_final":true}]})", wire::committed("")},
        {R"({"tokens":[{"text":"Hi","is_final":true}]})", std::nullopt},
        {R"({"tokens":[{"text":" there","is_final":true},{"text":" yo","is_final":"true"}]})",
         wire::partial("Hi there yo")},
        {R"({"tokens":[{"is_final":true},{"text":3,"is_final":true},{"text":"?"}]})", wire::partial("Hi there?")},
        {R"({"tokens":[]})", std::nullopt},
        {R"({"tokens":[{"text":"a"},7]})", std::nullopt},
        {R"({"tokens":{"text":"a"}})", std::nullopt},
        {R"({"error_code":400,"error_message":"Bad config","tokens":[{"text":"z","is_final":true}]})",
         wire::serverError("Bad config")},
        {R"({"error_code":"400","tokens":[{"text":"!","is_final":true}]})", std::nullopt},
        {R"({"finished":true,"tokens":[{"text":"lost","is_final":true}]})", wire::committed("Hi there!")},
        {R"({"finished":true})", wire::committed("")},
        {R"({"tokens":[{"text":"b","is_final":true},{"text":"c","is_final":false},{"text":"<fin>"}]})",
         wire::committed("b")},
        {R"({"finished":"yes"})", std::nullopt},
        {"[]", std::nullopt},
        {"nonsense", std::nullopt},
    };
    for (const auto& step : steps) {
        const auto decoded = decoder.decode(QString::fromUtf8(step.message), log);
        EXPECT_EQ(decoded, step.expected) << step.message;
    }
    EXPECT_EQ(decoder.finalText, QString());

    // The configuration without language and terms, exactly.
    EXPECT_EQ(soniox::configurationMessage("k", "stt-rt-v4", "auto", {}),
              R"({"api_key":"k","audio_format":"pcm_s16le","enable_language_identification":true,)"
              R"("model":"stt-rt-v4","num_channels":1,"sample_rate":16000})");
}
