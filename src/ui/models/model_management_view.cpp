#include "ui/models/model_management_view.h"

#include "ui/common/category_chip.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/common/info_tip.h"
#include "cloud/custom_model_manager.h"
#include "engines/local_model_library.h"
#include "engines/model_warmup.h"
#include "model/credentials/api_key_manager.h"
#include "platform/notifications/notification_center.h"
#include "ui/models/add_custom_model_card.h"
#include "ui/models/model_cards.h"
#include "ui/common/ui_icons.h"

namespace quillsong {
namespace {

int recommendedRank(const QString& name) {
    static const QStringList order = {QStringLiteral("ggml-large-v3-turbo"), QStringLiteral("parakeet-tdt-0.6b-v3"),
                                      QStringLiteral("whisper-large-v3-turbo")};
    const qsizetype at = order.indexOf(name);
    return at < 0 ? INT_MAX : int(at);
}

// Cards are kept across redraws by kind and name (custom models by id), so a card's
// own editing state (a key being typed) survives progress updates.
QString cardKey(const TranscriptionModel& model) {
    const QString tail = model.provider() == ModelProvider::custom ? model.id().toString() : model.name();
    return toText(model.provider()) + QLatin1Char(':') + tail;
}

// Runs a download and forgets its token when it ends (the page may be gone by then).
QCoro::Task<void> runDownload(LocalModelLibrary* state, LocalModel model, CancellationToken token,
                              std::function<void()> finished) {
    auto download = state->downloadModel(model, token);
    co_await std::move(download);
    finished();
}

QCoro::Task<void> runParakeetDownload(LocalModelLibrary* state, ParakeetModel model) {
    auto download = state->downloadParakeetModel(model);
    co_await std::move(download);
}

}  // namespace

const QList<ModelFilter>& allModelFilters() {
    static const QList<ModelFilter> all = {ModelFilter::recommended, ModelFilter::local, ModelFilter::cloud,
                                           ModelFilter::custom};
    return all;
}

QString toText(ModelFilter filter) {
    switch (filter) {
    case ModelFilter::recommended: return QStringLiteral("Recommended");
    case ModelFilter::local: return QStringLiteral("Local");
    case ModelFilter::cloud: return QStringLiteral("Cloud");
    case ModelFilter::custom: return QStringLiteral("Custom");
    }
    return {};
}

QList<TranscriptionModel> listedModels(const QList<TranscriptionModel>& all, ModelFilter filter) {
    QList<TranscriptionModel> listed;
    for (const TranscriptionModel& model : all) {
        const ModelProvider provider = model.provider();
        bool keep = false;
        switch (filter) {
        case ModelFilter::recommended: keep = model.isRecommended(); break;
        case ModelFilter::local:
            keep = provider == ModelProvider::local || provider == ModelProvider::nativeApple ||
                   provider == ModelProvider::parakeet;
            break;
        case ModelFilter::cloud: keep = isCloudProvider(provider); break;
        case ModelFilter::custom: keep = provider == ModelProvider::custom; break;
        }
        if (keep) listed.append(model);
    }
    if (filter == ModelFilter::recommended)
        std::stable_sort(listed.begin(), listed.end(), [](const TranscriptionModel& a, const TranscriptionModel& b) {
            return recommendedRank(a.name()) < recommendedRank(b.name());
        });
    return listed;
}

ModelManagementView::ModelManagementView(LocalModelLibrary& models, APIKeyManager& keys,
                                         CustomModelManager& customModels, QWidget* parent)
    : QWidget(parent), m_models(models), m_keys(keys), m_customModels(customModels) {
    setObjectName(QStringLiteral("modelManagementView"));
    m_chooseFile = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Select a Whisper ggml .bin model"), QString(),
                                            QStringLiteral("Whisper models (*.bin)"));
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(16);

