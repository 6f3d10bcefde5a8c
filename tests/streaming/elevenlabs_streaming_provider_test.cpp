// The ElevenLabs real-time provider against a loopback server speaking its protocol.
#include "streaming/elevenlabs_streaming_provider.h"
#include "ws_provider_fixture.h"
#include "support/raw_http_server.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QUrlQuery>

using namespace quillsong;
using namespace quillsong::test;

namespace {

const TranscriptionModel kElevenLabsModel = cloudModel(ModelProvider::elevenLabs, QStringLiteral("any-model-name"));
const QString kSessionStarted = QStringLiteral(R"({"message_type":"session_started","session_id":"s1"})");

class ElevenLabsStreaming : public WebSocketProviderTest {};

}  // namespace

TEST_F(ElevenLabsStreaming, StreamsAudioAndReportsTranscripts) {
    auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
    const StreamingEventStream events = provider->transcriptionEvents();
    ASSERT_EQ(connectWith(*provider, kElevenLabsModel, QStringLiteral("de"), kSessionStarted), QString());

    const QNetworkRequest opening = server.handshakes().last();
    EXPECT_EQ(opening.url().path(), "/v1/speech-to-text/realtime");
    EXPECT_EQ(opening.url().query(QUrl::FullyEncoded),
              "model_id=scribe_v2_realtime&audio_format=pcm_16000&commit_strategy=manual&language_code=de");
    EXPECT_EQ(opening.rawHeader("xi-api-key"), "xi-test-key-0815");
    EXPECT_EQ(takeEvents(events, 1), QStringList{"sessionStarted"});

    ASSERT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('a'))), QString());
    ASSERT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('b'))), QString());
    ASSERT_TRUE(server.waitForTextMessages(2));
    for (int i = 0; i < 2; ++i) {
        const QJsonObject chunk = jsonObject(server.textMessages()[i]);
        EXPECT_EQ(chunk.size(), 4);
        EXPECT_EQ(chunk["message_type"].toString(), "input_audio_chunk");
        EXPECT_EQ(QByteArray::fromBase64(chunk["audio_base_64"].toString().toLatin1()), pcmChunk(i ? 'b' : 'a'));
        EXPECT_EQ(chunk["commit"], QJsonValue(false));
        EXPECT_TRUE(chunk["sample_rate"].isDouble());
        EXPECT_EQ(chunk["sample_rate"].toInt(), 16000);
    }

    server.sendText(R"({"message_type":"partial_transcript","text":" Hallo"})");
    server.sendText(R"({"message_type":"committed_transcript","text":" Hallo Welt. "})");
    server.sendText(R"({"message_type":"rate_limited"})");
    server.sendBinary(R"({"message_type":"partial_transcript","text":"wie"})");
    EXPECT_EQ(takeEvents(events, 4),
              (QStringList{"partial: Hallo", "committed: Hallo Welt. ",
                           "error:StreamingTranscriptionError:Streaming server error: rate_limited", "partial:wie"}));

    ASSERT_EQ(failureOf(provider->commit()), QString());
    ASSERT_TRUE(server.waitForTextMessages(3));
    const QJsonObject commit = jsonObject(server.textMessages()[2]);
    EXPECT_EQ(commit["message_type"].toString(), "input_audio_chunk");
    EXPECT_EQ(commit["audio_base_64"], QJsonValue(QString()));
    EXPECT_EQ(commit["commit"], QJsonValue(true));
    EXPECT_EQ(commit["sample_rate"].toInt(), 16000);
    server.sendText(R"({"message_type":"committed_transcript_with_timestamps","text":"wie geht's","words":[]})");
    EXPECT_EQ(takeEvents(events, 1), QStringList{"committed:wie geht's"});

    await(provider->disconnect());
    expectNormalClose();
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamEnded(events); }, kEventWaitMs));
    EXPECT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('c'))), kNotConnected);
    EXPECT_EQ(failureOf(provider->commit()), kNotConnected);
    await(provider->disconnect());  // a second one is harmless
}

