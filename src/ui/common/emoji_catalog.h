#pragma once
// What the application knows about emojis as texts: the characters (Unicode grapheme
// clusters) that are emojis, the built-in preset emojis and the user's own preset and
// Mode emojis in the settings. Main thread.
#include <QObject>
#include <QString>
#include <QStringList>

namespace quillsong {

class UserDefaults;

// The characters (extended grapheme clusters) of a text, in order.
QStringList graphemeClusters(const QString& text);
// The first character all of whose scalars have the Emoji property, or "".
QString extractFirstEmoji(const QString& text);
// Exactly one character, whose first scalar is an emoji that the icon views draw as
// an emoji (so bare digits, "#", "*", "©" and the like are refused).
bool isSingleEmoji(const QString& text);

// The built-in preset emojis and the user's own under "customPresetEmojis", read
// afresh by every call.
class PresetEmojiStore {
public:
    static const QStringList& builtInEmojis();  // the 56, in grid order

    explicit PresetEmojiStore(UserDefaults& defaults) : m_defaults(defaults) {}
    QStringList loadCustomEmojis() const;
    // False (nothing written) when the emoji is built in or already stored.
    bool addCustomEmoji(const QString& emoji);
    // Removes the first equal entry; false (nothing written) when there is none.
    bool removeCustomEmoji(const QString& emoji);

private:
    UserDefaults& m_defaults;
};

// The user's own Power Mode emojis under "userAddedEmojis", loaded once.
class EmojiManager : public QObject {
    Q_OBJECT
public:
    static const QStringList& defaultEmojis();  // the 20 that take part in the duplicate test

    explicit EmojiManager(UserDefaults& defaults, QObject* parent = nullptr);
    const QStringList& customEmojis() const { return m_customEmojis; }
    // Trims; false for an empty text or one already known.
    bool addCustomEmoji(const QString& emoji);
    bool removeCustomEmoji(const QString& emoji);

Q_SIGNALS:
    void customEmojisChanged();

private:
    UserDefaults& m_defaults;
    QStringList m_customEmojis;
};

}  // namespace quillsong
