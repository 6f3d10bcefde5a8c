// The user's own start and stop sounds, and the built-in ones.
#include "audio/custom_sound_manager.h"
#include "audio/sound_manager.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "support/pulse_rig.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/pulse/pulse_capture.h"

#include <atomic>
#include <cmath>

using namespace quillsong;
using namespace quillsong::audio;
using namespace quillsong::test;

namespace {

QByteArray tone(double seconds) {
    const int samples = int(std::lround(seconds * 16000));
    QByteArray pcm(samples * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < samples; ++i) s[i] = qint16(8000 * std::sin(2 * M_PI * 660 * i / 16000.0));
    return pcm;
}

::testing::AssertionResult sox(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("sox"), args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return ::testing::AssertionFailure() << "sox failed (package sox): " << p.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

using Type = CustomSoundManager::SoundType;

bool waitUntilLoaded(const SoundManager& sounds) {
    return waitUntil([&] { return sounds.isLoaded(); }, 3000);
}
bool waitForCustomStop(const SoundManager& sounds, bool present) {
    return waitUntil([&] { return (sounds.customStopSound() != nullptr) == present; }, 3000);
}

}  // namespace

TEST(CustomSounds, ChosenFilesAreCheckedBeforeTheyAreStored) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(writeWav(at("three.wav"), tone(3.0)));
    ASSERT_TRUE(writeWav(at("long.wav"), tone(4.2)));
    ASSERT_TRUE(writeWav(at("empty.wav"), {}));
    ASSERT_TRUE(sox({QStringLiteral("-n"), at("chime.aiff"), QStringLiteral("synth"), QStringLiteral("0.5"),
                     QStringLiteral("sine"), QStringLiteral("880")}));
    {
        QFile text(at("notes.mp3"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QByteArray("Shopping list: milk, eggs, bread.\n").repeated(200));
    }
    QFile::copy(at("three.wav"), at("noisy.WAV"));

    struct Case {
        const char* file;
        QString error;  // empty: accepted
        const char* storedAs;
    };
    const std::vector<Case> cases = {
        {"three.wav", {}, "CustomStartSound.wav"},
        {"chime.aiff", {}, "CustomStartSound.aiff"},
        {"noisy.WAV", {}, "CustomStartSound.WAV"},
        {"long.wav",
         QStringLiteral(
             "Audio file is 4.2 seconds long. Please use an audio file that is 3 seconds or shorter for start "
             "and stop sounds."),
         nullptr},
        {"empty.wav", QStringLiteral("Invalid audio file format"), nullptr},
        {"notes.mp3", QStringLiteral("Invalid audio file format"), nullptr},
        {"missing.wav", QStringLiteral("Audio file not found"), nullptr},
    };
    auto& custom = testAudio().customSounds();
    int announced = 0;
    QObject ctx;
    NotificationCenter::defaultCenter().addObserver(Notifications::customSoundsChanged, &ctx,
                                                    [&](const Notification&) { ++announced; });
    const QDir folder(*CustomSoundManager::customSoundsDirectory());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto before = custom.getSoundURL(Type::start);
        const int announcedBefore = announced;
        const auto error = custom.setCustomSound(at(c.file), Type::start);
        if (c.error.isEmpty()) {
            ASSERT_FALSE(error) << error->message().toStdString();
            EXPECT_EQ(custom.getSoundURL(Type::start), folder.filePath(QString::fromLatin1(c.storedAs)));
            EXPECT_TRUE(custom.isUsingCustomStartSound());
            EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("customStartSoundFilename")),
                      QString::fromLatin1(c.storedAs));
            EXPECT_EQ(announced, announcedBefore + 1);
            QFile stored(folder.filePath(QString::fromLatin1(c.storedAs)));
            QFile chosen(at(c.file));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly) && chosen.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll(), chosen.readAll());
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message(), c.error);
            EXPECT_EQ(custom.getSoundURL(Type::start), before) << "a refused file replaced the stored sound";
            EXPECT_EQ(announced, announcedBefore);
        }
    }
    // Copies go through a temporary name: none is left behind.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.endsWith(QLatin1String(".tmp"))) << name.toStdString();

    custom.resetSound(Type::start);
    EXPECT_FALSE(custom.getSoundURL(Type::start));
    EXPECT_FALSE(custom.isUsingCustomStartSound());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("CustomStartSound.WAV"))));
}

