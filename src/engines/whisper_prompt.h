#pragma once
#include <QMap>
#include <QObject>
#include <QString>

namespace quillsong {

class UserDefaults;

// The initial prompt for the selected language, published under the setting
// `TranscriptionPrompt`. It follows every change of `SelectedLanguage` (wherever
// it is made) as well as `languageDidChange`, and posts `promptDidChange` after
// each update. Reads and writes `defaults`, which outlives it.
class WhisperPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString transcriptionPrompt READ transcriptionPrompt NOTIFY transcriptionPromptChanged)
public:
    explicit WhisperPrompt(UserDefaults& defaults, QObject* parent = nullptr);

    QString transcriptionPrompt() const { return m_transcriptionPrompt; }
    QString getLanguagePrompt(const QString& languageCode) const;
    void updateTranscriptionPrompt();
    void setCustomPrompt(const QString& prompt, const QString& languageCode);
    void loadCustomPrompts();

    QMap<QString, QString> customPrompts() const { return m_customPrompts; }
    static const QMap<QString, QString>& languagePrompts();

Q_SIGNALS:
    void transcriptionPromptChanged();
    void changed();  // any change of the object, custom prompts included

private:
    UserDefaults& m_defaults;
    QString m_transcriptionPrompt;
    QMap<QString, QString> m_customPrompts;
};

}  // namespace quillsong
