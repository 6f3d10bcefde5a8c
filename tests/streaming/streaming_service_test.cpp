// The streaming service's own rules with a scripted provider, and whole dictations
// through the streaming session against the loopback Deepgram server.
#include "dictation/transcription_session.h"
#include "streaming/deepgram_streaming_provider.h"
#include "streaming/streaming_transcription_service.h"
#include "streaming_fixture.h"
#include "support/loopback_http.h"
#include "support/test_services.h"
#include "support/threaded_ws_server.h"
#include "support/waits.h"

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
            testStreamingServices(), [this](const QString& text) { partials.append(text); },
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
    QStringList paths;
    QCoro::Task<QString> transcribe(QString path, TranscriptionModel, CancellationToken) override {
        ++calls;
        paths.append(path);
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
    QTest::qWait(20);
    s.provider->onCommit = [&] {
        s.provider->events->yield(Event::partial(QStringLiteral("late")));
        s.provider->events->yield(Event::committed(QStringLiteral("\n  world\n")));
    };

    EXPECT_EQ(await(s.service->finishStreaming()), QStringLiteral("hello world"));
    EXPECT_EQ(s.provider->sent, (QList<QByteArray>{"c1", "c2", "c3", "c4"}));
    EXPECT_EQ(s.partials, QStringList{QStringLiteral("hel")});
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

TEST_F(StreamingService, TheWaitForTheFinalTextEndsAtTheAnswerToTheCommitOrTheTimeout) {
    const QString noTranscript = QStringLiteral("No transcript received from streaming");
    struct Row {
        const char* name;
        int timeoutMs;
        QString before;                   // committed while streaming
        std::optional<QString> reply;     // committed in answer to the commit
        std::optional<QString> expected;  // none: the finish fails, so the file is transcribed
        bool ownSegmentFirst = false;
        int interimFrames = 0;  // sent in answer to the commit instead of a final result
    } rows[] = {
        // Only white space: no segment, but the wait ends at once (no 60 s time-out).
        {"blank reply", 60000, {}, QStringLiteral(" \n "), QString()},
        // No answer to the commit: the end of the recording may be missing.
        {"no reply, earlier text", 200, QStringLiteral("kept"), std::nullopt, std::nullopt},
        {"no reply at all", 200, {}, std::nullopt, std::nullopt},
        {"only interim text", 200, {}, std::nullopt, std::nullopt, false, 5000},
        // A segment the server finalised on its own just before the answer is kept,
        // and so is the answer after it (no 60 s time-out either).
        {"own segment, then the answer", 60000, {}, QStringLiteral("tail"), QStringLiteral("own tail"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted s(row.timeoutMs);
        await(s.service->startStreaming(deepgramModel()));
        if (!row.before.isEmpty()) s.provider->events->yield(Event::committed(row.before));
        s.provider->onCommit = [&] {
            for (int i = 0; i < row.interimFrames; ++i)
                s.provider->events->yield(Event::partial(QStringLiteral("interim %1").arg(i)));
            if (!row.reply) return;
            if (row.ownSegmentFirst) s.provider->events->yield(Event::committed(QStringLiteral("own"), false));
            s.provider->events->yield(Event::committed(*row.reply));
        };
        const int logsBefore = logCount(noTranscript);
        if (row.expected) {
            EXPECT_EQ(await(s.service->finishStreaming()), *row.expected);
        } else {
            EXPECT_EQ(failureOf(s.service->finishStreaming()), StreamingTranscriptionError::Case::connectionFailed);
            EXPECT_EQ(s.provider->disconnects, 1);
        }
        EXPECT_EQ(logCount(noTranscript) - logsBefore, row.expected ? 0 : 1);
    }
}

// A stream whose server reported an error, or that lost audio, has an incomplete
// text: the finish fails (so the session transcribes the file) and the provider closes.
TEST_F(StreamingService, AnErrorOrALostChunkFailsTheFinish) {
    const auto serverError = [](const char* message) {
        return Event::failure(StreamingTranscriptionError::serverError(QString::fromLatin1(message)));
    };
    struct Row {
        const char* name;
        std::function<void(Scripted&)> whileStreaming;
        std::function<void(Scripted&)> onCommit;
        StreamingTranscriptionError::Case expected;
        QString logLine;
        std::optional<QList<QByteArray>> sent;  // none: the chunks may go out before the error is read
    } rows[] = {
        {"error event while streaming",
         [&](Scripted& s) { s.provider->events->yield(serverError("hiccup")); },
         {},
         StreamingTranscriptionError::Case::serverError,
         QStringLiteral("Streaming event error: Streaming server error: hiccup"),
         std::nullopt},
        {"error event instead of the answer",
         {},
         [&](Scripted& s) { s.provider->events->yield(serverError("late")); },
         StreamingTranscriptionError::Case::serverError,
         QStringLiteral("Streaming event error: Streaming server error: late"),
         QList<QByteArray>{"c1", "c2"}},
        // Nothing after a lost chunk is sent, and it is logged once.
        {"a chunk that is not sent",
         [](Scripted& s) { s.provider->failingChunk = "c1"; },
         {},
         StreamingTranscriptionError::Case::serverError,
         QStringLiteral("Failed to send audio chunk: Streaming server error: bad chunk"),
         QList<QByteArray>{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scripted s(60000);                             // a failure must not wait for the time-out
        const int logsBefore = logCount(row.logLine);  // the row's line, once, whenever it comes
        if (row.whileStreaming) row.whileStreaming(s);
        await(s.service->startStreaming(deepgramModel()));
        s.service->enqueueAudioChunk("c1");
        s.service->enqueueAudioChunk("c2");
        s.provider->events->yield(Event::committed(QStringLiteral("partial text")));
        if (row.onCommit) s.provider->onCommit = [&] { row.onCommit(s); };
        else s.provider->onCommit = [&] { s.provider->events->yield(Event::committed(QStringLiteral("answer"))); };
        EXPECT_EQ(failureOf(s.service->finishStreaming()), row.expected);
        EXPECT_EQ(logCount(row.logLine) - logsBefore, 1);
        if (row.sent) {
            EXPECT_EQ(s.provider->sent, *row.sent);
        }
        EXPECT_EQ(s.service->state(), State::idle);
        EXPECT_EQ(s.provider->disconnects, 1);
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
        auto service = Service::create(testStreamingServices());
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
        service = Service::create(testStreamingServices(), [this](const QString& text) { partials.append(text); });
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
            server.sendText(result(QStringLiteral(" world "), true, false, true));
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

// A server that takes the audio and then gives no final result, keeping silent or
// sending only interim text: the recording is transcribed from its file.
class NoFinalResult : public StreamingDictation, public ::testing::WithParamInterface<int> {};

TEST_P(NoFinalResult, FallsBackToBatchOnTheSameRecording) {
    const int interimFrames = GetParam();
    server.onFrame = [this, interimFrames](const WebSocketFrame& frame) {
        if (frame.binary || frame.data != R"({"type":"Finalize"})") return;
        for (int i = 0; i < interimFrames; ++i) server.sendText(result(QStringLiteral("still talking"), false));
    };
    auto session = makeSession(300);
    std::optional<AudioChunkHandler> handler = await(session->prepare(deepgramModel()));
    ASSERT_TRUE(handler);
    ASSERT_TRUE(server.waitForConnection());
    (*handler)(QByteArray(640, '\x01'));
    ASSERT_TRUE(server.waitForBinaryMessages(1, 30000));
    server.sendText(result(QStringLiteral("early words"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->committedSegments().size() == 1; }));
    EXPECT_EQ(await(session->transcribe(QStringLiteral("take.wav"))), QStringLiteral("batch text"));
    EXPECT_EQ(batch.paths, QStringList{QStringLiteral("take.wav")});
    ASSERT_TRUE(server.waitForClientGone());
}

INSTANTIATE_TEST_SUITE_P(SilentOrInterimOnly, NoFinalResult, ::testing::Values(0, 2000));

// The audio goes from the capture thread to the server while the main thread is busy
// (a long paint, a large list): nothing on its way waits for the main event loop.
TEST_F(StreamingDictation, AudioReachesTheServerWhileTheMainThreadIsBusy) {
    ThreadedWebSocketServer deepgram;  // takes frames on its own thread
    UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram), deepgram.url().toString());
    auto session = makeSession(30000);
    std::optional<AudioChunkHandler> handler = await(session->prepare(deepgramModel()));
    ASSERT_TRUE(handler);
    const QList<QByteArray> chunks{QByteArray(640, '\x01'), QByteArray("\x00\xff\r\n", 4), QByteArray(320, '\x7f')};
    (*handler)(chunks[0]);  // held until the connection is up
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->state() == State::streaming; }, kEventWaitMs));
    // From here the main thread runs no event until the frames are in.
    std::thread capture([&] {
        (*handler)(chunks[1]);
        (*handler)(chunks[2]);
    });
    capture.join();
    ASSERT_TRUE(deepgram.waitForBinaryFrames(3, 30000));
    QList<QByteArray> received;
    for (const auto& frame : deepgram.binaryFrames()) received.append(frame.data);
    EXPECT_EQ(received, chunks);
    EXPECT_EQ(await(session->transcribe(QStringLiteral("unused.wav"))), QStringLiteral("done"));
    EXPECT_EQ(batch.calls, 0);
}

// A final the server made on its own just before its answer to Finalize: the answer
// (from_finalize) comes later still, and the text keeps both.
TEST_F(StreamingDictation, TheWaitEndsOnTheAnswerToFinalizeNotOnAnEarlierFinal) {
    bool answered = false;
    auto answer = [&] {
        if (std::exchange(answered, true)) return;
        server.sendText(result(QStringLiteral("tail."), true, true, true));
    };
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, answer);
    server.onFrame = [&](const WebSocketFrame& frame) {
        if (frame.binary) return;
        if (frame.data == R"({"type":"Finalize"})") {
            server.sendText(result(QStringLiteral("almost the"), true));
            later.start(200);
        } else if (frame.data == R"({"type":"CloseStream"})") {
            answer();  // too late for a client that stopped waiting at the first final
        }
    };
    auto session = makeSession(30000);
    std::optional<AudioChunkHandler> handler = await(session->prepare(deepgramModel()));
    ASSERT_TRUE(handler);
    (*handler)(QByteArray(640, '\x11'));
    ASSERT_TRUE(server.waitForBinaryMessages(1, 30000));
    server.sendText(result(QStringLiteral("This is"), true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service->committedSegments().size() == 1; }, kEventWaitMs));

    EXPECT_EQ(await(session->transcribe(QStringLiteral("unused.wav"))), QStringLiteral("This is almost the tail."));
    EXPECT_EQ(batch.calls, 0);
    server.onFrame = nullptr;  // it refers to this test's locals
}

