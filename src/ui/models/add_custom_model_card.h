/*
 * Declares a form widget whose open, saving and error state sits in plain fields beside pointers
 * to its input widgets. A present m_editingModel marks an edit and an empty one a new model, and
 * the outcome of a save is announced through saveFinished. The key and model managers are
 * borrowed, while the callback is stored in the card.
 */
#pragma once
// The expandable form that adds a user-defined OpenAI-compatible transcription
// model, or edits one.
#include <QFrame>
#include <QStringList>
#include <functional>
#include <optional>

#include "model/catalog/transcription_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;

namespace quillsong {

class APIKeyManager;
class CustomModelManager;

class AddCustomModelCardView : public QFrame {
    Q_OBJECT
public:
    static inline const QString exampleEndpoint = QStringLiteral("https://api.example.com/v1/audio/transcriptions");

    AddCustomModelCardView(CustomModelManager& manager, APIKeyManager& keys, std::function<void()> onModelAdded,
                           QWidget* parent = nullptr);
    // The model under edit (none: a new model). A change opens the form filled from it.
    void setEditingModel(std::optional<CustomCloudModel> model);
    bool isExpanded() const { return m_isExpanded; }
    bool isFormValid() const;
    const QStringList& validationErrors() const { return m_validationErrors; }

Q_SIGNALS:
    void saveFinished(bool saved);

private:
    void expandForm();
    void collapseForm();
    void loadEditingModel();
    void clearForm();
    void submitForm();
    // Each argument is taken by value, so a save works on its own copies even if the fields or
    // m_editingModel change before it ends.
    void saveModel(QString name, QString displayName, QString endpoint, QString key, QString modelName,
                   std::optional<CustomCloudModel> editing);
    void showErrors();
    void refresh();

    // Both managers are held by reference, so they must outlive the card.
    CustomModelManager& m_manager;
    APIKeyManager& m_keys;
    std::function<void()> m_onModelAdded;
    std::optional<CustomCloudModel> m_editingModel;
    bool m_isExpanded = false;
    bool m_isSaving = false;
    QStringList m_validationErrors;

    QPushButton* m_expandButton = nullptr;
    QWidget* m_form = nullptr;
    QLabel* m_title = nullptr;
    QLineEdit* m_displayName = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QLineEdit* m_modelName = nullptr;
    QCheckBox* m_multilingual = nullptr;
    QPushButton* m_saveButton = nullptr;
    QMessageBox* m_alert = nullptr;
};

}  // namespace quillsong
