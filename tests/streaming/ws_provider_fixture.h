#pragma once
// Shared set-up of the ElevenLabs, Mistral and Soniox provider tests: a loopback
// WebSocket server standing in for every provider's host, test keys in the process
// environment, and helpers that read events and failures as short texts.
#include "streaming/streaming_wire.h"
#include "support/waits.h"
#include "streaming/websocket_streaming_provider.h"
#include "streaming_fixture.h"

#include <QTcpServer>

// Readable failure messages for the texts compared below.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace quillsong::wire {
inline void PrintTo(const Decoded& d, std::ostream* os) {
    static const char* const kinds[] = {"partial", "committed", "serverError"};
    *os << kinds[int(d.kind)] << ":\"" << d.text.toStdString() << '"';
}
}  // namespace quillsong::wire

namespace quillsong::test {

// One row of a decoding table: a server message and what it should give.
struct DecodingCase {
    const char* message;
    std::optional<wire::Decoded> expected;
};

// "partial:<text>", "committed:<text>", "error:<domain>:<description>", "sessionStarted".
inline QString describe(const StreamingTranscriptionEvent& event) {
    using Kind = StreamingTranscriptionEvent::Kind;
    switch (event.kind) {
    case Kind::partial: return QStringLiteral("partial:") + event.text;
    case Kind::committed: return QStringLiteral("committed:") + event.text;
    case Kind::error: return QStringLiteral("error:") + event.error->domain() + ":" + event.errorDescription();
    case Kind::sessionStarted: return QStringLiteral("sessionStarted");
    }
    return {};
}

// Reads `count` events (fewer when the stream ends first or 5 s pass), described.
inline QStringList takeEvents(const StreamingEventStream& events, int count) {
    QStringList out;
    for (const StreamingTranscriptionEvent& event : readEvents(events, count)) out << describe(event);
    return out;
}

// True when the stream has ended and holds nothing more.
inline bool streamEnded(const StreamingEventStream& events) { return events->isFinished() && events->pending() == 0; }

// "" when the task succeeded, else "<domain>:<description>".
inline QString failureOf(QCoro::Task<void>&& task) {
    try {
        await(std::move(task));
    } catch (const TranscriptionError& e) {
        return e.domain() + ":" + e.localizedDescription();
    }
    return {};
}

inline const QString kNotConnected =
    QStringLiteral("StreamingTranscriptionError:Not connected to streaming transcription service");
inline const QString kMissingKey =
    QStringLiteral("StreamingTranscriptionError:API key not configured for streaming transcription");
inline const QString kInvalidURL =
    QStringLiteral("StreamingTranscriptionError:Streaming connection failed: Invalid WebSocket URL");

inline QJsonObject jsonObject(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

inline TranscriptionModel cloudModel(ModelProvider provider, const QString& name) {
    CloudModel model;
    model.name = name;
    model.displayName = name;
    model.provider = provider;
    return TranscriptionModel(model);
}

// Bytes that no text handling would leave alone: NUL, CR LF, 0xFF, and an odd tail.
inline QByteArray pcmChunk(char seed) {
    QByteArray chunk("\x00\x01\r\n\xff\xfe", 6);
    chunk.append(QByteArray(250, seed));
    return chunk;
}

inline const QList<QByteArray> kProviderKeys{"xi-test-key-0815", "mis-test-key-0815", "snx-test-key-0815"};

class WebSocketProviderTest : public StreamingTest {
protected:
    void SetUp() override {
        StreamingTest::SetUp();
        for (ModelProvider p : {ModelProvider::elevenLabs, ModelProvider::mistral, ModelProvider::soniox})
            setBaseURL(p, server.url(QString()).toString());
        // Per test process, so tests running side by side cannot see each other's keys.
        qputenv("ELEVENLABS_API_KEY", kProviderKeys[0]);
        qputenv("MISTRAL_API_KEY", kProviderKeys[1]);
        qputenv("SONIOX_API_KEY", kProviderKeys[2]);
    }
    void TearDown() override {
        StreamingTest::TearDown();
        for (const QByteArray& key : kProviderKeys) EXPECT_FALSE(logged(QString::fromLatin1(key))) << key.constData();
    }

    static void setBaseURL(ModelProvider provider, const QString& base) {
        UserDefaults::standard().set(streaming::baseURLSettingKey(provider), base);
    }
    // A local port where nothing listens.
    static QString refusingBase() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("ws://127.0.0.1:%1").arg(port);
    }

    // Starts `connect`, lets the server answer the opening with `first` (when given)
    // and waits for the end of `connect`; "" on success, else the failure.
    QString connectWith(StreamingTranscriptionProvider& provider, const TranscriptionModel& model,
                        std::optional<QString> language, std::optional<QString> first) {
        const int before = server.connectionCount();
        auto connecting = provider.connect(model, std::move(language));
        if (first && QTest::qWaitFor([&] { return server.connectionCount() > before; }, 5000)) server.sendText(*first);
        return failureOf(std::move(connecting));
    }

    // Connects with a first-message time-out of `timeoutMs` to a server that accepts
    // the socket and then says nothing. The failure of connect; "still connecting"
    // when it has not ended after 30 s (the provider is then disconnected).
    QString connectToSilentServer(WebSocketStreamingProvider& provider, const TranscriptionModel& model,
                                  int timeoutMs) {
        provider.setFirstMessageTimeout(timeoutMs);
        bool done = false;
        QString failure;
        auto watching = [](QCoro::Task<void> task, bool* done, QString* failure) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (const TranscriptionError& e) {
                *failure = e.domain() + ":" + e.localizedDescription();
            }
            *done = true;
        }(provider.connect(model, std::nullopt), &done, &failure);
        if (QTest::qWaitFor([&] { return done; }, 30000)) return failure;
        await(provider.disconnect());
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, kEventWaitMs));
        return QStringLiteral("still connecting");
    }

    // The last client's close frame, once it is gone.
    void expectNormalClose() {
        ASSERT_TRUE(server.waitForClientGone());
        EXPECT_EQ(server.clientCloseCode(), QWebSocketProtocol::CloseCodeNormal);
        EXPECT_EQ(server.clientCloseReason(), QString());
    }
};

}  // namespace quillsong::test
