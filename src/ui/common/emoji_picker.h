#pragma once
// The emoji grid shared by the preset icon picker and the Power Mode emoji picker:
// 52-point tiles (the selected one raised and outlined), a remove mark on the user's
// own emojis and an add tile at the end; and the one-emoji text field.
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>

#include <functional>

namespace quillsong {

class EmojiGrid : public QScrollArea {
    Q_OBJECT
public:
    explicit EmojiGrid(QWidget* parent = nullptr);
    // Rebuilds the tiles: `emojis` in order, those in `removable` with a remove mark.
    void setEmojis(const QStringList& emojis, const QStringList& removable, const QString& selected);
    QStringList emojis() const { return m_emojis; }
    QString selectedEmoji() const { return m_selected; }
    QSize sizeHint() const override { return QSize(400, 360); }

Q_SIGNALS:
    void emojiPicked(const QString& emoji);
    void removeRequested(const QString& emoji);
    void addRequested();

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();
    QWidget* m_content;
    QList<QWidget*> m_tiles;
    QStringList m_emojis;
    QString m_selected;
};

// A one-line field that keeps at most one emoji: every edit is reduced to the first
// emoji character of the text. Return emits submitted(). It takes the keyboard focus
// once it is shown.
class EmojiInputField : public QLineEdit {
    Q_OBJECT
public:
    explicit EmojiInputField(QWidget* parent = nullptr);

Q_SIGNALS:
    void submitted();
    // The filtered text after each edit by the user.
    void emojiEdited(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class EmojiManager;
class UserDefaults;

// The Power Mode emoji popup: the built-in preset emojis, then the user's own Mode
// emojis of `emojis` (removable unless a Mode uses them), then the add tile.
class EmojiPickerView : public QWidget {
    Q_OBJECT
public:
    // `inUse` answers whether a stored Power Mode has exactly that emoji.
    EmojiPickerView(QString selected, EmojiManager& emojis, std::function<bool(const QString&)> inUse,
                    QWidget* parent = nullptr);
    EmojiGrid* grid() const { return m_grid; }
    // Adds `typed` as the add dialog would (first emoji of it); true when added.
    bool addTypedEmoji(const QString& typed);
    void removeEmoji(const QString& emoji);
    // Asks for a new emoji with a small dialog (tests answer it with addTypedEmoji).
    void askForEmoji();

Q_SIGNALS:
    void emojiChosen(const QString& emoji);
    void emojiInUseRefused(const QString& emoji);

private:
    void rebuild();
    QString m_selected;
    EmojiManager& m_emojis;
    std::function<bool(const QString&)> m_inUse;
    EmojiGrid* m_grid;
};

}  // namespace quillsong
