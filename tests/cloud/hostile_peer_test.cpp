// Peers that try to take the request elsewhere or hold it open: a redirect is never
// followed (the other host gets nothing, the user learns why), and a trickling answer
// ends at the request's budget.
#include "cloud/cloud_transcription_service.h"
#include "cloud_fixture.h"
#include "support/test_services.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {

TranscriptionModel cloudModel(ModelProvider provider) {
    CloudModel m;
    m.name = QStringLiteral("m-1");
    m.provider = provider;
    return m;
}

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

TEST_F(HostilePeer, TricklingAnswerEndsAtTheRequestsBudget) {
    server.handle("POST", "/v1/audio/transcriptions", [](const RawRequest&, RawResponse& res) {
        // Minutes of one byte every 50 ms: far inside the stall time-out, far beyond the budget.
        res.body = QByteArray(4000, ' ') + R"({"text":"too late"})";
        res.trickleMs = 50;
    });
    CloudTranscriptionService service(testCloudServices());
    const Outcome out = run([&] { return service.transcribe(audioPath, cloudModel(ModelProvider::openAI)); });
    EXPECT_TRUE(out.isTransport(NetworkTransportError::Kind::timedOut)) << out;
    EXPECT_EQ(out.description, QStringLiteral("The request timed out."));
}

}  // namespace
