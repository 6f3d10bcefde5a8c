// Deepgram's live protocol against a loopback WebSocket server: the opening request,
// the frames sent, server messages turned into events, and the close.
#include "model/store/data_store.h"
#include "platform/paths/app_paths.h"
#include "streaming/deepgram_streaming_provider.h"
#include "streaming_fixture.h"
#include "support/test_services.h"

#include <QDir>
#include <QUrlQuery>

using namespace quillsong;
using namespace quillsong::test;
using Kind = StreamingTranscriptionEvent::Kind;

namespace {

const QString kFixedQuery = QStringLiteral(
    "model=nova-3&encoding=linear16&sample_rate=16000&channels=1&smart_format=true&numerals=true&interim_results=true");

std::shared_ptr<DeepgramStreamingProvider> connected(DataStore* store = nullptr,
                                                     std::optional<QString> language = QStringLiteral("auto")) {
    auto provider = std::make_shared<DeepgramStreamingProvider>(testStreamingServices(store));
    await(provider->connect(deepgramModel(), std::move(language)));
    return provider;
}

StreamingTranscriptionError::Case errorCase(const std::function<void()>& call) {
    try {
        call();
    } catch (const StreamingTranscriptionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no StreamingTranscriptionError";
    return StreamingTranscriptionError::Case::connectionFailed;
}

}  // namespace

TEST(DeepgramListenURL, LanguageAndKeytermsFollowTheFixedParameters) {
    const QString base = QStringLiteral("wss://api.deepgram.com");
    struct Row {
        std::optional<QString> language;
        QStringList keyterms;
        QString expectedTail;
    } rows[] = {
        {std::nullopt, {}, {}},
        {QStringLiteral("auto"), {}, {}},
        {QString(), {}, {}},
        {QStringLiteral("de"), {}, QStringLiteral("&language=de")},
        {QStringLiteral("Auto"), {}, QStringLiteral("&language=Auto")},  // only "auto" itself means none
        {QStringLiteral("de"),
         {QStringLiteral("C++ & Qt"), QStringLiteral("Zoë=1")},
         QStringLiteral("&language=de&keyterm=C%2B%2B%20%26%20Qt&keyterm=Zo%C3%AB%3D1")},
    };
    for (const Row& row : rows) {
        const QUrl url =
            DeepgramStreamingProvider::listenURL(base, QStringLiteral("nova-3"), row.language, row.keyterms);
        EXPECT_EQ(url.toString(QUrl::FullyEncoded),
                  QStringLiteral("wss://api.deepgram.com/v1/listen?") + kFixedQuery + row.expectedTail)
            << row.language.value_or(QStringLiteral("<none>")).toStdString();
    }
    // The catalogue's multilingual entry is nova-3 in its "multi" language, whatever the user chose.
    for (const std::optional<QString>& language :
         {std::optional<QString>(QStringLiteral("de")), std::optional<QString>()})
        EXPECT_EQ(
            DeepgramStreamingProvider::listenURL(base, QStringLiteral("nova-3-multilingual"), language, {})
                .toString(QUrl::FullyEncoded),
            QStringLiteral("wss://api.deepgram.com/v1/listen?") + kFixedQuery + QStringLiteral("&language=multi"));
    for (const QString& bad : {QStringLiteral("https://api.deepgram.com"), QStringLiteral("not a url"), QString()})
        EXPECT_FALSE(DeepgramStreamingProvider::listenURL(bad, QStringLiteral("nova-3"), {}, {}).isValid())
            << bad.toStdString();
}

TEST_F(StreamingTest, OpensWithTheKeyInTheHeaderAndTheVocabularyAsKeyterms) {
    std::unique_ptr<DataStore> store = DataStore::open(QDir(qEnvironmentVariable("HOME")).filePath("vocab.store"));
    ASSERT_TRUE(store);
    QStringList words{QStringLiteral("Acme"), QStringLiteral("acme"), QStringLiteral(" ACME "), QStringLiteral("   ")};
    for (int i = 60; i >= 1; --i) words.append(QStringLiteral("Term %1").arg(i));
    for (const QString& w : words) {
        VocabularyWord word;
        word.word = w;
        ASSERT_TRUE(store->insert(word));
    }
    UserDefaults::standard().set(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));

