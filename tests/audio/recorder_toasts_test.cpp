// What the recorder tells the user through toasts while it records.
#include "audio/recorder.h"
#include "platform/notifications/toast_presenter.h"
#include "support/pulse_rig.h"
#include "support/async.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

namespace {

struct Toast {
    QString title;
    NotificationType type;
};

// Test double that keeps each toast in call order and drops the third argument, so a test can
// count what was shown.
class RecordingToasts : public ToastPresenter {
public:
    void showNotification(const QString& title, NotificationType type, double) override {
        toasts.append({title, type});
    }
    // Compares the whole title exactly; each match adds 1 because the bool converts to int.
    int count(const QString& title) const {
        int n = 0;
        for (const auto& t : toasts) n += t.title == title;
        return n;
    }
    QList<Toast> toasts;
};

}  // namespace

TEST(RecorderToasts, NamesTheMicrophoneOnceAndWarnsAboutSilence) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    RecordingToasts shown;
    QTemporaryDir dir;
    struct Case {
        QString microphone;
        int expectedWarnings;
    };
    // The second field counts warnings for one recording, so the check after both takes doubles
    // it: 4 for the pipe source, 0 for the sine.
    const std::vector<Case> cases = {{pipeSourceName(), 2}, {sineSourceName(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.microphone.toStdString());
        const auto source = pulse::PulseDevices::sourceByName(c.microphone);
        ASSERT_TRUE(source);
        useMicrophone(source->id);
        // The list outlives each pass, so it is emptied to keep one microphone's toasts out of the
        // next one's counts.
        shown.toasts.clear();
        // Both takes must share this one recorder, or the check that the microphone is named once
        // would not span two starts.
        Recorder recorder{testAudio(), UserDefaults::standard(), shown};
        // Even added together, 300 and 400 stay below the 1000 spun per take, which leaves time
        // for both warnings before the stop.
        recorder.setNoAudioWarningDelays(300, 400);
        for (int take = 0; take < 2; ++take) {
            ASSERT_FALSE(await(recorder.startRecording(dir.filePath(QStringLiteral("t.wav")))));
            spin(1000);
            recorder.stopRecording();
        }
        // The microphone is named at the first start only; the silent one is
        // reported twice per recording.
        EXPECT_EQ(shown.count(QStringLiteral("Using: ") + source->description), 1);
        EXPECT_EQ(shown.count(QStringLiteral("No Audio Detected")), 2 * c.expectedWarnings);
        for (const auto& t : shown.toasts)
            EXPECT_TRUE(t.title != QLatin1String("No Audio Detected") || t.type == NotificationType::warning);
    }
}
