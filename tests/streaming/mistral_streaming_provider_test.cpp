// The Mistral real-time provider against a loopback server speaking its protocol.
#include "streaming/mistral_streaming_provider.h"
#include "streaming/streaming_transcription_service.h"
#include "ws_provider_fixture.h"
#include "support/test_services.h"
#include "support/waits.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {

const TranscriptionModel kMistralModel = cloudModel(ModelProvider::mistral, QStringLiteral("voxtral-mini-latest"));
const QString kSessionCreated = QStringLiteral(R"({"type":"session.created","session":{"id":"s1"}})");
const QString kSessionUpdate = QStringLiteral(
    R"({"session":{"audio_format":{"encoding":"pcm_s16le","sample_rate":16000}},"type":"session.update"})");

class MistralStreaming : public WebSocketProviderTest {};

}  // namespace

TEST_F(MistralStreaming, StreamsAudioAndReportsTranscripts) {
    auto provider = std::make_shared<MistralStreamingProvider>(testStreamingServices());
    const StreamingEventStream events = provider->transcriptionEvents();
    ASSERT_EQ(connectWith(*provider, kMistralModel, QStringLiteral("de"), kSessionCreated), QString());

    const QNetworkRequest opening = server.handshakes().last();
    EXPECT_EQ(opening.url().path(), "/v1/audio/transcriptions/realtime");
    EXPECT_EQ(opening.url().query(), "model=voxtral-mini-transcribe-realtime-2602");
    EXPECT_EQ(opening.rawHeader("Authorization"), "Bearer mis-test-key-0815");
    EXPECT_EQ(takeEvents(events, 1), QStringList{"sessionStarted"});
    // The language has no effect: the session update is all that is configured.
    ASSERT_TRUE(server.waitForTextMessages(1));
    EXPECT_EQ(jsonObject(server.textMessages()[0]), jsonObject(kSessionUpdate));

    ASSERT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('a'))), QString());
    ASSERT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('b'))), QString());
    ASSERT_TRUE(server.waitForTextMessages(3));
    for (int i = 0; i < 2; ++i) {
        const QJsonObject append = jsonObject(server.textMessages()[1 + i]);
        EXPECT_EQ(append.size(), 2);
        EXPECT_EQ(append["type"].toString(), "input_audio.append");
        EXPECT_EQ(append["audio"].toString(), QString::fromLatin1(pcmChunk(i ? 'b' : 'a').toBase64()));
    }

    server.sendText(R"({"type":"transcription.text.delta","text":"Hel"})");
    server.sendText(R"({"type":"transcription.language","language":"de"})");
    server.sendBinary(R"({"type":"transcription.text.delta","text":"lo"})");
    server.sendBinary(QByteArray("\xff\xfe{", 3));  // not UTF-8: dropped
    server.sendText(R"({"type":"transcription.done"})");
    server.sendText(R"({"type":"error","error":{"message":"Audio too fast"}})");
    server.sendText(R"({"type":"transcription.text.delta","text":" Welt"})");
    EXPECT_EQ(
        takeEvents(events, 5),
        (QStringList{"partial:Hel", "partial:Hello", "committed:Hello",
                     "error:StreamingTranscriptionError:Streaming server error: Audio too fast", "partial: Welt"}));

    ASSERT_EQ(failureOf(provider->commit()), QString());
    ASSERT_TRUE(server.waitForTextMessages(4));
    EXPECT_EQ(jsonObject(server.textMessages()[3]), jsonObject(R"({"type":"input_audio.end"})"));
    server.sendText(R"({"type":"transcription.done"})");
    server.sendText(R"({"type":"transcription.done"})");
    EXPECT_EQ(takeEvents(events, 2), (QStringList{"committed: Welt", "committed:"}));

    server.sendText(R"({"type":"transcription.text.delta","text":"left over"})");
    EXPECT_EQ(takeEvents(events, 1), QStringList{"partial:left over"});
    await(provider->disconnect());
    expectNormalClose();
    EXPECT_EQ(provider->accumulatedText(), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return streamEnded(events); }, kEventWaitMs));
    EXPECT_EQ(failureOf(provider->commit()), kNotConnected);
}

