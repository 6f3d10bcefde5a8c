#include "audio/custom_sound_manager.h"

#include "audio/audio_file_probe.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/paths/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cmath>
#include <cstdio>

namespace quillsong::audio {
namespace {

QString capitalized(CustomSoundManager::SoundType type) {
    return type == CustomSoundManager::SoundType::start ? QStringLiteral("Start") : QStringLiteral("Stop");
}
QString flagKey(CustomSoundManager::SoundType type) { return settings::isUsingCustomSound(capitalized(type)); }
QString fileNameKey(CustomSoundManager::SoundType type) { return settings::customSoundFilename(capitalized(type)); }

// The extension exactly as the user's file has it ("a.WAV" -> "WAV", "a" -> "").
QString extensionOf(const QString& file) {
    const QString name = QFileInfo(file).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

}  // namespace

QString CustomSoundError::message() const {
    switch (kind) {
    case Kind::durationTooLong:
        return QString::asprintf(
            "Audio file is %.1f seconds long. Please use an audio file that is %.0f seconds or "
            "shorter for start and stop sounds.",
            duration, maximum);
    case Kind::fileNotFound: return QStringLiteral("Audio file not found");
    case Kind::invalidAudioFile: return QStringLiteral("Invalid audio file format");
    case Kind::directoryCreationFailed: return QStringLiteral("Failed to create custom sounds directory");
    case Kind::fileCopyFailed: return QStringLiteral("Failed to copy audio file");
    }
    return {};
}

QString CustomSoundManager::soundTypeText(SoundType type) {
    return type == SoundType::start ? QStringLiteral("start") : QStringLiteral("stop");
}

std::optional<QString> CustomSoundManager::customSoundsDirectory() {
    const QString dir = AppPaths::customSoundsDir();
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

CustomSoundManager::CustomSoundManager(UserDefaults& defaults) : m_defaults(defaults) {
    auto& d = m_defaults;
    m_isUsingCustomStartSound = d.boolValue(flagKey(SoundType::start));
    m_isUsingCustomStopSound = d.boolValue(flagKey(SoundType::stop));
    // A stored name is one plain name inside the sounds folder; any other value (edited
    // settings such as "../../x") counts as no custom sound, so nothing outside is touched.
    auto plainName = [&d](SoundType type) -> std::optional<QString> {
        auto name = d.stringValue(fileNameKey(type));
        return name && AppPaths::isPlainFileName(*name) ? name : std::nullopt;
    };
    m_customStartSoundFilename = plainName(SoundType::start);
    m_customStopSoundFilename = plainName(SoundType::stop);
    if (const auto dir = customSoundsDirectory()) QDir().mkpath(*dir);  // a failure shows up as a copy failure
}

void CustomSoundManager::setUsing(SoundType type, bool on) {
    (type == SoundType::start ? m_isUsingCustomStartSound : m_isUsingCustomStopSound) = on;
    m_defaults.set(flagKey(type), on);
    Q_EMIT customSoundFlagsChanged();
}

std::optional<CustomSoundError> CustomSoundManager::validateAudioFile(const QString& file) const {
    if (!QFileInfo(file).isFile()) return CustomSoundError{CustomSoundError::Kind::fileNotFound};
    const auto probe = probeAudioFile(file);
    const double duration = probe ? probe->durationSeconds : std::nan("");
    if (!std::isfinite(duration) || duration <= 0.0) return CustomSoundError{CustomSoundError::Kind::invalidAudioFile};
    // The stored duration may carry a few samples of rounding; 3.0 s means 3.0 s.
    if (duration > maxSoundDuration + 0.0005)
        return CustomSoundError{CustomSoundError::Kind::durationTooLong, duration, maxSoundDuration};
    if (!probe->decodable) return CustomSoundError{CustomSoundError::Kind::invalidAudioFile};
    return std::nullopt;
}

std::optional<QString> CustomSoundManager::copySoundFile(const QString& file, const QString& baseName,
                                                         CustomSoundError* error) const {
    const auto dir = customSoundsDirectory();
    if (!dir) {
        *error = {CustomSoundError::Kind::directoryCreationFailed};
        return std::nullopt;
    }
    const QString name = baseName + QLatin1Char('.') + extensionOf(file);
    const QString destination = QDir(*dir).filePath(name);
    const QString source = QFileInfo(file).canonicalFilePath();
    if (!source.isEmpty() && source == QFileInfo(destination).canonicalFilePath()) return name;
    // Copy next to the destination under a temporary name, then rename over the
    // old copy: a failed copy leaves the previous sound in place.
    const QString temporary =
        QDir(*dir).filePath(QStringLiteral(".%1.%2.tmp").arg(name, QUuid::createUuid().toString(QUuid::Id128)));
    if (!QFile::copy(file, temporary)) {
        QFile::remove(temporary);
        *error = {CustomSoundError::Kind::fileCopyFailed};
        return std::nullopt;
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0) {
        QFile::remove(temporary);
        *error = {CustomSoundError::Kind::fileCopyFailed};
        return std::nullopt;
    }
    return name;
}

std::optional<CustomSoundError> CustomSoundManager::setCustomSound(const QString& file, SoundType type) {
    if (auto error = validateAudioFile(file)) return error;
    CustomSoundError error{CustomSoundError::Kind::fileCopyFailed};
    const auto name = copySoundFile(file, QStringLiteral("Custom%1Sound").arg(capitalized(type)), &error);
    if (!name) return error;
    (type == SoundType::start ? m_customStartSoundFilename : m_customStopSoundFilename) = *name;
    m_defaults.set(fileNameKey(type), *name);
    setUsing(type, true);
    NotificationCenter::defaultCenter().post(Notifications::customSoundsChanged);
    return std::nullopt;
}

void CustomSoundManager::resetSound(SoundType type) {
    auto& name = type == SoundType::start ? m_customStartSoundFilename : m_customStopSoundFilename;
    if (const auto dir = customSoundsDirectory(); name && dir) QFile::remove(QDir(*dir).filePath(*name));
    setUsing(type, false);
    name.reset();
    m_defaults.removeObject(fileNameKey(type));
    NotificationCenter::defaultCenter().post(Notifications::customSoundsChanged);
}

std::optional<QString> CustomSoundManager::getSoundURL(SoundType type) const {
    const bool on = type == SoundType::start ? m_isUsingCustomStartSound : m_isUsingCustomStopSound;
    const auto& name = type == SoundType::start ? m_customStartSoundFilename : m_customStopSoundFilename;
    const auto dir = customSoundsDirectory();
    if (!on || !name || !dir) return std::nullopt;
    return QDir(*dir).filePath(*name);
}

}  // namespace quillsong::audio