    m_noModelNote = new QLabel(
        QStringLiteral("No transcription model is chosen yet, so dictation cannot start. Download a local model or add "
                       "a cloud provider's key below, then choose \"Set as Default\"."),
        content);
    m_noModelNote->setObjectName(QStringLiteral("noModelNote"));
    m_noModelNote->setTextFormat(Qt::PlainText);
    m_noModelNote->setWordWrap(true);
    m_noModelNote->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255,159,10,38); border: 1px solid "
                       "rgba(255,159,10,128); border-radius: 8px; padding: 10px 12px; }"));
    column->addWidget(m_noModelNote);

    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(12);
    m_chips = new QButtonGroup(this);
    m_chips->setExclusive(false);  // the chips show the selection themselves
    for (ModelFilter filter : allModelFilters()) {
        auto* chip = new CategoryChip(toText(filter), QString(), filter == m_selectedFilter, content);
        chip->setObjectName(QStringLiteral("filter_") + toText(filter));
        m_chips->addButton(chip, int(filter));
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    connect(m_chips, &QButtonGroup::idClicked, this, [this](int id) { setSelectedFilter(ModelFilter(id)); });
    column->addLayout(chipRow);

    m_list = new QVBoxLayout;
    m_list->setSpacing(12);
    column->addLayout(m_list);

    m_importRow = new QWidget(content);
    m_importRow->setObjectName(QStringLiteral("importRow"));
    auto* importLayout = new QHBoxLayout(m_importRow);
    importLayout->setContentsMargins(0, 0, 0, 0);
    auto* importButton = new QPushButton(uiIcon(UiSymbol::import), QStringLiteral("Import Local Model…"), m_importRow);
    importButton->setObjectName(QStringLiteral("importButton"));
    connect(importButton, &QPushButton::clicked, this, &ModelManagementView::importLocalModel);
    importLayout->addWidget(importButton, 1);
    auto* tip = new InfoTip(
        QStringLiteral("Add a custom fine-tuned whisper model to use with Quillsong. Select the downloaded .bin file."),
        QStringLiteral("https://quillsong.app/docs/custom-local-whisper-models"), m_importRow);
    tip->setObjectName(QStringLiteral("importInfoTip"));
    tip->setToolTip(QStringLiteral("Read more about custom local models"));
    importLayout->addWidget(tip);
    column->addWidget(m_importRow);

    m_form = new AddCustomModelCardView(
        m_customModels, m_keys, [this] { onModelAdded(); }, content);
    column->addWidget(m_form);
    column->addStretch();

    m_deleteAlert = new QMessageBox(this);
    m_deleteAlert->setObjectName(QStringLiteral("deleteAlert"));
    m_deleteAlert->setIcon(QMessageBox::Warning);
    m_deleteAlert->setTextFormat(Qt::PlainText);
    QPushButton* confirm = m_deleteAlert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmDeleteButton"));
    m_deleteAlert->addButton(QMessageBox::Cancel);
    connect(m_deleteAlert, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        if (button != confirm) return;
        const std::function<void()> action = m_deleteAction;
        if (action) action();
    });

    connect(&m_models, &LocalModelLibrary::allAvailableModelsChanged, this, &ModelManagementView::refresh);
    connect(&m_models, &LocalModelLibrary::availableModelsChanged, this, &ModelManagementView::refresh);
    connect(&m_models, &LocalModelLibrary::downloadProgressChanged, this, &ModelManagementView::refresh);
    connect(&m_models, &LocalModelLibrary::currentTranscriptionModelChanged, this, &ModelManagementView::refresh);
    connect(&m_models, &LocalModelLibrary::parakeetDownloadStatesChanged, this, &ModelManagementView::refresh);
    connect(&m_models.warmup(), &WhisperModelWarmupCoordinator::warmingModelsChanged, this,
            &ModelManagementView::refresh);
    connect(&m_customModels, &CustomModelManager::customModelsChanged, this, &ModelManagementView::refresh);
    NotificationCenter::defaultCenter().addObserver(Notifications::navigateToDestination, this,
                                                    [this](const Notification& n) { handleNavigation(n.userInfo); });
    refresh();
}

ModelManagementView::~ModelManagementView() = default;

void ModelManagementView::handleNavigation(const QVariantMap& userInfo) {
    const QVariant value = userInfo.value(Notifications::Keys::destination);
    if (value.typeId() == QMetaType::QString && value.toString() == QStringLiteral("Transcription:Custom"))
        setSelectedFilter(ModelFilter::custom);
}

void ModelManagementView::setSelectedFilter(ModelFilter filter) {
    m_selectedFilter = filter;
    for (QAbstractButton* button : m_chips->buttons())
        static_cast<CategoryChip*>(button)->setSelected(m_chips->id(button) == int(filter));
    refresh();
}

ModelCard* ModelManagementView::cardFor(const QString& modelName) const {
    for (ModelCard* card : m_cards)
        if (card->modelName() == modelName) return card;
    return nullptr;
}