    auto provider = connected(store.get(), QStringLiteral("de"));
    ASSERT_TRUE(server.waitForConnection());
    const QNetworkRequest handshake = server.handshakes().first();
    EXPECT_EQ(handshake.url().path(), QStringLiteral("/v1/listen"));
    EXPECT_EQ(handshake.rawHeader("Authorization"), "Token " + kDeepgramKey);
    EXPECT_FALSE(handshake.url().toString().contains(QString::fromLatin1(kDeepgramKey)));

    const QString query = handshake.url().query(QUrl::FullyEncoded);
    EXPECT_TRUE(query.startsWith(kFixedQuery + QStringLiteral("&language=de&keyterm="))) << query.toStdString();
    QStringList keyterms;
    for (const auto& [name, value] : QUrlQuery(handshake.url()).queryItems(QUrl::FullyDecoded))
        if (name == QStringLiteral("keyterm")) keyterms.append(value);
    ASSERT_EQ(keyterms.size(), 50);
    EXPECT_EQ(keyterms.first().toLower(), QStringLiteral("acme"));
    EXPECT_EQ(keyterms.filter(QStringLiteral("acme"), Qt::CaseInsensitive).size(), 1);
    for (int i = 1; i < 50; ++i) EXPECT_EQ(keyterms[i], QStringLiteral("Term %1").arg(i));

    const QList<StreamingTranscriptionEvent> first = readEvents(provider->transcriptionEvents(), 1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].kind, Kind::sessionStarted);
    await(provider->disconnect());
}

TEST_F(StreamingTest, RefusesWithoutKeyOrConnection) {
    auto unconnected = std::make_shared<DeepgramStreamingProvider>(testStreamingServices(nullptr));
    EXPECT_EQ(errorCase([&] { await(unconnected->sendAudioChunk(QByteArray(320, '\0'))); }),
              StreamingTranscriptionError::Case::notConnected);
    EXPECT_EQ(errorCase([&] { await(unconnected->commit()); }), StreamingTranscriptionError::Case::notConnected);
    await(unconnected->disconnect());  // nothing to close, still finishes the stream
    EXPECT_FALSE(await(unconnected->transcriptionEvents()->next()).has_value());

    for (const QByteArray& key : {QByteArray(), QByteArray("")}) {
        if (key.isNull()) qunsetenv("DEEPGRAM_API_KEY");
        else qputenv("DEEPGRAM_API_KEY", key);
        auto provider = std::make_shared<DeepgramStreamingProvider>(testStreamingServices(nullptr));
        EXPECT_EQ(errorCase([&] { await(provider->connect(deepgramModel(), QStringLiteral("auto"))); }),
                  StreamingTranscriptionError::Case::missingAPIKey);
        EXPECT_EQ(provider->transcriptionEvents()->pending(), 0u);  // no sessionStarted
    }
    qputenv("DEEPGRAM_API_KEY", kDeepgramKey);
    UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram), QStringLiteral("http://x"));
    try {
        await(
            std::make_shared<DeepgramStreamingProvider>(testStreamingServices(nullptr))->connect(deepgramModel(), {}));
        ADD_FAILURE() << "connected to an http URL";
    } catch (const StreamingTranscriptionError& error) {
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Streaming connection failed: Invalid WebSocket URL"));
    }
    QTest::qWait(100);
    EXPECT_EQ(server.connectionCount(), 0);
}

