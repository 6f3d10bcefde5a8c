// Presses and cancels in any order and at any moment (a seeded sequence of 200 presses
// with cancels between them, answers of the engine held back and let go at random
// moments): nothing but the user's own press or cancel ends a recording, every recording
// a press stopped is an entry with its file (also when a cancel follows at once), no
// file is left without an entry, and the controller comes to rest idle with the
// microphone closed.
#include "support/controller_fixture.h"
#include "support/waits.h"

#include <QEventLoop>
#include <QTimer>

#include <deque>
#include <iostream>
#include <random>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// A cloud engine whose answers wait until the hammer lets them go, oldest first.
struct HeldCloud : TranscriptionService {
    static inline std::deque<std::shared_ptr<Gate>> held;
    QCoro::Task<QString> transcribe(QString, TranscriptionModel, CancellationToken) override {
        auto gate = std::make_shared<Gate>();
        held.push_back(gate);
        auto passing = gate->pass();
        co_await std::move(passing);
        co_return QStringLiteral("Words from the hammer.");
    }
    static bool releaseOldest() {
        while (!held.empty() && held.front()->open) held.pop_front();
        if (held.empty()) return false;
        held.front()->open = true;
        held.pop_front();
        return true;
    }
    static void releaseAll() {
        while (releaseOldest()) {}
    }
};

enum class Engine { cloud, local };

class ControllerHammer : public ControllerTest {
protected:
    void hammer(Engine engine, unsigned seed);
    // Until the state changes, a start task ends or a dictation's pipeline ends.
    void waitForAMove() {
        QEventLoop loop;
        QObject::connect(state.get(), &DictationController::recordingStateChanged, &loop, &QEventLoop::quit);
        QObject::connect(state.get(), &DictationController::startTaskFinished, &loop, &QEventLoop::quit);
        QObject::connect(state.get(), &DictationController::pipelineFinished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    void TearDown() override {
        HeldCloud::releaseAll();
        ControllerTest::TearDown();
    }
};

}  // namespace

void ControllerHammer::hammer(Engine engine, unsigned seed) {
    const struct {
        const char* name;
        Engine engine;
        unsigned seed;
    } row{engine == Engine::cloud ? "cloud engine, answers held back" : "local engine", engine, seed};
    TranscriptionServiceRegistry::setCloudServiceFactory([] { return std::make_unique<HeldCloud>(); });
    make();
    int userActs = 0;
    int actsWhenRecordingBegan = -1;
    int started = 0;
    int stopped = 0;  // by a press, to be transcribed
    int created = 0;
    QStringList unpromptedEnds;
    RecordingState previous = state->recordingState();
    QObject::connect(state.get(), &DictationController::recordingStateChanged, [&] {
        const RecordingState now = state->recordingState();
        if (now == RecordingState::recording && previous != RecordingState::recording) {
            ++started;
            actsWhenRecordingBegan = userActs;
        }
        if (previous == RecordingState::recording && now == RecordingState::transcribing) ++stopped;
        if (previous == RecordingState::recording && now != RecordingState::recording &&
            userActs == actsWhenRecordingBegan)
            unpromptedEnds << QStringLiteral("recording %1 became %2 with no press").arg(started).arg(toText(now));
        previous = now;
    });
    NotificationCenter::defaultCenter().addObserver(Notifications::transcriptionCreated, state.get(),
                                                    [&](const Notification&) { ++created; });

    {
        SCOPED_TRACE(row.name);
        if (row.engine == Engine::cloud) selectCloudModel();
        else selectModel(QStringLiteral("ggml-test-tiny"));
        std::mt19937 random(row.seed);
        auto chance = [&](int percent) { return int(random() % 100) < percent; };
        const int startedBefore = started;
        int presses = 0;
        int cancels = 0;
        while (presses < 200) {
            const int kind = int(random() % 100);
            if (kind < 60) {
                ++userActs;
                ++presses;
                state->toggleMiniRecorder();  // runs on by itself, as a hotkey's would
            } else if (kind < 80) {
                ++userActs;
                ++cancels;
                state->cancelRecording();
            } else {
                HeldCloud::releaseOldest();
            }
            // Then at once, after one pass of the event loop, or once the state moves on
            // (when something is under way that moves it; a held answer is let go for it).
            if (chance(30)) {
                QCoreApplication::processEvents();
            } else if (chance(50)) {
                const RecordingState now = state->recordingState();
                const bool engineRuns = now == RecordingState::transcribing || now == RecordingState::enhancing;
                const bool underWay = state->isStarting() || now == RecordingState::busy ||
                                      (engineRuns && (row.engine == Engine::local || HeldCloud::releaseOldest()));
                if (underWay) waitForAMove();
            }
        }

        // At rest: the last recording is stopped, every held answer let go.
        for (int round = 0; round < 20; ++round) {
            HeldCloud::releaseAll();
            ASSERT_TRUE(waitUntil(
                [&] {
                    HeldCloud::releaseAll();
                    const RecordingState s = state->recordingState();
                    return !state->isStarting() && (s == RecordingState::idle || s == RecordingState::recording) &&
                           pipelines == created;
                },
                kEventWaitMs))
                << "never came to rest; state " << toText(state->recordingState()).toStdString();
            if (state->recordingState() == RecordingState::recording) {
                ++userActs;
                await(state->toggleMiniRecorder());
            } else if (state->isMiniRecorderVisible()) {
                ++userActs;
                await(state->cancelRecording());
            } else {
                break;
            }
        }
        ASSERT_TRUE(waitUntil([&] { return pipelines == created && !state->isStarting(); }, kEventWaitMs));
        spin(100);  // pastes scheduled by the last pipelines

        EXPECT_EQ(state->recordingState(), RecordingState::idle);
        EXPECT_FALSE(state->recorder().isRecording()) << "the microphone stayed open";
        EXPECT_FALSE(state->isMiniRecorderVisible());
        EXPECT_TRUE(unpromptedEnds.isEmpty()) << unpromptedEnds.join(QStringLiteral("; ")).toStdString();
        const QList<Transcription> all = entries();
        EXPECT_EQ(all.size(), created);
        EXPECT_EQ(all.size(), stopped) << "a recording the user stopped is not in the history";
        QStringList filed;
        for (const Transcription& entry : all) {
            const QString file = entry.audioFileName.value_or(QString());
            EXPECT_NE(entry.transcriptionStatus, TranscriptionStatus::pending) << file.toStdString();
            if (file.isEmpty()) continue;
            filed << file;
            EXPECT_TRUE(QFile::exists(QDir(AppPaths::recordingsDir()).filePath(file)))
                << "an entry lost its recording: " << file.toStdString();
        }
        for (const QString& file : recordings())
            EXPECT_TRUE(filed.contains(file)) << "a recording without an entry: " << file.toStdString();
        std::cout << "[figure] " << row.name << ": " << presses << " presses, " << cancels << " cancels, "
                  << started - startedBefore << " recordings, " << all.size() << " entries in all\n";
    }
}

TEST_F(ControllerHammer, PressesAndCancelsInAnyOrderLoseNoRecordingOfTheCloudEngine) { hammer(Engine::cloud, 33); }

TEST_F(ControllerHammer, PressesAndCancelsInAnyOrderLoseNoRecordingOfTheLocalEngine) { hammer(Engine::local, 34); }
