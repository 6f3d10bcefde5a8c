#pragma once
// The "Transcription" page: every transcription model under four filters, with
// downloads, imports, custom models, cloud keys and the choice of the default model.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/catalog/transcription_model.h"
#include "platform/async/cancellation.h"

class QButtonGroup;
class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace quillsong {

class APIKeyManager;
class AddCustomModelCardView;
class CustomModelManager;
class ModelCard;
class LocalModelLibrary;
struct ModelCardContext;

enum class ModelFilter { recommended, local, cloud, custom };
const QList<ModelFilter>& allModelFilters();
QString toText(ModelFilter filter);
// The models a filter lists, in the source order (Recommended: by its fixed rank).
QList<TranscriptionModel> listedModels(const QList<TranscriptionModel>& all, ModelFilter filter);

class ModelManagementView : public QWidget {
    Q_OBJECT
public:
    ModelManagementView(LocalModelLibrary& models, APIKeyManager& keys, CustomModelManager& customModels,
                        QWidget* parent = nullptr);
    ~ModelManagementView() override;

    ModelFilter selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(ModelFilter filter);
    // Asks for the file to import (the open dialog unless replaced); empty: cancelled.
    void setFileChooser(std::function<QString()> choose) { m_chooseFile = std::move(choose); }
    // The card shown for a model name, if any.
    ModelCard* cardFor(const QString& modelName) const;

public Q_SLOTS:
    // A navigation request: "Transcription:Custom" selects the custom models.
    void handleNavigation(const QVariantMap& userInfo);

private:
    void refresh();
    ModelCardContext contextFor(const TranscriptionModel& model);
    void confirmDelete(const TranscriptionModel& model);
    void deleteCustomModel(const CustomCloudModel& model);
    void downloadModel(LocalModel model);
    void importLocalModel();
    void onModelAdded();

    LocalModelLibrary& m_models;
    APIKeyManager& m_keys;
    CustomModelManager& m_customModels;
    ModelFilter m_selectedFilter = ModelFilter::recommended;
    std::optional<CustomCloudModel> m_customModelToEdit;
    std::function<void()> m_deleteAction;
    std::function<QString()> m_chooseFile;
    QHash<QString, CancellationToken> m_downloads;  // model name -> running download

    QButtonGroup* m_chips = nullptr;
    QVBoxLayout* m_list = nullptr;
    QHash<QString, ModelCard*> m_cards;
    QHash<QString, TranscriptionModel> m_cardModels;  // what each card was built from
    QWidget* m_importRow = nullptr;
    QLabel* m_noModelNote = nullptr;
    AddCustomModelCardView* m_form = nullptr;
    QMessageBox* m_deleteAlert = nullptr;
};

}  // namespace quillsong
