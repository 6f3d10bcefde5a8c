// The streaming service's own rules with a scripted provider, and whole dictations
// through the streaming session against the loopback Deepgram server.
#include "dictation/transcription_session.h"
#include "streaming/deepgram_streaming_provider.h"
#include "streaming/streaming_transcription_service.h"
#include "streaming_fixture.h"

#include <thread>

using namespace quillsong;
using namespace quillsong::test;
using Service = quillsong::streaming::StreamingTranscriptionService;
using State = Service::StreamingState;
using Event = StreamingTranscriptionEvent;

namespace {

// A provider that does what the test says; its connect can be held open.
struct ScriptedProvider final : StreamingTranscriptionProvider {
    StreamingEventStream events = AsyncStream<Event>::create();
    std::shared_ptr<AsyncStream<bool>> connectGate;  // connect waits for one value when set
    QByteArray failingChunk;
    bool failCommit = false;
    std::function<void()> onCommit;
    QList<QByteArray> sent;
    int disconnects = 0;

    QCoro::Task<void> connect(TranscriptionModel, std::optional<QString>) override {
        events->yield(Event::sessionStarted());
        if (connectGate) {
            auto gate = connectGate->next();
            co_await std::move(gate);
        }
    }
    QCoro::Task<void> sendAudioChunk(AudioChunk chunk) override {
        if (chunk == failingChunk) throw StreamingTranscriptionError::serverError(QStringLiteral("bad chunk"));
        sent.append(chunk);
        co_return;
    }
    QCoro::Task<void> commit() override {
        if (failCommit) throw StreamingTranscriptionError::serverError(QStringLiteral("no commit"));
        if (onCommit) onCommit();
        co_return;
    }
    QCoro::Task<void> disconnect() override {
        ++disconnects;
        events->finish();
        co_return;
    }
    StreamingEventStream transcriptionEvents() const override { return events; }
};

struct Scripted {
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    QStringList partials;
    std::shared_ptr<Service> service;
    explicit Scripted(int timeoutMs = Service::kFinalTranscriptTimeoutMs) {
        service = Service::create(
            nullptr, [this](const QString& text) { partials.append(text); },
            [p = provider](const TranscriptionModel&) { return p; });
        service->setFinalTranscriptTimeout(timeoutMs);
    }
};

int logCount(const QString& text) {
    int n = 0;
    for (const LogEntry& entry : LogSink::readRecentRuns(1)) n += entry.message.contains(text) ? 1 : 0;
    return n;
}

StreamingTranscriptionError::Case failureOf(QCoro::Task<QString>&& task) {
    try {
        await(std::move(task));
    } catch (const StreamingTranscriptionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "finishStreaming did not fail";
    return StreamingTranscriptionError::Case::connectionFailed;
}

// The batch engine the session falls back to.
struct BatchStub final : TranscriptionService {
    int calls = 0;
    QCoro::Task<QString> transcribe(QString, TranscriptionModel, CancellationToken) override {
        ++calls;
        co_return QStringLiteral("batch text");
    }
};

class StreamingService : public ::testing::Test {
protected:
    void SetUp() override { LogSink::install(); }
    void TearDown() override { QTest::qWait(50); }  // cancelled loops end
};

}  // namespace

TEST_F(StreamingService, SendsEveryChunkInOrderAndJoinsTrimmedSegments) {
    Scripted s;
    s.provider->connectGate = AsyncStream<bool>::create();
    s.provider->failingChunk = "c2";
    s.service->enqueueAudioChunk("c1");
    s.service->enqueueAudioChunk("c2");
    QCoro::Task<void> starting = s.service->startStreaming(deepgramModel());
    EXPECT_EQ(s.service->state(), State::connecting);
    s.service->enqueueAudioChunk("c3");
    EXPECT_EQ(failureOf(s.service->finishStreaming()), StreamingTranscriptionError::Case::notConnected);

    s.provider->connectGate->yield(true);
    await(std::move(starting));
    EXPECT_EQ(s.service->state(), State::streaming);
    s.service->enqueueAudioChunk("c4");
    s.provider->events->yield(Event::partial(QStringLiteral("hel")));
    s.provider->events->yield(Event::committed(QStringLiteral("  hello ")));
    s.provider->events->yield(Event::failure(StreamingTranscriptionError::serverError(QStringLiteral("hiccup"))));
    QTest::qWait(20);
    s.provider->onCommit = [&] {
        s.provider->events->yield(Event::partial(QStringLiteral("late")));
        s.provider->events->yield(Event::committed(QStringLiteral("\n  world\n")));
    };

    EXPECT_EQ(await(s.service->finishStreaming()), QStringLiteral("hello world"));
    EXPECT_EQ(s.provider->sent, (QList<QByteArray>{"c1", "c3", "c4"}));
    EXPECT_EQ(s.partials, QStringList{QStringLiteral("hel")});
    EXPECT_EQ(logCount(QStringLiteral("Failed to send audio chunk: Streaming server error: bad chunk")), 1);
    EXPECT_EQ(logCount(QStringLiteral("Streaming event error: Streaming server error: hiccup")), 1);
    EXPECT_EQ(s.service->state(), State::idle);
    EXPECT_FALSE(s.service->hasProvider());
    EXPECT_TRUE(s.service->committedSegments().isEmpty());
    EXPECT_EQ(s.provider->disconnects, 1);
}

TEST_F(StreamingService, ChunksFromAnotherThreadArriveCompleteAndInOrder) {
    Scripted s;
    await(s.service->startStreaming(deepgramModel()));
    QList<QByteArray> expected;
    for (int i = 0; i < 500; ++i) expected.append(QByteArray::number(i));
    std::thread capture([&] {
        for (const QByteArray& chunk : std::as_const(expected)) s.service->enqueueAudioChunk(chunk);
    });
    QTest::qWait(5);  // part of it arrives while the send task runs
    capture.join();
    s.provider->onCommit = [&] { s.provider->events->yield(Event::committed(QStringLiteral("done"))); };
    EXPECT_EQ(await(s.service->finishStreaming()), QStringLiteral("done"));
    EXPECT_EQ(s.provider->sent, expected);
}

TEST_F(StreamingService, TheWaitForTheFinalTextEndsAtTheFirstCommitOrTheTimeout) {
    const QString noTranscript = QStringLiteral("No transcript received from streaming");
    struct Row {
        const char* name;
        int timeoutMs;
        QString before;                // committed while streaming
        std::optional<QString> reply;  // committed in answer to the commit
        QString expected;
        int noTranscriptLogs;
    } rows[] = {
        // Only white space: no segment, but the wait ends at once (no 60 s time-out).
        {"blank reply", 60000, {}, QStringLiteral(" \n "), {}, 0},
        {"no reply, earlier text", 200, QStringLiteral("kept"), std::nullopt, QStringLiteral("kept"), 0},
        {"no reply at all", 200, {}, std::nullopt, {}, 1},
    };
    for (const Row& row : rows) {
        Scripted s(row.timeoutMs);
        await(s.service->startStreaming(deepgramModel()));
        if (!row.before.isEmpty()) s.provider->events->yield(Event::committed(row.before));
        if (row.reply) s.provider->onCommit = [&] { s.provider->events->yield(Event::committed(*row.reply)); };
        const int logsBefore = logCount(noTranscript);
        EXPECT_EQ(await(s.service->finishStreaming()), row.expected) << row.name;
        EXPECT_EQ(logCount(noTranscript) - logsBefore, row.noTranscriptLogs) << row.name;
    }
}

TEST_F(StreamingService, CancelFailedCommitAndUnknownProvider) {
    {  // Cancelled while connecting: the provider is closed, nothing runs afterwards.
        Scripted s;
        s.provider->connectGate = AsyncStream<bool>::create();
        QCoro::Task<void> starting = s.service->startStreaming(deepgramModel());
        s.service->cancelStreaming();
        s.provider->connectGate->yield(true);
        await(std::move(starting));
        EXPECT_EQ(s.service->state(), State::cancelled);
        EXPECT_GE(s.provider->disconnects, 1);
        s.service->enqueueAudioChunk("after");
        QTest::qWait(20);
        EXPECT_TRUE(s.provider->sent.isEmpty());
        EXPECT_EQ(failureOf(s.service->finishStreaming()), StreamingTranscriptionError::Case::notConnected);
    }
    {  // A commit that cannot be sent fails the finish and closes the provider.
        Scripted s;
        s.provider->failCommit = true;
        await(s.service->startStreaming(deepgramModel()));
        EXPECT_EQ(failureOf(s.service->finishStreaming()), StreamingTranscriptionError::Case::serverError);
        EXPECT_EQ(s.service->state(), State::idle);
        EXPECT_EQ(s.provider->disconnects, 1);
        EXPECT_EQ(logCount(QStringLiteral("Failed to send commit: Streaming server error: no commit")), 1);
    }
    {  // No provider streams OpenAI models.
        auto service = Service::create(nullptr);
        CloudModel openAI;
        openAI.name = QStringLiteral("whisper-1");
        try {
            await(service->startStreaming(openAI));
            ADD_FAILURE() << "started";
        } catch (const StreamingTranscriptionError& error) {
            EXPECT_EQ(error.errorDescription(),
                      QStringLiteral("Streaming connection failed: Unsupported streaming provider: OpenAI"));
        }
    }
}

// Whole dictations through the session, against the loopback Deepgram server.
class StreamingDictation : public StreamingTest {
protected:
    // A session as the registry makes it, with the service's final wait shortened.
    std::shared_ptr<StreamingTranscriptionSession> makeSession(int finalWaitMs = 300) {
        service = Service::create(nullptr, [this](const QString& text) { partials.append(text); });
        service->setFinalTranscriptTimeout(finalWaitMs);
        return std::make_shared<StreamingTranscriptionSession>(service, batch, std::nullopt);
    }
    std::shared_ptr<Service> service;
    BatchStub batch;
    QStringList partials;
};

TEST_F(StreamingDictation, StreamsTheAudioAndReturnsTheCommittedText) {
    server.onFrame = [this](const WebSocketFrame& frame) {
        if (!frame.binary && frame.data == R"({"type":"Finalize"})")
            server.sendText(result(QStringLiteral(" world "), true));
    };
    auto session = makeSession(30000);
    std::optional<AudioChunkHandler> handler = await(session->prepare(deepgramModel()));
    ASSERT_TRUE(handler);
    const QList<QByteArray> chunks{QByteArray("\x00\x01\x02\x03", 4), QByteArray(640, '\x7f'),
                                   QByteArray("\xff\xfe", 2)};
    (*handler)(chunks[0]);  // before the socket is open
    ASSERT_TRUE(server.waitForConnection());
    (*handler)(chunks[1]);
    (*handler)(chunks[2]);
    ASSERT_TRUE(server.waitForBinaryMessages(3));
    EXPECT_EQ(server.binaryMessages(), chunks);
    server.sendText(result(QStringLiteral("hel"), false));
    server.sendText(result(QStringLiteral("hello"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->committedSegments().size() == 1; }));

    EXPECT_EQ(await(session->transcribe(QStringLiteral("unused.wav"))), QStringLiteral("hello world"));
    EXPECT_EQ(batch.calls, 0);
    EXPECT_EQ(partials, QStringList{QStringLiteral("hel")});
    ASSERT_TRUE(server.waitForClientGone());
    EXPECT_EQ(server.clientCloseCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_EQ(server.textMessages(),
              (QStringList{QStringLiteral(R"({"type":"Finalize"})"), QStringLiteral(R"({"type":"CloseStream"})")}));
}

TEST_F(StreamingDictation, FailuresFallBackToBatchAndServerErrorsDoNot) {
    struct Row {
        const char* name;
        std::function<void()> beforeStart;
        std::function<void(LoopbackWebSocketServer&)> midStream;
        QString expected;
        QString logLine;
    } rows[] = {
        {"no key",
         [] { qunsetenv("DEEPGRAM_API_KEY"); },
         {},
         QStringLiteral("batch text"),
         QStringLiteral("Failed to start streaming, will fall back to batch: "
                        "API key not configured for streaming transcription")},
        {"nothing listening",
         [] {
             quint16 port;
             {
                 LoopbackWebSocketServer gone;
                 port = gone.port();
             }
             UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram),
                                          QStringLiteral("ws://127.0.0.1:%1").arg(port));
         },
         {},
         QStringLiteral("batch text"),
         QStringLiteral("Failed to send commit: ")},
        {"server closes mid-stream",
         {},
         [](LoopbackWebSocketServer& ws) {
             ws.sendText(result(QStringLiteral("kept"), true));
             ws.closeClient(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("going away"));
             ASSERT_TRUE(ws.waitForClientGone());
         },
         QStringLiteral("batch text"),
         QStringLiteral("WebSocket receive error: ")},
        {"server error mid-stream",
         {},
         [](LoopbackWebSocketServer& ws) {
             ws.sendText(result(QStringLiteral("kept"), true));
             ws.sendText(QStringLiteral(R"({"error":"rate limited"})"));
         },
         QStringLiteral("kept"),
         QStringLiteral("Streaming event error: Streaming server error: rate limited")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("DEEPGRAM_API_KEY", kDeepgramKey);
        UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram),
                                     server.url(QString()).toString());
        if (row.beforeStart) row.beforeStart();
        batch.calls = 0;
        const int connectionsBefore = server.connectionCount();
        const int logsBefore = logCount(row.logLine);
        auto session = makeSession();
        std::optional<AudioChunkHandler> handler = await(session->prepare(deepgramModel()));
        ASSERT_TRUE(handler);
        (*handler)(QByteArray(320, '\x01'));
        QTest::qWait(100);
        if (row.midStream) {
            ASSERT_EQ(server.connectionCount(), connectionsBefore + 1);
            ASSERT_TRUE(server.waitForBinaryMessages(server.binaryMessages().size()));
            row.midStream(server);
            QTest::qWait(100);
        }
        EXPECT_EQ(await(session->transcribe(QStringLiteral("take.wav"))), row.expected);
        EXPECT_EQ(batch.calls, row.expected == QStringLiteral("batch text") ? 1 : 0);
        EXPECT_GT(logCount(row.logLine), logsBefore) << row.logLine.toStdString();
        session->cancel();
        QTest::qWait(50);
    }
}
