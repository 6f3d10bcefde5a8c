// Real networks: an upload that keeps moving at a slow link's pace finishes however long
// it takes, while a peer that stops reading is ended by the idle limit, once, by every
// provider alike (Groq does not retry a time-out).
#include "cloud/cloud_transcription_service.h"
#include "cloud_fixture.h"
#include "support/test_services.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace quillsong;
using namespace quillsong::test;

namespace {

struct SlowUpload {
    ModelProvider provider;
    const char* path;
    QByteArray answer;
    bool longUpload;  // a multipart form and a raw body are enough to show the long upload
};

const std::vector<SlowUpload>& slowUploads() {
    static const std::vector<SlowUpload> table = {
        {ModelProvider::openAI, "/v1/audio/transcriptions", R"({"text":"long take"})", true},
        {ModelProvider::groq, "/openai/v1/audio/transcriptions", R"({"text":"long take"})", false},
        {ModelProvider::deepgram, "/v1/listen",
         R"({"results":{"channels":[{"alternatives":[{"transcript":"long take"}]}]}})", true},
        {ModelProvider::elevenLabs, "/v1/speech-to-text", R"({"text":"long take"})", false},
    };
    return table;
}

// Read in bursts of 1 MiB, 500 ms apart: at least 4 s for the body, twice the idle
// limit, while no pause comes near the limit even on a loaded machine.
constexpr int kBodyBytes = 8 * 1024 * 1024;
constexpr int kIdleLimitMs = 2000;

class SlowNetwork : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        cloud::setRequestTimeoutOverride(kIdleLimitMs);
        QFile file(audioPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audioFixture() + QByteArray(kBodyBytes, '\x11'));
    }
};

TEST_F(SlowNetwork, UploadThatKeepsMovingFinishesWhateverItsLength) {
    server.setBodyReadPace(1024 * 1024, 500);
    CloudTranscriptionService service(testCloudServices());
    for (const SlowUpload& p : slowUploads()) {
        if (!p.longUpload) continue;
        SCOPED_TRACE(p.path);
        server.handle("POST", p.path, [&](const RawRequest& r, RawResponse& res) {
            res.body = r.body.size() > kBodyBytes ? p.answer : QByteArray("{}");
        });
        const Outcome out = run([&] { return service.transcribe(audioPath, cloudModel(p.provider)); });
        EXPECT_EQ(out.text, QStringLiteral("long take")) << out;
    }
}

TEST_F(SlowNetwork, PeerThatStopsReadingIsEndedByTheIdleLimitWithoutRetry) {
    server.setBodyReadPace(0, 20);
    CloudTranscriptionService service(testCloudServices());
    for (const SlowUpload& p : slowUploads()) {
        SCOPED_TRACE(p.path);
        server.handle("POST", p.path, [&](const RawRequest&, RawResponse& res) { res.body = p.answer; });
        const size_t before = server.connections();
        const Outcome out = run([&] { return service.transcribe(audioPath, cloudModel(p.provider)); });
        EXPECT_TRUE(out.isTransport(NetworkTransportError::Kind::timedOut)) << out;
        EXPECT_EQ(out.description, QStringLiteral("The request timed out."));
        EXPECT_EQ(server.connections() - before, 1u);  // one attempt, Groq's included
    }
}

}  // namespace
