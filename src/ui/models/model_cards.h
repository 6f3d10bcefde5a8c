#pragma once
// The cards of the transcription model page: one per kind of model, chosen by
// makeModelCardRow. Cards keep no model data; the page hands them what they show
// and the actions that change it.
#include <QFrame>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

#include "ui/common/card_background.h"
#include "model/catalog/transcription_model.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace quillsong {

// A rating's text, such as "8.5/10" ("8,5/10" with a decimal comma) or "9/10".
QString modelMetricValueText(double value);

class APIKeyManager;

// What the page computes for one model's card.
struct ModelCardContext {
    bool isDownloaded = false;
    QMap<QString, double> downloadProgress;  // the controller's whole progress map
    bool downloadStarted = false;            // the page started a download not yet published
    std::optional<QString> modelURL;         // the model file, when present
    bool isWarming = false;
    bool isDefault = false;  // the current transcription model
    std::function<void()> deleteAction;
    std::function<void()> downloadAction;
    std::function<void()> cancelDownloadAction;
    std::function<void()> setDefaultAction;
    std::function<void()> showInFolderAction;                 // none: open the folder of modelURL
    std::function<void(const CustomCloudModel&)> editAction;  // custom models only
};

// Rating colour of a 0..1 value (speed, accuracy); cost uses the reversed rule.
QColor ratingColor(double value);
QColor costColor(double cost);
// "English-only" below two languages, else "All Languages".
QString languageText(bool multilingual);

class ModelCard : public CardBackground {
    Q_OBJECT
public:
    explicit ModelCard(QWidget* parent);
    virtual void setContext(const ModelCardContext& context) = 0;
    QString modelName() const { return m_modelName; }

protected:
    // The shared frame: details column (returned) and actions row.
    QWidget* details() const { return m_details; }
    QWidget* actions() const { return m_actions; }
    QLabel* addTitle(const QString& displayName);
    QLabel* addBadge(const QString& text, const QString& objectName);
    QLabel* addCaption(const QString& text, const QString& objectName = {});
    void addMetric(const QString& label, double value, const QColor& color);
    // The "Set as Default" button and the "Default" badge, updated by updateDefault().
    void addDefaultControls();
    void updateDefault(const ModelCardContext& context, bool usable);
    // The "..." menu button with its entries; entries are added by the card.
    QToolButton* addMenuButton();
    // The menu of a model file: "Delete Model" and "Show in File Manager", reading the
    // card's own context at the moment an entry is chosen.
    QToolButton* addFileMenu(const ModelCardContext* context);

    QString m_modelName;
    QWidget* m_titleRow = nullptr;
    QLabel* m_defaultBadge = nullptr;
    QPushButton* m_setDefaultButton = nullptr;
    std::function<void()> m_setDefault;

private:
    QWidget* m_details = nullptr;
    QWidget* m_actions = nullptr;
};

// The common part of the cards of downloadable models: facts, ratings, progress,
// the download button and the file menu.
class DownloadableModelCard : public ModelCard {
    Q_OBJECT
protected:
    struct Facts {
        QString name, displayName, size, description;
        qsizetype languageCount = 0;
        double speed = 0, accuracy = 0;
    };
    DownloadableModelCard(const Facts& facts, QWidget* parent);
    // Shows the download's label, bar and percent (the whole percent reached, so it
    // reads 100 % only at the end), or hides them.
    void showDownloadProgress(bool shown, double fraction, const QString& label);

    ModelCardContext m_context;
    QLabel* m_downloadedBadge = nullptr;
    QPushButton* m_downloadButton = nullptr;
    QWidget* m_progressBlock = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressPercent = nullptr;
    QToolButton* m_menu = nullptr;
};

// A downloadable whisper model of the catalogue.
class LocalModelCardView : public DownloadableModelCard {
    Q_OBJECT
public:
    LocalModelCardView(const LocalModel& model, QWidget* parent);
    void setContext(const ModelCardContext& context) override;
    static bool isDownloading(const QString& modelName, const QMap<QString, double>& progress);

private:
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_warming = nullptr;
};

// A whisper model file the user imported.
class ImportedLocalModelCardView : public ModelCard {
    Q_OBJECT
public:
    ImportedLocalModelCardView(const ImportedLocalModel& model, QWidget* parent);
    void setContext(const ModelCardContext& context) override;

private:
    ModelCardContext m_context;
    QLabel* m_importedBadge = nullptr;
    QToolButton* m_menu = nullptr;
};

// A user-defined OpenAI-compatible model.
class CustomModelCardView : public ModelCard {
    Q_OBJECT
public:
    CustomModelCardView(const CustomCloudModel& model, QWidget* parent);
    void setContext(const ModelCardContext& context) override;

private:
    CustomCloudModel m_model;
    ModelCardContext m_context;
};

// A hosted model: shows its provider's key state and takes, verifies and removes the
// provider's key. Keeps its own editing state across context updates.
class CloudModelCardView : public ModelCard {
    Q_OBJECT
public:
    enum class VerificationStatus { none, verifying, success, failure };
    CloudModelCardView(const CloudModel& model, APIKeyManager& keys, QWidget* parent);
    void setContext(const ModelCardContext& context) override;
    bool isConfigured() const { return m_isConfiguredState; }
    VerificationStatus verificationStatus() const { return m_status; }

Q_SIGNALS:
    void verificationFinished(bool valid);

private:
    QString providerName() const;
    void loadSavedKey();
    void verifyAndSaveKey();
    void handleVerificationResult(bool valid, std::optional<QString> error);
    void removeAPIKey();
    void toggleExpanded();
    void refresh();

    CloudModel m_model;
    APIKeyManager& m_keys;
    ModelCardContext m_context;
    bool m_isExpanded = false;
    bool m_isVerifying = false;
    VerificationStatus m_status = VerificationStatus::none;
    bool m_isConfiguredState = false;
    std::optional<QString> m_verificationError;

    QLabel* m_keyBadge = nullptr;
    QPushButton* m_addKeyButton = nullptr;
    QToolButton* m_menu = nullptr;
    QWidget* m_keySection = nullptr;
    QLineEdit* m_keyField = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QLabel* m_statusLine = nullptr;
};

// A Parakeet model: download, delete and choose it through the controller's own
// Parakeet operations, which the page wires into the context.
class ParakeetModelCardView : public DownloadableModelCard {
    Q_OBJECT
public:
    ParakeetModelCardView(const ParakeetModel& model, QWidget* parent);
    void setContext(const ModelCardContext& context) override;
};

// The card of the model's kind, or none when the model is not of the kind its
// provider requires.
ModelCard* makeModelCardRow(const TranscriptionModel& model, APIKeyManager& keys, QWidget* parent);

}  // namespace quillsong