TEST_F(StreamingTest, ServerMessagesBecomeEventsAndDisconnectClosesNormally) {
    auto provider = connected();
    ASSERT_TRUE(server.waitForConnection());
    const QStringList messages{
        result(QStringLiteral("hel"), false),
        result(QStringLiteral("hello"), true),
        result(QStringLiteral("wor"), false),
        QStringLiteral(R"({"type":"Metadata","channel":{"alternatives":[{"transcript":"meta"}]},"is_final":true})"),
        QStringLiteral(R"({"type":"SpeechStarted"})"),
        QStringLiteral("not json"),
        QStringLiteral(R"(["an","array"])"),
        QStringLiteral(R"({"error":"quota exceeded"})"),
        result(QString(), false),                                              // no event
        QStringLiteral(R"({"channel":{"alternatives":[]},"is_final":true})"),  // no event
        result(QString(), true),                                               // committed, empty
        result(QStringLiteral("world"), false, true),                          // speech_final counts as final
        QStringLiteral(R"({"channel":{"alternatives":[{"transcript":"again"}]},"is_final":"yes"})"),  // not final
        result(QStringLiteral("end"), true, false, true),              // the answer to Finalize
        QStringLiteral(R"({"type":"Results","from_finalize":true})"),  // an answer without words
    };
    for (const QString& m : messages) server.sendText(m);
    server.sendBinary(QByteArray("\xff\xfe\xfd", 3));  // not UTF-8: skipped
    server.sendBinary(result(QStringLiteral("binary"), true).toUtf8());

    const QList<StreamingTranscriptionEvent> events = readEvents(provider->transcriptionEvents(), 10);
    struct Expected {
        Kind kind;
        QString text;
        bool answersCommit = false;  // committed only
    } expected[] = {
        {Kind::sessionStarted, {}},
        {Kind::partial, QStringLiteral("hel")},
        {Kind::committed, QStringLiteral("hello")},
        {Kind::partial, QStringLiteral("hello wor")},
        {Kind::error, QStringLiteral("Streaming server error: quota exceeded")},
        {Kind::committed, QString()},
        {Kind::committed, QStringLiteral("world")},
        {Kind::partial, QStringLiteral("hello world again")},
        {Kind::committed, QStringLiteral("end"), true},
        {Kind::committed, QString(), true},
    };
    ASSERT_EQ(events.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].kind == Kind::error ? events[i].errorDescription() : events[i].text, expected[i].text) << i;
        if (events[i].kind == Kind::committed) {
            EXPECT_EQ(events[i].answersCommit, expected[i].answersCommit) << i;
        }
    }
    const QList<StreamingTranscriptionEvent> last = readEvents(provider->transcriptionEvents(), 1);
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].text, QStringLiteral("binary"));
    EXPECT_EQ(provider->accumulatedFinalText(), QStringLiteral("hello world end binary"));
    EXPECT_TRUE(logged(QStringLiteral("Failed to parse JSON message")));
    EXPECT_TRUE(logged(QStringLiteral("Deepgram error: quota exceeded")));

    await(provider->sendAudioChunk(QByteArray("\x01\x00\xff\x7f", 4)));
    await(provider->commit());
    await(provider->disconnect());
    ASSERT_TRUE(server.waitForClientGone());
    EXPECT_EQ(server.clientCloseCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_TRUE(server.clientCloseReason().isEmpty());
    ASSERT_EQ(server.frames().size(), 3);
    EXPECT_EQ(server.binaryMessages(), QList<QByteArray>{QByteArray("\x01\x00\xff\x7f", 4)});
    EXPECT_EQ(server.textMessages(),
              (QStringList{QStringLiteral(R"({"type":"Finalize"})"), QStringLiteral(R"({"type":"CloseStream"})")}));
    EXPECT_FALSE(await(provider->transcriptionEvents()->next()).has_value());
    EXPECT_TRUE(provider->accumulatedFinalText().isEmpty());
    EXPECT_EQ(errorCase([&] { await(provider->sendAudioChunk(QByteArray(2, '\0'))); }),
              StreamingTranscriptionError::Case::notConnected);
    await(provider->disconnect());  // a second time: nothing sent, nothing fails
    EXPECT_EQ(server.frames().size(), 3);
}

TEST_F(StreamingTest, LostConnectionIsOneErrorEventAndKeepaliveRuns) {
    auto provider = connected();
    ASSERT_TRUE(server.waitForConnection());
    ASSERT_TRUE(server.waitForTextMessages(1, 8000));  // the first KeepAlive, about 5 s in
    EXPECT_EQ(server.textMessages().first(), QStringLiteral(R"({"type":"KeepAlive"})"));
    server.closeClient(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("bye"));
    const QList<StreamingTranscriptionEvent> events = readEvents(provider->transcriptionEvents(), 2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].kind, Kind::error);
    EXPECT_EQ(events[1].error->domain(), WebSocketTransportError::domainName);
    EXPECT_TRUE(logged(QStringLiteral("WebSocket receive error: ")));
    EXPECT_THROW(await(provider->commit()), WebSocketTransportError);
    await(provider->disconnect());
    EXPECT_FALSE(await(provider->transcriptionEvents()->next()).has_value());
}