// The sounds reach the speakers: their monitor hears them.
TEST(CustomSounds, SoundManagerPlaysTheBuiltInOrTheChosenSound) {
    ASSERT_TRUE(requireRig(Rig::Pulse));
    holdRigLock(QStringLiteral("speakers"));  // nobody mutes them meanwhile
    pulse::PulseCaptureStream monitor;
    std::atomic<float> loudest{0.0f};
    QString why;
    ASSERT_TRUE(monitor.start(
        speakersSinkName() + QStringLiteral(".monitor"), 48000, 2, 10,
        [&](const float* data, std::size_t frames) {
            float peak = loudest;
            for (std::size_t i = 0; i < frames * 2; ++i) peak = std::max(peak, std::abs(data[i]));
            loudest = peak;
        },
        {}, &why))
        << why.toStdString();
    const auto heard = [&] {
        loudest = 0.0f;
        return waitUntil([&] { return loudest > 0.05f; }, 2000);
    };
    spin(300);
    SoundManager::setBuiltInSoundsFolder(QStringLiteral(QUILLSONG_SOURCE_DIR "/resources/sounds"));
    auto& sounds = testAudio().sounds();
    QTemporaryDir dir;
    ASSERT_TRUE(writeWav(dir.filePath(QStringLiteral("mine.wav")), tone(0.3)));
    ASSERT_TRUE(waitUntilLoaded(sounds));
    ASSERT_TRUE(sounds.startSound() && sounds.stopSound() && sounds.escSound()) << "built-in sounds missing";
    EXPECT_FALSE(sounds.customStartSound());

    ASSERT_FALSE(testAudio().customSounds().setCustomSound(dir.filePath(QStringLiteral("mine.wav")), Type::stop));
    ASSERT_TRUE(waitForCustomStop(sounds, true));
    sounds.playStopSound();
    EXPECT_TRUE(sounds.customStopSound()->isPlaying());
    EXPECT_TRUE(heard()) << "the chosen stop sound did not reach the speakers";
    EXPECT_TRUE(waitUntil([&] { return !sounds.customStopSound()->isPlaying(); }, kEventWaitMs));
    EXPECT_EQ(sounds.customStopSound()->playCount(), 1);
    EXPECT_EQ(sounds.stopSound()->playCount(), 0);
    sounds.playEscSound();
    EXPECT_TRUE(heard()) << "the escape sound did not reach the speakers";
    EXPECT_EQ(sounds.escSound()->playCount(), 1);

    sounds.setSoundFeedbackEnabled(false);
    sounds.playStopSound();
    sounds.playEscSound();
    EXPECT_EQ(sounds.customStopSound()->playCount(), 1) << "played with sound feedback off";
    EXPECT_EQ(sounds.escSound()->playCount(), 1);
    sounds.setSoundFeedbackEnabled(true);

    testAudio().customSounds().resetSound(Type::stop);
    ASSERT_TRUE(waitForCustomStop(sounds, false));
    sounds.playStopSound();
    EXPECT_EQ(sounds.stopSound()->playCount(), 1);
    EXPECT_TRUE(heard()) << "the built-in stop sound did not reach the speakers";
    monitor.stop();
}

TEST(CustomSounds, AStoredNameThatLeavesTheFolderIsNoSound) {
    // Edited settings point the start sound at a file outside the sounds folder.
    const QString victim = QDir::home().filePath(QStringLiteral("victim.txt"));
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();
    const QString outside = QDir(CustomSoundManager::customSoundsDirectory().value()).relativeFilePath(victim);
    ASSERT_TRUE(outside.startsWith(QStringLiteral("../")));
    auto& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("isUsingCustomStartSound"), true);
    defaults.set(QStringLiteral("customStartSoundFilename"), outside);
    defaults.set(QStringLiteral("isUsingCustomStopSound"), true);
    defaults.set(QStringLiteral("customStopSoundFilename"), QStringLiteral(".."));
    CustomSoundManager& sounds = testAudio().customSounds();
    for (Type type : {Type::start, Type::stop}) {
        EXPECT_EQ(sounds.getSoundURL(type), std::nullopt);
        sounds.resetSound(type);
    }
    EXPECT_TRUE(QFile::exists(victim));
    EXPECT_TRUE(QDir().exists(CustomSoundManager::customSoundsDirectory().value()));
}