TEST_F(ElevenLabsStreaming, LanguageOnlyWhenChosenAndNoEventForOtherOpenings) {
    const struct {
        std::optional<QString> language;
        QString first;
    } cases[] = {
        {QStringLiteral("auto"), QStringLiteral(R"({"message_type":"config","x":1})")},
        {QString(), QStringLiteral("not json")},
        {std::nullopt, QStringLiteral(R"({"message_type":7})")},
    };
    for (const auto& c : cases) {
        auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
        ASSERT_EQ(connectWith(*provider, kElevenLabsModel, c.language, c.first), QString()) << c.first;
        EXPECT_EQ(server.handshakes().last().url().query(),
                  "model_id=scribe_v2_realtime&audio_format=pcm_16000&commit_strategy=manual");
        server.sendText(R"({"message_type":"partial_transcript","text":"x"})");
        EXPECT_EQ(takeEvents(provider->transcriptionEvents(), 1), QStringList{"partial:x"}) << c.first;
        await(provider->disconnect());
        expectNormalClose();
    }
}

TEST_F(ElevenLabsStreaming, ConnectFailures) {
    {  // the server turns the session down
        auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
        EXPECT_EQ(
            connectWith(*provider, kElevenLabsModel, std::nullopt, QStringLiteral(R"({"message_type":"auth_error"})")),
            "StreamingTranscriptionError:Streaming server error: Unknown error");
        EXPECT_EQ(connectWith(*std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices()), kElevenLabsModel,
                              std::nullopt, QStringLiteral(R"({"message_type":"error","message":"Invalid model"})")),
                  "StreamingTranscriptionError:Streaming server error: Invalid model");
        EXPECT_EQ(
            connectWith(*std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices()), kElevenLabsModel,
                        std::nullopt, QStringLiteral(R"({"message_type":"error","error":"Invalid language_code"})")),
            "StreamingTranscriptionError:Streaming server error: Invalid language_code");
        // Error types of their own are told too, with the server's words or the type.
        EXPECT_EQ(
            connectWith(*std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices()), kElevenLabsModel,
                        std::nullopt, QStringLiteral(R"({"message_type":"quota_exceeded","error":"Quota used up"})")),
            "StreamingTranscriptionError:Streaming server error: Quota used up");
        EXPECT_EQ(connectWith(*std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices()), kElevenLabsModel,
                              std::nullopt, QStringLiteral(R"({"message_type":"rate_limited"})")),
                  "StreamingTranscriptionError:Streaming server error: rate_limited");
        EXPECT_EQ(provider->transcriptionEvents()->pending(), 0u);
        await(provider->disconnect());
    }
    {  // the server accepts the socket and then says nothing: connect gives up
        auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
        EXPECT_EQ(connectToSilentServer(*provider, kElevenLabsModel, 300),
                  "WebSocketTransportError:The server sent no answer within 0.3 s of opening the connection");
        EXPECT_EQ(provider->transcriptionEvents()->pending(), 0u);
        await(provider->disconnect());
        expectNormalClose();
    }
    {  // an HTTP server that is no WebSocket server, and a peer that is no HTTP server:
        // the refusal is told as one, not as a close of an open socket
        test::RawHttpServer plain;
        for (const QByteArray& answer :
             {QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"), QByteArray("SSH-2.0-OpenSSH_9.2\r\n")}) {
            SCOPED_TRACE(answer.toStdString());
            plain.handle("GET", ".*", [answer](const test::RawRequest&, test::RawResponse& res) { res.raw = answer; });
            setBaseURL(ModelProvider::elevenLabs,
                       QString(plain.baseUrl()).replace(QStringLiteral("http:"), QStringLiteral("ws:")));
            auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
            const QString failure = connectWith(*provider, kElevenLabsModel, std::nullopt, std::nullopt);
            EXPECT_TRUE(failure.startsWith("WebSocketTransportError:")) << failure.toStdString();
            EXPECT_FALSE(failure.contains("closed by the server")) << failure.toStdString();
            await(provider->disconnect());
        }
    }
    {  // nothing listens
        setBaseURL(ModelProvider::elevenLabs, refusingBase());
        auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
        EXPECT_TRUE(connectWith(*provider, kElevenLabsModel, std::nullopt, std::nullopt)
                        .startsWith("WebSocketTransportError:"));
        await(provider->disconnect());
    }
    {  // not a WebSocket URL
        setBaseURL(ModelProvider::elevenLabs, QStringLiteral("https://api.example.com"));
        auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
        EXPECT_EQ(connectWith(*provider, kElevenLabsModel, std::nullopt, std::nullopt), kInvalidURL);
    }
    {  // no key: nothing is opened
        const int before = server.connectionCount();
        qunsetenv("ELEVENLABS_API_KEY");
        setBaseURL(ModelProvider::elevenLabs, server.url(QString()).toString());
        auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
        EXPECT_EQ(connectWith(*provider, kElevenLabsModel, std::nullopt, std::nullopt), kMissingKey);
        EXPECT_EQ(provider->transcriptionEvents()->pending(), 0u);
        QTest::qWait(100);
        EXPECT_EQ(server.connectionCount(), before);
    }
}

