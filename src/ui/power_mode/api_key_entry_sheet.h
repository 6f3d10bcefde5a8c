#pragma once
#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillsong {

// Asks for one provider's API key. "Save" hands the key, exactly as typed, to `onSave`;
// when that reports a failure the sheet stays open and says so.
class APIKeyEntrySheet : public QDialog {
    Q_OBJECT
public:
    APIKeyEntrySheet(const QString& providerName, std::optional<QUrl> apiKeyURL,
                     std::function<bool(const QString& key)> onSave, QWidget* parent = nullptr);

    QLineEdit* keyField() const { return m_key; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* errorLine() const { return m_error; }

private:
    void save();

    std::function<bool(const QString&)> m_onSave;
    QLineEdit* m_key;
    QPushButton* m_save;
    QLabel* m_error;
};

}  // namespace quillsong