void ModelManagementView::refresh() {
    m_noModelNote->setVisible(!m_models.currentTranscriptionModel().has_value());
    const QList<TranscriptionModel> listed = listedModels(m_models.allAvailableModels(), m_selectedFilter);
    QHash<QString, ModelCard*> kept;
    QList<ModelCard*> ordered;
    for (const TranscriptionModel& model : listed) {
        const QString key = cardKey(model);
        ModelCard* card = m_cards.take(key);
        if (card && model.provider() == ModelProvider::custom && m_cardModels.value(key) != model) {
            m_cards.insert(key, card);  // an edited custom model: drawn anew below
            card = nullptr;
        }
        if (!card) card = makeModelCardRow(model, m_keys, m_list->parentWidget());
        m_cardModels.insert(key, model);
        if (!card) continue;
        card->setContext(contextFor(model));
        kept.insert(key, card);
        ordered.append(card);
    }
    // A card may be the sender of the action that led here: let it go later.
    for (ModelCard* gone : std::as_const(m_cards)) {
        m_list->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_cards = kept;
    for (auto it = m_cardModels.begin(); it != m_cardModels.end();)
        it = m_cards.contains(it.key()) ? std::next(it) : m_cardModels.erase(it);
    for (int i = 0; i < ordered.size(); ++i) {
        m_list->insertWidget(i, ordered[i]);
        ordered[i]->show();
    }
    m_importRow->setVisible(m_selectedFilter == ModelFilter::local);
    m_form->setVisible(m_selectedFilter == ModelFilter::custom);
}

ModelCardContext ModelManagementView::contextFor(const TranscriptionModel& model) {
    ModelCardContext context;
    const QString name = model.name();
    for (const WhisperModel& file : m_models.availableModels()) {
        if (file.name == name) {
            context.isDownloaded = true;
            context.modelURL = file.url;
            break;
        }
    }
    context.downloadProgress = m_models.downloadProgress();
    const auto& current = m_models.currentTranscriptionModel();
    context.isDefault = current && current->name() == name && current->provider() == model.provider();
    context.setDefaultAction = [this, model] { m_models.setDefaultTranscriptionModel(model); };
    context.deleteAction = [this, model] { confirmDelete(model); };

    if (const auto* local = model.as<LocalModel>()) {
        context.isWarming = m_models.warmup().warmingModels().contains(name);
        context.downloadStarted = m_downloads.contains(name);
        context.downloadAction = [this, local = *local] { downloadModel(local); };
        context.cancelDownloadAction = [this, name] {
            if (m_downloads.contains(name)) m_downloads.value(name).cancel();
        };
    } else if (const auto* parakeet = model.as<ParakeetModel>()) {
        context.isDownloaded = m_models.isParakeetModelDownloaded(name);
        context.modelURL = m_models.parakeetModelFolder(*parakeet);
        context.downloadStarted = m_models.parakeetDownloadStates().value(name, false);
        context.downloadAction = [this, p = *parakeet] { runParakeetDownload(&m_models, p); };
        context.deleteAction = [this, p = *parakeet] { m_models.deleteParakeetModel(p); };
        context.showInFolderAction = [this, p = *parakeet] { m_models.showParakeetModelInFinder(p); };
    } else if (model.provider() == ModelProvider::custom) {
        context.editAction = [this](const CustomCloudModel& custom) {
            m_customModelToEdit = custom;
            m_form->setEditingModel(custom);
        };
    }
    return context;
}

void ModelManagementView::confirmDelete(const TranscriptionModel& model) {
    if (const auto* custom = model.as<CustomCloudModel>()) {
        m_deleteAlert->setWindowTitle(QStringLiteral("Delete Custom Model"));
        m_deleteAlert->setText(QStringLiteral("Are you sure you want to delete the custom model '") +
                               custom->displayName + QStringLiteral("'?"));
        m_deleteAction = [this, c = *custom] { deleteCustomModel(c); };
    } else {
        const QList<WhisperModel>& files = m_models.availableModels();
        const auto file =
            std::find_if(files.cbegin(), files.cend(), [&](const WhisperModel& f) { return f.name == model.name(); });
        if (file == files.cend()) return;
        m_deleteAlert->setWindowTitle(QStringLiteral("Delete Model"));
        m_deleteAlert->setText(QStringLiteral("Are you sure you want to delete the model '") + file->name +
                               QStringLiteral("'?"));
        m_deleteAction = [this, f = *file] { m_models.deleteModel(f); };
    }
    m_deleteAlert->open();
}

void ModelManagementView::deleteCustomModel(const CustomCloudModel& model) {
    QList<CustomCloudModel> models = m_customModels.customModels();
    models.removeIf([&](const CustomCloudModel& m) { return m.id == model.id; });
    m_customModels.setCustomModels(models);
    m_customModels.saveCustomModels();
    m_keys.deleteCustomModelAPIKey(model.id);
    m_models.refreshAllAvailableModels();
}

void ModelManagementView::downloadModel(LocalModel model) {
    if (m_downloads.contains(model.name)) return;  // one download per model at a time
    const CancellationToken token;
    m_downloads.insert(model.name, token);
    refresh();
    QPointer<ModelManagementView> self(this);
    runDownload(&m_models, model, token, [self, name = model.name] {
        if (!self) return;
        self->m_downloads.remove(name);
        self->refresh();
    });
}

void ModelManagementView::importLocalModel() {
    const QString path = m_chooseFile ? m_chooseFile() : QString();
    if (path.isEmpty()) return;
    m_models.importLocalModel(path);
}

void ModelManagementView::onModelAdded() {
    m_models.refreshAllAvailableModels();
    m_customModelToEdit.reset();
    m_form->setEditingModel(std::nullopt);
}

}  // namespace quillsong
