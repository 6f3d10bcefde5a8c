#pragma once
// The popup in which a preset's icon is chosen: the built-in preset emojis, the user's
// own (removable), and a tile that opens a row to type a new one, checked before it
// is stored.
#include <QFrame>

class QLabel;
class QPushButton;

namespace quillsong {

class EmojiGrid;
class EmojiInputField;
class PresetEmojiStore;
class UserDefaults;

class IconPickerPopover : public QFrame {
    Q_OBJECT
public:
    IconPickerPopover(UserDefaults& defaults, QString selectedIcon, QWidget* parent = nullptr);
    ~IconPickerPopover() override;

    QString selectedIcon() const { return m_selected; }
    EmojiGrid* grid() const { return m_grid; }
    EmojiInputField* entryField() const { return m_field; }
    QPushButton* addButton() const { return m_addButton; }
    QString feedbackMessage() const;
    bool isAddingCustomEmoji() const;

    void selectEmoji(const QString& emoji);
    void toggleCustomEmojiEntry();
    void cancelCustomEmoji();
    void validateEmojiInput(const QString& text);
    void commitCustomEmoji();
    void deleteCustomEmoji(const QString& emoji);

Q_SIGNALS:
    // A tile was chosen: the caller takes the icon and closes the popup.
    void iconChosen(const QString& icon);
    // A new custom emoji was added and is now the selection (the popup stays open).
    void iconChanged(const QString& icon);

private:
    void rebuildGrid();
    void setFeedback(const QString& message);
    bool isKnown(const QString& emoji) const;

    std::unique_ptr<PresetEmojiStore> m_store;
    QString m_selected;
    EmojiGrid* m_grid;
    QWidget* m_entry;
    EmojiInputField* m_field;
    QPushButton* m_addButton;
    QLabel* m_feedback;
};

}  // namespace quillsong
