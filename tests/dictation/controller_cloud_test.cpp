// A dictation with a cloud model, end to end: the real recorder on the pipe microphone,
// the real cloud service uploading the recording to a loopback peer that speaks the
// provider's wire format, the saved entry and the text handed to insertion.
#include "support/controller_fixture.h"

#include "cloud/cloud_endpoints.h"
#include "support/raw_http_server.h"
#include "support/waits.h"

#include <atomic>
#include <chrono>
#include <thread>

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
    ASSERT_TRUE(waitUntil([&] { return !insertion.pasted.isEmpty(); }, kEventWaitMs))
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
    ASSERT_TRUE(waitUntil([&] { return pipelines == 1; }, kEventWaitMs));

    ASSERT_EQ(entries().size(), 1);
    EXPECT_EQ(entries().first().transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_TRUE(insertion.pasted.isEmpty());
    EXPECT_FALSE(toasts.titles.isEmpty());
    for (const QString& title : toasts.titles) EXPECT_FALSE(title.contains(QLatin1String(kGroqKey)));
}

// A peer that would keep the dictation at "transcribing" for minutes, one byte at a
// time; once it has the upload, the user presses Escape twice or dismisses the recorder
// from outside (`quillsong --dismiss-recorder`, the D-Bus call).
enum class Ending { escape, dismiss };
class EndWhileTranscribing : public CloudDictationTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndWhileTranscribing, AbortsTheUploadAndSettlesTheEntryWithItsRecording) {
    DictationController* controller = nullptr;
    server.handle("POST", "/openai/v1/audio/transcriptions", [&](const RawRequest&, RawResponse& response) {
        response.body = QByteArray(4000, ' ') + R"({"text":"too late"})";
        response.trickleMs = 50;
        QMetaObject::invokeMethod(
            controller,
            [&] {
                if (GetParam() == Ending::escape) controller->cancelRecording();
                else NotificationCenter::defaultCenter().post(Notifications::dismissMiniRecorder);
            },
            Qt::QueuedConnection);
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
        kEventWaitMs))
        << toText(state->recordingState()).toStdString();
    const Transcription entry = entries().first();
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::failed);
    EXPECT_EQ(entry.text, QStringLiteral("Transcription Failed: The transcription was cancelled."));
    ASSERT_TRUE(entry.audioFileURL());
    EXPECT_TRUE(QFile::exists(*entry.audioFileURL()));
    EXPECT_TRUE(insertion.pasted.isEmpty());
    EXPECT_FALSE(state->isMiniRecorderVisible());
}

INSTANTIATE_TEST_SUITE_P(Endings, EndWhileTranscribing, ::testing::Values(Ending::escape, Ending::dismiss),
                         [](const auto& info) { return info.param == Ending::escape ? "EscapeTwice" : "Dismiss"; });

// A press while a cancelled dictation's run is still finishing starts a dictation that
// nothing of the old run can touch: whenever the old engine or AI step answers, the new
// recording goes on, and both recordings end as entries with their files. The old run
// is held by a slow loopback peer (cloud) or by the AI step (local engine).
TEST_F(CloudDictationTest, PressDuringACancelledRunKeepsTheNewRecording) {
    enum class Engine { local, cloud };
    enum class Press { duringTheCancel, afterTheCancel };
    enum class Release { onceRecording, atOnce };
    const struct {
        const char* name;
        Engine engine;
        Press press;
        Release release;
    } rows[] = {
        {"cloud, press during the cancel, peer answers once recording", Engine::cloud, Press::duringTheCancel,
         Release::onceRecording},
        {"cloud, press after the cancel, peer answers once recording", Engine::cloud, Press::afterTheCancel,
         Release::onceRecording},
        {"cloud, press after the cancel, peer answers at once", Engine::cloud, Press::afterTheCancel, Release::atOnce},
        {"local, press during the cancel, AI step ends once recording", Engine::local, Press::duringTheCancel,
         Release::onceRecording},
        {"local, press after the cancel, AI step ends once recording", Engine::local, Press::afterTheCancel,
         Release::onceRecording},
        {"local, press after the cancel, AI step ends at once", Engine::local, Press::afterTheCancel, Release::atOnce},
    };
    std::atomic<int> uploads{0};
    std::atomic<int> heldUpload{0};
    std::atomic<bool> released{false};
    server.handle("POST", "/openai/v1/audio/transcriptions", [&](const RawRequest&, RawResponse& response) {
        if (++uploads == heldUpload) {
            for (int waited = 0; !released && waited < 60000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        response.body = R"({"text":" Words from the cloud."})";
    });
    FakeEnhancement enhancement;
    make(&enhancement);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Gate gate;
        released = false;
        enhancement.enabled = row.engine == Engine::local;
        enhancement.gate = row.engine == Engine::local ? &gate : nullptr;
        if (row.engine == Engine::cloud) selectCloudModel();
        else selectModel(QStringLiteral("ggml-test-tiny"));
        const qsizetype entriesBefore = entries().size();
        const int pipelinesBefore = pipelines;
        auto release = [&] {
            released = true;
            gate.open = true;
        };

        ASSERT_TRUE(startRecording());
        speak();
        heldUpload = uploads + 1;
        auto stoppingOld = state->toggleMiniRecorder();
        // The local engine on a loaded machine takes its time.
        ASSERT_TRUE(waitUntil([&] { return row.engine == Engine::cloud ? uploads == heldUpload.load() : gate.entered; },
                              kEventWaitMs));
        auto cancelling = state->cancelRecording();
        if (row.press == Press::afterTheCancel) await(std::move(cancelling));
        auto pressing = state->toggleMiniRecorder();
        if (row.release == Release::atOnce) release();
        ASSERT_TRUE(waitUntil(
            [&] { return state->recordingState() == RecordingState::recording && !state->isStarting(); }, kEventWaitMs))
            << toText(state->recordingState()).toStdString();
        release();
        ASSERT_TRUE(waitUntil([&] { return pipelines == pipelinesBefore + 1; }, kEventWaitMs)) << "the old run ended";
        spin(200);
        EXPECT_TRUE(state->recorder().isRecording());
        EXPECT_EQ(state->recordingState(), RecordingState::recording);
        ASSERT_TRUE(state->recordedFile());
        EXPECT_TRUE(QFile::exists(*state->recordedFile()));
        EXPECT_TRUE(state->isMiniRecorderVisible());

        speak();
        stop();
        ASSERT_TRUE(waitUntil(
            [&] { return pipelines == pipelinesBefore + 2 && state->recordingState() == RecordingState::idle; },
            kEventWaitMs));
        const QList<Transcription> now = entries();
        ASSERT_EQ(now.size(), entriesBefore + 2) << "each recording is an entry";
        for (qsizetype i = 0; i < 2; ++i) {
            ASSERT_TRUE(now[i].audioFileURL());
            EXPECT_TRUE(QFile::exists(*now[i].audioFileURL()));
            EXPECT_NE(now[i].transcriptionStatus, TranscriptionStatus::pending);
        }
        EXPECT_EQ(now[0].transcriptionStatus, TranscriptionStatus::completed) << now[0].text.toStdString();
        enhancement.gate = nullptr;
    }
}
