/*
 * Keeps decoded start, stop and escape sounds in memory and plays them on request. Setup runs from
 * the event loop after construction: it finds the built-in files, decodes them on a worker thread,
 * then creates the players back on the manager's thread and adds the user's own sounds. A change
 * of the custom sounds reloads only those. Until loading has finished, a request for a sound with
 * no player yet does nothing.
 */
#include "audio/sound_manager.h"

#include "audio/custom_sound_manager.h"
#include "model/settings/settings_keys.h"
#include "platform/log/log.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent>
#include <QTimer>

#include <cmath>

namespace quillsong::audio {
namespace {

const Log& soundManagerLog() {
    static const Log log("SoundManager");
    return log;
}

// The start and stop volume applies to the user's own sounds as well as the built-in ones.
constexpr float kStartStopVolume = 0.4f;
constexpr float kEscVolume = 0.3f;

// The application's resources when it registered them, else the installed
// share folder next to the program.
QString defaultBuiltInFolder() {
    // The escape sound serves as the probe: if it is there, the whole resource folder is used.
    const QString resources = QStringLiteral(":/sounds");
    if (QFile::exists(resources + QStringLiteral("/esc.wav"))) return resources;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quillsong/sounds");
}

// One folder for the process. Empty means not chosen yet, and findBuiltIn then fills in the
// default and keeps it.
QString& builtInFolder() {
    static QString folder;
    return folder;
}

// The built-in start and stop sounds are MP3 by name; a WAV of the same name
// serves as well.
QString findBuiltIn(const QString& base, const QStringList& extensions) {
    // The order of the extensions is the order of preference: with both recstart.mp3 and
    // recstart.wav present, the MP3 wins. An empty result means no file was found.
    for (const QString& ext : extensions) {
        if (builtInFolder().isEmpty()) builtInFolder() = defaultBuiltInFolder();
        const QString path = builtInFolder() + QLatin1Char('/') + base + QLatin1Char('.') + ext;
        if (QFile::exists(path)) return path;
    }
    return {};
}

}  // namespace

std::unique_ptr<SoundPlayer> SoundPlayer::open(const QString& path) {
    if (path.isEmpty()) return nullptr;
    // Decodes the whole file on the calling thread, up to decodeSound's default limit of 30
    // seconds.
    auto sound = decodeSound(path);
    if (!sound) return nullptr;
    return std::unique_ptr<SoundPlayer>(new SoundPlayer(path, std::move(*sound)));
}

SoundPlayer::SoundPlayer(const QString& path, DecodedSound sound) : m_path(path), m_sound(std::move(sound)) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::setVolume(float volume) { m_volume = volume; }
float SoundPlayer::volume() const { return m_volume; }

// A sound that is still playing starts again from its beginning. The sound server is
// not waited for: the start sound goes with a press, whose overlay and capture go on
// meanwhile.
void SoundPlayer::play() {
    // Counts requests, so a play that fails is included.
    ++m_playCount;
    QString why;
    if (!m_playback.play(m_sound.samples, m_sound.sampleRate, m_sound.channels, m_volume, &why,
                         /*waitUntilRunning=*/false))
        soundManagerLog().debug(QStringLiteral("Cannot play %1: %2").arg(m_path, why));
}

void SoundPlayer::stop() { m_playback.stop(); }
bool SoundPlayer::isPlaying() const { return m_playback.isPlaying(); }

// Has to be called before setupSounds looks for the files; a later call does not change players
// already made. An empty folder brings the default back at the next lookup.
void SoundManager::setBuiltInSoundsFolder(const QString& folder) { builtInFolder() = folder; }

SoundManager::SoundManager(UserDefaults& defaults, CustomSoundManager& customSounds)
    : m_defaults(defaults), m_customSounds(customSounds) {
    // Deferred to the event loop, so the constructor returns before the disk is searched.
    QTimer::singleShot(0, this, &SoundManager::setupSounds);
    // The reload is deferred too: the sender of the notification does not wait for the new files
    // to be decoded.
    NotificationCenter::defaultCenter().addObserver(
        Notifications::customSoundsChanged, this,
        [this](const Notification&) { QTimer::singleShot(0, this, &SoundManager::loadCustomSounds); });
}

SoundManager::~SoundManager() = default;

bool SoundManager::isSoundFeedbackEnabled() const {
    // A setting that was never stored counts as enabled; only a stored value can turn the sounds
    // off.
    const QVariant v = m_defaults.object(settings::isSoundFeedbackEnabled);
    return v.isValid() ? m_defaults.boolValue(settings::isSoundFeedbackEnabled) : true;
}

void SoundManager::setSoundFeedbackEnabled(bool enabled) {
    m_defaults.set(settings::isSoundFeedbackEnabled, enabled);
    Q_EMIT soundFeedbackEnabledChanged();
}

// Carries paths to the worker and decoded samples back. An empty optional marks a sound that
// failed or was not tried.
struct SoundManager::BuiltInSounds {
    QString startPath, stopPath, escPath;
    std::optional<DecodedSound> start, stop, esc;
};

void SoundManager::setupSounds() {
    BuiltInSounds sounds;
    sounds.startPath = findBuiltIn(QStringLiteral("recstart"), {QStringLiteral("mp3"), QStringLiteral("wav")});
    sounds.stopPath = findBuiltIn(QStringLiteral("recstop"), {QStringLiteral("mp3"), QStringLiteral("wav")});
    sounds.escPath = findBuiltIn(QStringLiteral("esc"), {QStringLiteral("wav")});
    // Decoding opens FFmpeg's decoders the first time: on a worker, so the start of the
    // application (and the arming of its hotkeys) does not wait for them.
    auto* decoding = new QFutureWatcher<BuiltInSounds>(this);
    // Connected before the future is set, so even a very quick decoding is noticed. The players
    // and m_loaded are in place before soundsLoaded goes out, so its receivers find the final
    // state.
    connect(decoding, &QFutureWatcher<BuiltInSounds>::finished, this, [this, decoding] {
        decoding->deleteLater();
        useBuiltInSounds(decoding->result());
        loadCustomSounds();
        m_loaded = true;
        Q_EMIT soundsLoaded();
    });
    // The worker gets its own copy of the paths and does not touch the manager, which may be
    // destroyed meanwhile.
    decoding->setFuture(QtConcurrent::run([sounds = std::move(sounds)]() mutable {
        // All three files must exist, or none is decoded. Decoding also stops at the first
        // failure: if the stop sound fails, the escape sound is not tried.
        if (!sounds.startPath.isEmpty() && !sounds.stopPath.isEmpty() && !sounds.escPath.isEmpty()) {
            sounds.start = decodeSound(sounds.startPath);
            sounds.stop = sounds.start ? decodeSound(sounds.stopPath) : std::nullopt;
            sounds.esc = sounds.stop ? decodeSound(sounds.escPath) : std::nullopt;
        }
        return sounds;
    }));
}

void SoundManager::useBuiltInSounds(BuiltInSounds sounds) {
    // As before: the players up to the first that could not be decoded.
    if (!sounds.start) return;
    m_startSound.reset(new SoundPlayer(sounds.startPath, std::move(*sounds.start)));
    if (!sounds.stop) return;
    m_stopSound.reset(new SoundPlayer(sounds.stopPath, std::move(*sounds.stop)));
    if (!sounds.esc) return;
    m_escSound.reset(new SoundPlayer(sounds.escPath, std::move(*sounds.esc)));
    // Reached only when all three sounds decoded. With fewer players the volume is still right,
    // because playFeedback sets it again before each built-in sound.
    m_startSound->setVolume(kStartStopVolume);
    m_stopSound->setVolume(kStartStopVolume);
    m_escSound->setVolume(kEscVolume);
}

// Runs once after the built-in sounds and again after each change. Decoding happens on the calling
// thread here.
void SoundManager::loadCustomSounds() {
    if (m_customStartSound && m_customStartSound->isPlaying()) m_customStartSound->stop();
    if (m_customStopSound && m_customStopSound->isPlaying()) m_customStopSound->stop();
    auto& custom = m_customSounds;
    // No player results both when the user chose no file and when the file cannot be decoded; in
    // either case playFeedback falls back to the built-in sound.
    const auto open = [](const std::optional<QString>& path) {
        auto player = path ? SoundPlayer::open(*path) : nullptr;
        if (player) player->setVolume(kStartStopVolume);
        return player;
    };
    m_customStartSound = open(custom.getSoundURL(CustomSoundManager::SoundType::start));
    m_customStopSound = open(custom.getSoundURL(CustomSoundManager::SoundType::stop));
}

// The user's own sound when there is one, else the built-in one.
void SoundManager::playFeedback(SoundPlayer* custom, SoundPlayer* builtIn) {
    if (!isSoundFeedbackEnabled()) return;
    if (custom) {
        custom->play();
    } else if (builtIn) {
        builtIn->setVolume(kStartStopVolume);
        builtIn->play();
    }
}

void SoundManager::playStartSound() { playFeedback(m_customStartSound.get(), m_startSound.get()); }
void SoundManager::playStopSound() { playFeedback(m_customStopSound.get(), m_stopSound.get()); }

void SoundManager::playEscSound() {
    // The escape sound has no custom variant, so it bypasses playFeedback and checks the setting
    // itself.
    if (!isSoundFeedbackEnabled() || !m_escSound) return;
    m_escSound->setVolume(kEscVolume);
    m_escSound->play();
}

}  // namespace quillsong::audio
