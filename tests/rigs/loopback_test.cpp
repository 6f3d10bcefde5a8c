// The loopback servers: one HTTP and one WebSocket round trip with real Qt clients.
#include "support/loopback_http.h"
#include "support/loopback_ws.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace quillsong::test;

TEST(LoopbackHttp, RoundTripIsRecorded) {
    LoopbackHttpServer server;
    ASSERT_GT(server.port(), 0);
    server.handle("POST", "/v1/echo/.*", [](const HttpRequestRecord& req, httplib::Response& res) {
        res.status = 201;
        res.set_content("got " + req.body.toStdString(), "text/plain");
    });

    QNetworkAccessManager nam;
    QNetworkRequest request(server.url(QStringLiteral("/v1/echo/x?lang=de%20DE")));
    request.setRawHeader("Authorization", "Bearer test-key");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    const QByteArray body("\x00\x01 binary\r\n", 11);
    QNetworkReply* reply = nam.post(request, body);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kEventWaitMs));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    EXPECT_EQ(reply->readAll(), "got " + body);
    reply->deleteLater();

    // An unregistered path answers 404 and is recorded too.
    QNetworkReply* missing = nam.get(QNetworkRequest(server.url(QStringLiteral("/nothing"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing->isFinished(); }, kEventWaitMs));
    EXPECT_EQ(missing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    missing->deleteLater();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/echo/x");
    EXPECT_EQ(requests[0].queryItem(QStringLiteral("lang")), "de DE");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer test-key");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/nothing");
}

TEST(LoopbackWebSocket, RoundTripAndCloseCode) {
    LoopbackWebSocketServer server;
    server.onFrame = [&](const WebSocketFrame& frame) {
        if (!frame.binary) server.sendText(QStringLiteral("echo:") + QString::fromUtf8(frame.data));
    };

    QWebSocket client;
    QNetworkRequest request(server.url(QStringLiteral("/v1/listen?model=nova")));
    request.setRawHeader("Authorization", "Token test-key");
    QStringList received;
    QObject::connect(&client, &QWebSocket::textMessageReceived, [&](const QString& m) { received << m; });
    client.open(request);
    ASSERT_TRUE(server.waitForConnection());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, kEventWaitMs));

    client.sendBinaryMessage(QByteArray("\x01\x02\x03", 3));
    client.sendTextMessage(QStringLiteral("hello"));
    ASSERT_TRUE(server.waitForTextMessages(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kEventWaitMs));
    EXPECT_EQ(received, QStringList{QStringLiteral("echo:hello")});

    ASSERT_EQ(server.frames().size(), 2);
    EXPECT_TRUE(server.frames()[0].binary);
    EXPECT_EQ(server.frames()[0].data, QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(server.textMessages(), QStringList{QStringLiteral("hello")});
    ASSERT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(server.handshakes()[0].url().path(), "/v1/listen");
    EXPECT_EQ(server.handshakes()[0].url().query(), "model=nova");
    EXPECT_EQ(server.handshakes()[0].rawHeader("Authorization"), "Token test-key");

    ASSERT_TRUE(server.closeClient(QWebSocketProtocol::CloseCode(4001), QStringLiteral("bye")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, kEventWaitMs));
    EXPECT_EQ(client.closeCode(), QWebSocketProtocol::CloseCode(4001));
    EXPECT_EQ(client.closeReason(), "bye");
    EXPECT_TRUE(server.waitForClientGone());
}