TEST_F(ElevenLabsStreaming, LostConnectionBecomesErrorEventAndEndsReceiving) {
    auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
    ASSERT_EQ(connectWith(*provider, kElevenLabsModel, std::nullopt, kSessionStarted), QString());
    const StreamingEventStream events = provider->transcriptionEvents();
    EXPECT_EQ(takeEvents(events, 1), QStringList{"sessionStarted"});
    server.abortClient();
    const QStringList failure = takeEvents(events, 1);
    ASSERT_EQ(failure.size(), 1);
    EXPECT_TRUE(failure[0].startsWith("error:WebSocketTransportError:")) << failure[0];
    EXPECT_TRUE(failureOf(provider->sendAudioChunk(pcmChunk('a'))).startsWith("WebSocketTransportError:"));
    await(provider->disconnect());
    EXPECT_TRUE(streamEnded(events));
}

TEST_F(ElevenLabsStreaming, DisconnectWhileConnectingLeavesItClosed) {
    auto provider = std::make_shared<ElevenLabsStreamingProvider>(testStreamingServices());
    auto connecting = provider->connect(kElevenLabsModel, std::nullopt);
    ASSERT_TRUE(server.waitForConnection());
    QTest::qWait(100);  // the handshake is through; the server has not greeted yet
    await(provider->disconnect());
    EXPECT_TRUE(failureOf(std::move(connecting)).startsWith("WebSocketTransportError:"));
    expectNormalClose();
    await(provider->disconnect());
    EXPECT_TRUE(streamEnded(provider->transcriptionEvents()));
    EXPECT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('a'))), kNotConnected);
}

TEST(ElevenLabsStreamingMessages, DecodesServerMessages) {
    const Log log("ElevenLabsStreaming");
    const DecodingCase cases[] = {
        {R"({"message_type":"partial_transcript","text":"  hel "})", wire::partial("  hel ")},
        {R"({"message_type":"committed_transcript","text":"Hello."})", wire::committed("Hello.")},
        {R"({"message_type":"committed_transcript_with_timestamps","text":""})", wire::committed("")},
        {R"({"message_type":"committed_transcript"})", std::nullopt},
        {R"({"message_type":"partial_transcript","text":5})", std::nullopt},
        {R"({"message_type":"quota_exceeded","message":"Out of credits"})", wire::serverError("Out of credits")},
        {R"({"message_type":"session_time_limit_exceeded"})", wire::serverError("session_time_limit_exceeded")},
        {R"({"message_type":"input_error","message":7})", wire::serverError("input_error")},
        {R"({"message_type":"chunk_size_exceeded"})", wire::serverError("chunk_size_exceeded")},
        {R"({"message_type":"transcriber_error","message":"boom"})", wire::serverError("boom")},
        {R"({"message_type":"resource_exhausted"})", wire::serverError("resource_exhausted")},
        {R"({"message_type":"auth_error","message":"bad key"})", wire::serverError("bad key")},
        // The server's words are in `error`; each of these would otherwise cost the
        // whole wait for the final text.
        {R"({"message_type":"insufficient_audio_activity","error":"No speech in the audio."})",
         wire::serverError("No speech in the audio.")},
        {R"({"message_type":"commit_throttled","error":"Commit too soon."})", wire::serverError("Commit too soon.")},
        {R"({"message_type":"unaccepted_terms","error":"Accept the terms."})", wire::serverError("Accept the terms.")},
        {R"({"message_type":"unaccepted_terms_error"})", wire::serverError("unaccepted_terms_error")},
        {R"({"message_type":"invalid_request","error":"Bad sample rate."})", wire::serverError("Bad sample rate.")},
        {R"({"message_type":"queue_overflow","error":"Too much audio."})", wire::serverError("Too much audio.")},
        {R"({"message_type":"session_started"})", std::nullopt},
        {R"({"message_type":"something_new","text":"x"})", std::nullopt},
        {R"({"text":"x"})", std::nullopt},
        {R"(["partial_transcript"])", std::nullopt},
        {"{broken", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto decoded = elevenlabs::decode(QString::fromUtf8(c.message), log);
        EXPECT_EQ(decoded, c.expected) << c.message;
    }
}
