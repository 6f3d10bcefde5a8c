#pragma once
// The user's own start and stop sounds: checked (audio, at most 3 s), copied into
// the application's CustomSounds folder and remembered in the settings.
#include <QObject>
#include <QString>

#include <optional>

namespace quillsong {
class UserDefaults;
}

namespace quillsong::audio {

struct CustomSoundError {
    enum class Kind { durationTooLong, fileNotFound, invalidAudioFile, directoryCreationFailed, fileCopyFailed };
    Kind kind;
    double duration = 0.0;
    double maximum = 0.0;
    QString message() const;
};

class CustomSoundManager : public QObject {
    Q_OBJECT
public:
    enum class SoundType { start, stop };
    static QString soundTypeText(SoundType type);  // "start", "stop"

    explicit CustomSoundManager(UserDefaults& defaults);

    static constexpr double maxSoundDuration = 3.0;

    // None on success.
    std::optional<CustomSoundError> setCustomSound(const QString& file, SoundType type);
    void resetSound(SoundType type);
    std::optional<QString> getSoundURL(SoundType type) const;

    bool isUsingCustomStartSound() const { return m_isUsingCustomStartSound; }
    bool isUsingCustomStopSound() const { return m_isUsingCustomStopSound; }
    std::optional<QString> customStartSoundFilename() const { return m_customStartSoundFilename; }
    std::optional<QString> customStopSoundFilename() const { return m_customStopSoundFilename; }

    // The folder the copies live in (none when unknown).
    static std::optional<QString> customSoundsDirectory();

Q_SIGNALS:
    void customSoundFlagsChanged();

private:
    std::optional<CustomSoundError> validateAudioFile(const QString& file) const;
    std::optional<QString> copySoundFile(const QString& file, const QString& baseName, CustomSoundError* error) const;
    void setUsing(SoundType type, bool on);

    UserDefaults& m_defaults;
    bool m_isUsingCustomStartSound = false;
    bool m_isUsingCustomStopSound = false;
    std::optional<QString> m_customStartSoundFilename;
    std::optional<QString> m_customStopSoundFilename;
};

}  // namespace quillsong::audio