// Whatever makes the streamed text incomplete or absent sends the recording to the
// batch engine: a start that fails (once, quietly), a lost connection, a server error.
TEST_F(StreamingDictation, FailuresFallBackToBatch) {
    LoopbackHttpServer refusing;  // answers the opening handshake as Deepgram does a bad key
    refusing.handle(
        QStringLiteral("GET"), QStringLiteral("/v1/listen"), [](const HttpRequestRecord&, httplib::Response& res) {
            res.status = 401;
            res.set_content(R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})", "application/json");
        });
    const auto setBase = [](const QString& base) {
        UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram), base);
    };
    struct Row {
        const char* name;
        std::function<void()> beforeStart;
        std::function<void(LoopbackWebSocketServer&)> midStream;  // none: the start fails
        QString logLine;
    } rows[] = {
        {"no key",
         [] { qunsetenv("DEEPGRAM_API_KEY"); },
         {},
         QStringLiteral("Failed to start streaming, will fall back to batch: "
                        "API key not configured for streaming transcription")},
        {"nothing listening",
         [&] {
             quint16 port;
             {
                 LoopbackWebSocketServer gone;
                 port = gone.port();
             }
             setBase(QStringLiteral("ws://127.0.0.1:%1").arg(port));
         },
         {},
         QStringLiteral("Failed to start streaming, will fall back to batch: ")},
        {"key rejected",
         [&] { setBase(QStringLiteral("ws://127.0.0.1:%1").arg(refusing.port())); },
         {},
         QStringLiteral(
             "Failed to start streaming, will fall back to batch: The provider refused the key (HTTP 401).")},
        {"server closes mid-stream",
         {},
         [](LoopbackWebSocketServer& ws) {
             ws.sendText(result(QStringLiteral("kept"), true));
             ws.closeClient(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("going away"));
         },
         QStringLiteral("WebSocket receive error: ")},
        {"server error mid-stream",
         {},
         [](LoopbackWebSocketServer& ws) {
             ws.sendText(result(QStringLiteral("kept"), true));
             ws.sendText(QStringLiteral(R"({"error":"rate limited"})"));
         },
         QStringLiteral("Streaming event error: Streaming server error: rate limited")},
        // One frame over the cap: refused from its header, never read into memory.
        {"a frame over the size cap",
         {},
         [](LoopbackWebSocketServer& ws) {
             ws.client()->setOutgoingFrameSize(8 * 1024 * 1024);
             ws.sendBinary(QByteArray(5 * 1024 * 1024, 'x'));
         },
         QStringLiteral("WebSocket receive error: The server sent a message larger than 4 MiB.")},
    };
    const QString started = QStringLiteral("Streaming session started");
    const QString sendFailed = QStringLiteral("Failed to send audio chunk");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("DEEPGRAM_API_KEY", kDeepgramKey);
        setBase(server.url(QString()).toString());
        if (row.beforeStart) row.beforeStart();
        batch.calls = 0;
        const int logsBefore = logCount(row.logLine);
        const int startedBefore = logCount(started);
        const int sendFailedBefore = logCount(sendFailed);
        const size_t refusedBefore = refusing.requestCount();
        auto session = makeSession(30000);
        std::optional<AudioChunkHandler> handler = await(session->prepare(deepgramModel()));
        ASSERT_TRUE(handler);
        (*handler)(QByteArray(320, '\x01'));
        if (row.midStream) {
            ASSERT_TRUE(server.waitForBinaryMessages(server.binaryMessages().size() + 1, 30000));
            row.midStream(server);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return logCount(row.logLine) > logsBefore; }, kEventWaitMs));
        if (!row.midStream) {
            EXPECT_TRUE(session->streamingFailed());
            EXPECT_EQ(logCount(started), startedBefore);
        }
        for (int i = 0; i < 5; ++i) (*handler)(QByteArray(320, '\x02'));  // still speaking
        EXPECT_EQ(await(session->transcribe(QStringLiteral("take.wav"))), QStringLiteral("batch text"));
        EXPECT_EQ(batch.calls, 1);
        EXPECT_EQ(logCount(sendFailed), sendFailedBefore);
        if (std::string(row.name) == "key rejected") {
            EXPECT_EQ(refusing.requestCount(), refusedBefore + 1);
        }
        session->cancel();
    }
}
