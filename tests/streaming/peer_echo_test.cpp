// Hostile streaming peers: one that echoes the key (as sent, JSON-escaped,
// percent-encoded) in its messages and its close reason, so the key must reach neither
// the log nor an event shown to the user; one that never answers the handshake.
#include "cloud/cloud_http.h"
#include "streaming/deepgram_streaming_provider.h"
#include "streaming/streaming_transcription_error.h"
#include "streaming/streaming_web_socket.h"
#include "streaming_fixture.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

using namespace quillsong;
using namespace quillsong::test;
using Kind = StreamingTranscriptionEvent::Kind;

namespace {

// A key with characters that JSON and URLs escape.
const QString kSlashKey = QStringLiteral("dg/secret+key=4711");
const QStringList kEchoes{kSlashKey, QStringLiteral("dg\\/secret+key=4711"), QStringLiteral("dg%2Fsecret%2Bkey%3D4711"),
                          QStringLiteral("dg%2fsecret%2bkey%3d4711")};

bool containsKey(const QString& text) {
    for (const QString& echo : kEchoes)
        if (text.contains(echo)) return true;
    return false;
}

}  // namespace

TEST(Redaction, MasksEveryFormAPeerMayEchoTheKeyIn) {
    for (const QString& echo : kEchoes) {
        const QString masked = cloud::redacted(QStringLiteral("invalid key '%1' given").arg(echo), kSlashKey);
        EXPECT_FALSE(containsKey(masked)) << echo.toStdString();
        EXPECT_TRUE(masked.contains(QStringLiteral("••••"))) << masked.toStdString();
    }
    EXPECT_EQ(cloud::redacted(QStringLiteral("abc"), QStringLiteral("ab")), QStringLiteral("abc"));  // too short
}

TEST_F(StreamingTest, AKeyEchoedInMessagesAndTheCloseReasonIsMasked) {
    qputenv("DEEPGRAM_API_KEY", kSlashKey.toUtf8());
    auto provider = std::make_shared<DeepgramStreamingProvider>(testStreamingServices(nullptr));
    await(provider->connect(deepgramModel(), QStringLiteral("auto")));
    ASSERT_TRUE(server.waitForConnection());
    server.sendText(QStringLiteral(R"({"error":"invalid key dg\/secret+key=4711"})"));
    server.sendText(QStringLiteral(R"({"error":"invalid key %1"})").arg(kSlashKey));
    server.closeClient(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("key dg%2Fsecret%2Bkey%3D4711"));
    const QList<StreamingTranscriptionEvent> events = readEvents(provider->transcriptionEvents(), 4);
    ASSERT_EQ(events.size(), 4);
    for (const StreamingTranscriptionEvent& event : events) {
        EXPECT_FALSE(containsKey(event.text)) << event.text.toStdString();
        if (event.kind == Kind::error) {
            EXPECT_FALSE(containsKey(event.errorDescription()));
        }
    }
    EXPECT_EQ(events[3].kind, Kind::error);
    for (const LogEntry& entry : LogSink::readRecentRuns(1))
        EXPECT_FALSE(containsKey(entry.message)) << entry.message.toStdString();
    EXPECT_TRUE(logged(QStringLiteral("Deepgram error: invalid key ••••")));
    await(provider->disconnect());
}

TEST(StreamingPeer, AHandshakeThatNeverCompletesFailsWellBeforeAMinute) {
    // Accepts the connection and never answers the upgrade request.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* peer = silent.nextPendingConnection()) held.append(peer);
    });
    auto socket = StreamingWebSocket::create();
    QSignalSpy settled(socket.get(), &StreamingWebSocket::settled);
    socket->open(QNetworkRequest(QUrl(QStringLiteral("ws://127.0.0.1:%1/v1/listen").arg(silent.serverPort()))));
    // The bound is 10 s; the wait allows three times that, far below the old minute.
    ASSERT_TRUE(settled.wait(kEventWaitMs));
    EXPECT_FALSE(held.isEmpty());
    std::optional<WebSocketTransportError> failure;
    try {
        await(socket->waitUntilOpen());
    } catch (const WebSocketTransportError& e) {
        failure = e;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), int(QAbstractSocket::SocketTimeoutError));
}
