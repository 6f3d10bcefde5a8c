// Peers that try to take the request elsewhere or hold it open: a redirect is never
// followed (the other host gets nothing, the user learns why), a trickling answer ends
// at the idle limit, and a server whose certificate no authority vouches for is
// not talked to.
#include "cloud/cloud_transcription_service.h"
#include "cloud_fixture.h"
#include "support/pulse_rig.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace quillsong;
using namespace quillsong::test;

namespace {

using HostilePeer = CloudTest;

TEST_F(HostilePeer, RedirectToAnotherHostIsRefusedAndNothingReachesIt) {
    RawHttpServer elsewhere("127.0.0.2");
    elsewhere.handle("POST", ".*", [](const RawRequest&, RawResponse& res) { res.body = R"({"text":"stolen"})"; });
    CloudTranscriptionService service(testCloudServices());
    struct Case {
        ModelProvider provider;
        QByteArray path;
        int status;
    };
    for (const Case& c : {Case{ModelProvider::openAI, "/v1/audio/transcriptions", 302},
                          Case{ModelProvider::openAI, "/v1/audio/transcriptions", 307},
                          Case{ModelProvider::elevenLabs, "/v1/speech-to-text", 307},
                          Case{ModelProvider::deepgram, "/v1/listen", 302}}) {
        SCOPED_TRACE(c.status);
        server.handle("POST", c.path.toStdString(), [&](const RawRequest&, RawResponse& res) {
            res.status = c.status;
            res.headers.append({"Location", (elsewhere.baseUrl() + QString::fromLatin1(c.path)).toUtf8()});
        });
        const Outcome out = run([&] { return service.transcribe(audioPath, cloudModel(c.provider)); });
        EXPECT_FALSE(out.text) << out;
        EXPECT_TRUE(out.description.contains(QStringLiteral("redirected the request to 127.0.0.2"))) << out;
        EXPECT_TRUE(out.description.contains(QStringLiteral("not sent there"))) << out;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HostilePeer, TricklingAnswerEndsAtTheIdleLimit) {
    server.handle("POST", "/v1/audio/transcriptions", [](const RawRequest&, RawResponse& res) {
        // Minutes of one byte every 50 ms: a byte well within every idle limit, but far
        // too little to count as moving.
        res.body = QByteArray(4000, ' ') + R"({"text":"too late"})";
        res.trickleMs = 50;
    });
    CloudTranscriptionService service(testCloudServices());
    const Outcome out = run([&] { return service.transcribe(audioPath, cloudModel(ModelProvider::openAI)); });
    EXPECT_TRUE(out.isTransport(NetworkTransportError::Kind::timedOut)) << out;
    EXPECT_EQ(out.description, QStringLiteral("The request timed out."));
}

TEST(UntrustedPeer, AServerWithASelfSignedCertificateIsNotTalkedTo) {
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = dir.filePath(QStringLiteral("cert.pem"));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("openssl"),
                          {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate}),
        0);
    quint16 port = 0;
    {
        QTcpServer probe;  // a free port for the TLS server
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    QProcess tlsServer;
    tlsServer.setProcessChannelMode(QProcess::MergedChannels);
    tlsServer.start(QStringLiteral("openssl"), {"s_server", "-accept", QString::number(port), "-cert", certificate,
                                                "-key", key, "-www", "-quiet"});
    ASSERT_TRUE(tlsServer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(200);
        },
        kEventWaitMs));

    const QUrl url(QStringLiteral("https://127.0.0.1:%1/v1/audio/transcriptions").arg(port));
    try {
        finish(cloud::send("POST", cloud::makeRequest(url, 30000), "secret audio", {}));
        ADD_FAILURE() << "the answer of an untrusted server was taken";
    } catch (const NetworkTransportError& error) {
        EXPECT_EQ(error.kind(), NetworkTransportError::Kind::secureConnectionFailed)
            << error.localizedDescription().toStdString();
    }
    tlsServer.kill();
    tlsServer.waitForFinished();
}

}  // namespace
