#include "ui/models/add_custom_model_card.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "cloud/custom_model_manager.h"
#include "model/catalog/predefined_models.h"
#include "model/credentials/api_key_manager.h"
#include "ui/common/ui_icons.h"

namespace quillsong {
namespace {

QLineEdit* addField(QFormLayout* form, QWidget* parent, const QString& title, const QString& objectName,
                    const QString& placeholder, bool secure) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(title);
    if (secure) field->setEchoMode(QLineEdit::Password);
    auto* label = new QLabel(title, parent);
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}

}  // namespace

AddCustomModelCardView::AddCustomModelCardView(CustomModelManager& manager, APIKeyManager& keys,
                                               std::function<void()> onModelAdded, QWidget* parent)
    : QFrame(parent), m_manager(manager), m_keys(keys), m_onModelAdded(std::move(onModelAdded)) {
    setObjectName(QStringLiteral("addCustomModelCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_expandButton = new QPushButton(this);
    m_expandButton->setObjectName(QStringLiteral("expandFormButton"));
    m_expandButton->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    connect(m_expandButton, &QPushButton::clicked, this, &AddCustomModelCardView::expandForm);
    layout->addWidget(m_expandButton);

    m_form = new QFrame(this);
    m_form->setObjectName(QStringLiteral("customModelForm"));
    static_cast<QFrame*>(m_form)->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(m_form);
    auto* header = new QHBoxLayout;
    m_title = new QLabel(m_form);
    m_title->setTextFormat(Qt::PlainText);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    header->addWidget(m_title);
    header->addStretch();
    auto* close = new QPushButton(m_form);
    setSymbol(close, UiSymbol::close);
    close->setObjectName(QStringLiteral("closeFormButton"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, &AddCustomModelCardView::collapseForm);
    header->addWidget(close);
    column->addLayout(header);
    auto* notice = new QLabel(QStringLiteral("Only OpenAI-compatible transcription APIs are supported"), m_form);
    notice->setTextFormat(Qt::PlainText);
    notice->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(255,149,0,0.12); padding: 6px; border-radius: 6px; }"));
    column->addWidget(notice);

    auto* fields = new QFormLayout;
    m_displayName = addField(fields, m_form, QStringLiteral("Display Name"), QStringLiteral("displayNameField"),
                             QStringLiteral("My Custom Model"), false);
    m_endpoint = addField(fields, m_form, QStringLiteral("API Endpoint"), QStringLiteral("endpointField"),
                          exampleEndpoint, false);
    m_apiKey = addField(fields, m_form, QStringLiteral("API Key"), QStringLiteral("customApiKeyField"),
                        QStringLiteral("your api key"), true);
    m_modelName = addField(fields, m_form, QStringLiteral("Model Name"), QStringLiteral("modelNameField"),
                           QStringLiteral("whisper-1"), false);
    column->addLayout(fields);
    m_multilingual = new QCheckBox(QStringLiteral("Multilingual Model"), m_form);
    m_multilingual->setObjectName(QStringLiteral("multilingualToggle"));
    m_multilingual->setChecked(true);
    column->addWidget(m_multilingual);
    for (QLineEdit* field : {m_displayName, m_endpoint, m_apiKey, m_modelName})
        connect(field, &QLineEdit::textChanged, this, &AddCustomModelCardView::refresh);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_form);
    cancel->setObjectName(QStringLiteral("cancelFormButton"));
    connect(cancel, &QPushButton::clicked, this, &AddCustomModelCardView::collapseForm);
    buttons->addWidget(cancel, 1);
    m_saveButton = new QPushButton(m_form);
    m_saveButton->setObjectName(QStringLiteral("saveModelButton"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &AddCustomModelCardView::submitForm);
    buttons->addWidget(m_saveButton, 1);
    column->addLayout(buttons);
    layout->addWidget(m_form);

    m_alert =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Validation Errors"), QString(), QMessageBox::Ok, this);
    m_alert->setObjectName(QStringLiteral("validationAlert"));
    m_alert->setTextFormat(Qt::PlainText);
    refresh();
}

void AddCustomModelCardView::setEditingModel(std::optional<CustomCloudModel> model) {
    const bool changed = m_editingModel != model;
    m_editingModel = std::move(model);
    if (changed) loadEditingModel();
    refresh();
}

bool AddCustomModelCardView::isFormValid() const {
    for (const QLineEdit* field : {m_displayName, m_endpoint, m_apiKey, m_modelName})
        if (field->text().trimmed().isEmpty()) return false;
    return true;
}

void AddCustomModelCardView::expandForm() {
    m_isExpanded = true;
    if (!m_editingModel) {
        if (m_endpoint->text().isEmpty()) m_endpoint->setText(exampleEndpoint);
        if (m_modelName->text().isEmpty()) m_modelName->setText(QStringLiteral("large-v3-turbo"));
    } else {
        loadEditingModel();
    }
    refresh();
    m_displayName->setFocus();
}

void AddCustomModelCardView::collapseForm() {
    m_isExpanded = false;
    clearForm();
    refresh();
}

void AddCustomModelCardView::loadEditingModel() {
    if (!m_editingModel) return;
    m_isExpanded = true;
    m_displayName->setText(m_editingModel->displayName);
    m_endpoint->setText(m_editingModel->apiEndpoint);
    m_modelName->setText(m_editingModel->modelName);
    m_apiKey->setText(m_keys.getCustomModelAPIKey(m_editingModel->id).value_or(QString()));
    m_multilingual->setChecked(m_editingModel->isMultilingualModel);
    refresh();
}

void AddCustomModelCardView::clearForm() {
    for (QLineEdit* field : {m_displayName, m_endpoint, m_apiKey, m_modelName}) field->clear();
    m_multilingual->setChecked(true);
}

void AddCustomModelCardView::submitForm() {
    if (!isFormValid() || m_isSaving) return;
    const QString displayName = m_displayName->text().trimmed();
    const QString endpoint = m_endpoint->text().trimmed();
    const QString key = m_apiKey->text().trimmed();
    const QString modelName = m_modelName->text().trimmed();
    const QString name = displayName.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
    m_validationErrors =
        m_manager.validateModel(name, displayName, endpoint, key, modelName,
                                m_editingModel ? std::optional<QUuid>(m_editingModel->id) : std::nullopt);
    if (!m_validationErrors.isEmpty()) {
        showErrors();
        Q_EMIT saveFinished(false);
        return;
    }
    auto schedule = [this, name, displayName, endpoint, key, modelName, editing = m_editingModel] {
        m_isSaving = true;
        refresh();
        QTimer::singleShot(500, this, [this, name, displayName, endpoint, key, modelName, editing] {
            saveModel(name, displayName, endpoint, key, modelName, editing);
        });
    };
    // The key and the audio would cross the network unencrypted: the user decides.
    if (const std::optional<QString> warning = CustomModelManager::insecureEndpointWarning(endpoint)) {
        auto* confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("Unencrypted Endpoint"), *warning,
                                        QMessageBox::Cancel, this);
        confirm->setObjectName(QStringLiteral("insecureEndpointAlert"));
        confirm->setTextFormat(Qt::PlainText);
        confirm->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* proceed = confirm->addButton(QStringLiteral("Save Anyway"), QMessageBox::AcceptRole);
        proceed->setObjectName(QStringLiteral("saveAnywayButton"));
        connect(confirm, &QMessageBox::buttonClicked, this, [proceed, schedule](QAbstractButton* button) {
            if (button == proceed) schedule();
        });
        confirm->open();
        return;
    }
    schedule();
}

void AddCustomModelCardView::saveModel(QString name, QString displayName, QString endpoint, QString key,
                                       QString modelName, std::optional<CustomCloudModel> editing) {
    CustomCloudModel model;
    if (editing) model.id = editing->id;
    model.name = name;
    model.displayName = displayName;
    model.description = QStringLiteral("Custom transcription model");
    model.provider = ModelProvider::custom;
    model.apiEndpoint = endpoint;
    model.modelName = modelName;
    model.isMultilingualModel = m_multilingual->isChecked();
    model.supportedLanguages = PredefinedModels::languageDictionary(model.isMultilingualModel, ModelProvider::local);
    if (!m_keys.saveCustomModelAPIKey(key, model.id)) {
        m_validationErrors = {QStringLiteral(
            "Failed to securely save API Key to Keychain. Please check your system settings or try again.")};
        m_isSaving = false;
        showErrors();
        Q_EMIT saveFinished(false);
        return;
    }
    if (editing) {
        m_manager.updateModel(model);
    } else {
        QList<CustomCloudModel> models = m_manager.customModels();
        models.append(model);
        m_manager.setCustomModels(models);
        m_manager.saveCustomModels();
    }
    if (m_onModelAdded) m_onModelAdded();
    m_isExpanded = false;
    clearForm();
    m_isSaving = false;
    refresh();
    Q_EMIT saveFinished(true);
}

void AddCustomModelCardView::showErrors() {
    m_alert->setText(m_validationErrors.join(QLatin1Char('\n')));
    m_alert->open();
}

void AddCustomModelCardView::refresh() {
    const bool editing = m_editingModel.has_value();
    m_expandButton->setText(editing ? QStringLiteral("Edit Model") : QStringLiteral("Add Model"));
    m_expandButton->setVisible(!m_isExpanded);
    m_form->setVisible(m_isExpanded);
    m_title->setText(editing ? QStringLiteral("Edit Custom Model") : QStringLiteral("Add Custom Model"));
    m_saveButton->setEnabled(isFormValid() && !m_isSaving);
    if (m_isSaving) m_saveButton->setText(QStringLiteral("Saving…"));
    else m_saveButton->setText(editing ? QStringLiteral("Update Model") : QStringLiteral("Add Model"));
}

}  // namespace quillsong
