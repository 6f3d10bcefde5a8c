// A dictation with a cloud model, end to end: the real recorder on the pipe microphone,
// the real cloud service uploading the recording to a loopback peer that speaks the
// provider's wire format, the saved entry and the text handed to insertion.
#include "support/controller_fixture.h"

#include "cloud/cloud_endpoints.h"
#include "support/raw_http_server.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {

// The key comes from this test process's environment, so it never reaches the
// shared keyring of tests running side by side.
constexpr const char* kGroqKey = "gsk-e2e-test";

class CloudDictationTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        TranscriptionServiceRegistry::setCloudServiceFactory({});  // the real cloud service
        qputenv("GROQ_API_KEY", kGroqKey);
        UserDefaults::standard().set(cloud::baseURLSettingKey(ModelProvider::groq), server.baseUrl());
    }

    RawHttpServer server;
};

QByteArray riffOf(const QByteArray& body) {
    const int at = body.indexOf("RIFF");
    return at < 0 ? QByteArray() : body.mid(at, 12);
}

}  // namespace

TEST_F(CloudDictationTest, RecordingIsUploadedSavedAndPasted) {
    server.handle("POST", "/openai/v1/audio/transcriptions", [](const RawRequest&, RawResponse& response) {
        response.body = R"({"text":" Hello from the cloud."})";
    });
    make();
    selectCloudModel();
    ASSERT_EQ(state->models().currentTranscriptionModel()->provider(), ModelProvider::groq);

    ASSERT_TRUE(startRecording());
    speak();
    stop();
    ASSERT_TRUE(waitUntil([&] { return !insertion.pasted.isEmpty(); }, 15000))
        << toasts.titles.join(" | ").toStdString();

    // One upload of the recorded WAV, with the key in the header only.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RawRequest& upload = requests.front();
    EXPECT_EQ(upload.header("Authorization"), QByteArray("Bearer ") + kGroqKey);
    EXPECT_FALSE(upload.target.contains(kGroqKey));
    EXPECT_TRUE(upload.header("Content-Type").startsWith("multipart/form-data; boundary="));
    EXPECT_EQ(riffOf(upload.body).left(4), QByteArray("RIFF"));
    EXPECT_TRUE(upload.body.contains("WAVEfmt "));

    ASSERT_EQ(entries().size(), 1);
    const Transcription entry = entries().first();
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(entry.text, QStringLiteral("Hello from the cloud."));
    EXPECT_EQ(entry.transcriptionProviderName, QStringLiteral("Groq"));
    ASSERT_TRUE(entry.audioFileURL());
    EXPECT_TRUE(QFile::exists(*entry.audioFileURL()));
    EXPECT_EQ(insertion.pasted, QStringList{entry.text});
}

TEST_F(CloudDictationTest, RejectedKeyIsAFailedEntryAndNothingIsPasted) {
    server.handle("POST", "/openai/v1/audio/transcriptions", [](const RawRequest&, RawResponse& response) {
        response.status = 401;
        response.body = R"({"error":{"message":"Invalid API Key"}})";
    });
    make();
    selectCloudModel();
    ASSERT_TRUE(startRecording());
    speak();
    stop();
    ASSERT_TRUE(waitUntil([&] { return pipelines == 1; }, 15000));

    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_TRUE(insertion.pasted.isEmpty());
    EXPECT_FALSE(toasts.titles.isEmpty());
    for (const QString& title : toasts.titles) EXPECT_FALSE(title.contains(QLatin1String(kGroqKey)));
}

TEST_F(CloudDictationTest, CancellingWhileTranscribingAbortsTheUploadAndFailsTheEntry) {
    // A peer that would keep the dictation at "transcribing" for minutes, one byte at a
    // time; once it has the upload, the user cancels.
    DictationController* controller = nullptr;
    server.handle("POST", "/openai/v1/audio/transcriptions", [&](const RawRequest&, RawResponse& response) {
        response.body = QByteArray(4000, ' ') + R"({"text":"too late"})";
        response.trickleMs = 50;
        QMetaObject::invokeMethod(
            controller, [&] { controller->cancelRecording(); }, Qt::QueuedConnection);
    });
    make();
    controller = state.get();
    selectCloudModel();
    ASSERT_TRUE(startRecording());
    speak();
    stop();
    ASSERT_TRUE(waitUntil(
        [&] {
            return state->recordingState() == RecordingState::idle && entries().size() == 1 &&
                   entries().first().transcriptionStatus != TranscriptionStatus::pending;
        },
        30000))
        << toText(state->recordingState()).toStdString();
    const Transcription entry = entries().first();
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(entry.text, QStringLiteral("Transcription Failed: The transcription was cancelled."));
    EXPECT_TRUE(insertion.pasted.isEmpty());
}