TEST_F(MistralStreaming, OpeningMessages) {
    {  // a server error as the first message fails connect
        auto provider = std::make_shared<MistralStreamingProvider>(testStreamingServices());
        EXPECT_EQ(connectWith(*provider, kMistralModel, std::nullopt,
                              QStringLiteral(R"({"type":"error","error":{"message":"Invalid API key"}})")),
                  "StreamingTranscriptionError:Streaming server error: Invalid API key");
        EXPECT_EQ(provider->transcriptionEvents()->pending(), 0u);
        await(provider->disconnect());
        expectNormalClose();
    }
    for (const QString& first : {QStringLiteral(R"({"type":"session.updated"})"), QStringLiteral("[1,2]")}) {
        // Another first message: connect goes on without sessionStarted.
        auto provider = std::make_shared<MistralStreamingProvider>(testStreamingServices());
        const int framesBefore = int(server.textMessages().size());
        ASSERT_EQ(connectWith(*provider, kMistralModel, std::nullopt, first), QString()) << first;
        ASSERT_TRUE(server.waitForTextMessages(framesBefore + 1));
        EXPECT_EQ(jsonObject(server.textMessages().last()), jsonObject(kSessionUpdate));
        server.sendText(kSessionCreated);  // after connect: an unhandled type
        server.sendText(R"({"type":"transcription.done"})");
        EXPECT_EQ(takeEvents(provider->transcriptionEvents(), 1), QStringList{"committed:"}) << first;
        await(provider->disconnect());
        expectNormalClose();
    }
    {  // the server accepts the socket and then says nothing: connect gives up
        auto provider = std::make_shared<MistralStreamingProvider>(testStreamingServices());
        EXPECT_EQ(connectToSilentServer(*provider, kMistralModel, 300),
                  "WebSocketTransportError:The server sent no answer within 0.3 s of opening the connection");
        EXPECT_EQ(provider->transcriptionEvents()->pending(), 0u);
        await(provider->disconnect());
        expectNormalClose();
    }
    {
        qunsetenv("MISTRAL_API_KEY");
        auto provider = std::make_shared<MistralStreamingProvider>(testStreamingServices());
        EXPECT_EQ(connectWith(*provider, kMistralModel, std::nullopt, std::nullopt), kMissingKey);
        EXPECT_EQ(failureOf(provider->sendAudioChunk(pcmChunk('a'))), kNotConnected);
    }
}

TEST_F(MistralStreaming, ServiceStreamsThroughTheBuiltInProvider) {
    // The server finishes the transcription when the audio ends.
    server.onFrame = [&](const WebSocketFrame& frame) {
        if (frame.binary || jsonObject(QString::fromUtf8(frame.data))["type"] != QLatin1String("input_audio.end"))
            return;
        server.sendText(R"({"type":"transcription.text.delta","text":"Guten"})");
        server.sendText(R"({"type":"transcription.text.delta","text":" Tag "})");
        server.sendText(R"({"type":"transcription.done"})");
    };
    auto service = streaming::StreamingTranscriptionService::create(testStreamingServices());
    auto starting = service->startStreaming(kMistralModel);
    service->enqueueAudioChunk(pcmChunk('a'));  // while the connection is still opening
    ASSERT_TRUE(server.waitForConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.client() != nullptr; }, kEventWaitMs));
    server.sendText(kSessionCreated);
    await(std::move(starting));
    service->enqueueAudioChunk(pcmChunk('b'));
    ASSERT_TRUE(server.waitForTextMessages(3));

    EXPECT_EQ(await(service->finishStreaming()), "Guten Tag");
    expectNormalClose();
    const QStringList sent = server.textMessages();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(jsonObject(sent[1])["audio"].toString(), QString::fromLatin1(pcmChunk('a').toBase64()));
    EXPECT_EQ(jsonObject(sent[2])["audio"].toString(), QString::fromLatin1(pcmChunk('b').toBase64()));
    EXPECT_EQ(jsonObject(sent[3])["type"].toString(), "input_audio.end");
}

TEST(MistralStreamingMessages, DecodesServerMessages) {
    const Log log("MistralStreaming");
    mistral::Decoder decoder;
    // Run in order: the running text carries over from one message to the next.
    const DecodingCase steps[] = {
        {R"({"type":"transcription.done"})", wire::committed("")},
        {R"({"type":"transcription.text.delta","text":"Hel"})", wire::partial("Hel")},
        {R"({"type":"transcription.text.delta"})", std::nullopt},
        {R"({"type":"transcription.segment","text":"ignored"})", std::nullopt},
        {R"({"type":"transcription.text.delta","text":"lo "})", wire::partial("Hello ")},
        {R"({"type":"transcription.done"})", wire::committed("Hello ")},
        {R"({"type":"transcription.text.delta","text":"again"})", wire::partial("again")},
        {R"({"type":"error","error":{"detail":"x"}})", wire::serverError("x")},
        {R"({"type":"error","error":"x"})", wire::serverError("x")},
        {R"({"type":"error","error":{"code":3},"message":"y"})", wire::serverError("y")},
        {R"({"type":"error","error":{"message":"m","detail":"d"}})", wire::serverError("m")},
        {R"({"type":"error"})", wire::serverError("Unknown error")},
        {R"({"type":"transcription.language","language":"fr"})", std::nullopt},
        {R"({"type":"session.created"})", std::nullopt},
        {R"({"type":"session.updated"})", std::nullopt},
        {R"({"type":1,"text":"x"})", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"transcription.done"})", wire::committed("again")},
    };
    for (const auto& step : steps) {
        const auto decoded = decoder.decode(QString::fromUtf8(step.message), log);
        EXPECT_EQ(decoded, step.expected) << step.message;
    }
    EXPECT_EQ(decoder.accumulatedText, QString());
}
