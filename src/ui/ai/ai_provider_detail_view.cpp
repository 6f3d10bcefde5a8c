#include "ui/ai/ai_provider_detail_view.h"

#include "ui/common/busy_spinner.h"
#include "ui/common/divider.h"
#include "enhancement/ai_service.h"
#include "enhancement/apple_foundation_model_service.h"
#include "enhancement/llama_local_model_service.h"
#include "enhancement/ollama_service.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"
#include "ui/ai/ai_widgets.h"
#include "ui/ai/llama_model_card.h"
#include "ui/common/flow_layout.h"
#include "ui/common/info_tip.h"
#include "model/settings/settings_keys.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillsong {
namespace {

enum KeyDisplay { entryDisplay = 0, keychainDisplay = 1, environmentDisplay = 2 };

// A web address with a host, as typed.
bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QStringLiteral("section_") + title);
    return box;
}

QLabel* plain(const QString& text, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (name) label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* secureField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("API Key"));
    field->setAccessibleName(QStringLiteral("API Key"));
    return field;
}

// "Get API Key": the provider's key console in the browser.
QWidget* apiKeyLink(AIProvider provider, QWidget* parent) {
    const std::optional<QUrl> page = apiKeyURL(provider);
    if (!page) return nullptr;
    auto* link = new QToolButton(parent);
    link->setObjectName(QStringLiteral("getAPIKeyLink"));
    link->setText(QStringLiteral("Get API Key"));
    link->setToolTip(page->toString());
    link->setCursor(Qt::PointingHandCursor);
    link->setAutoRaise(true);
    link->setStyleSheet(
        QStringLiteral("QToolButton { color: #0a84ff; background: rgba(10,132,255,0.1);"
                       " border-radius: 6px; padding: 4px 8px; }"));
    QObject::connect(link, &QToolButton::clicked, link, [url = *page] { InfoTip::openLink(url); });
    return link;
}

}  // namespace

AIProviderDetailView::AIProviderDetailView(AIProvider provider, AIService& ai, APIKeyManager& keys,
                                           LlamaLocalModelService& local, UserDefaults& defaults, QWidget* parent)
    : QScrollArea(parent), m_provider(provider), m_ai(ai), m_keys(keys), m_local(local), m_defaults(defaults) {
    setObjectName(QStringLiteral("aiProviderDetailView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    content->setBackgroundRole(QPalette::Base);
    content->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(16);
    setWidget(content);

    m_ollamaBaseURL = m_defaults.stringValue(settings::ollamaBaseURL).value_or(kDefaultOllamaBaseURL);
    m_selectedOllamaModel = m_defaults.stringValue(settings::ollamaSelectedModel).value_or(QStringLiteral("mistral"));

    buildHeader(layout);
    switch (provider) {
    case AIProvider::apple: layout->addWidget(buildAppleSection()); break;
    case AIProvider::ollama: layout->addWidget(buildOllamaSection()); break;
    case AIProvider::mlxLocal: layout->addWidget(buildLocalModelsSection()); break;
    case AIProvider::custom: layout->addWidget(buildCustomSection()); break;
    default: layout->addWidget(buildKeySection()); break;
    }
    layout->addStretch(1);  // the sections keep their own height

    connect(&m_ai, &AIService::changed, this, &AIProviderDetailView::refresh);
    connect(&m_keys, &APIKeyManager::envKeyValidationResultsChanged, this, &AIProviderDetailView::refresh);
    connect(&m_keys, &APIKeyManager::apiKeyChanged, this, &AIProviderDetailView::refresh);
    connect(&m_keys, &APIKeyManager::keychainAnswered, this, [this](const QString& account) {
        if (account == APIKeyManager::keychainAccount(toText(m_provider))) refresh();
    });
    connect(&m_local, &LlamaLocalModelService::changed, this, &AIProviderDetailView::refresh);
    refresh();
}

AIProviderDetailView::~AIProviderDetailView() = default;

void AIProviderDetailView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (m_provider == AIProvider::ollama && !event->spontaneous()) startOllamaCheck();
}

void AIProviderDetailView::buildHeader(QVBoxLayout* layout) {
    QWidget* content = layout->parentWidget();
    auto* back = new QToolButton(content);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("‹ AI Providers"));
    back->setAutoRaise(true);
    back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    back->setToolTip(QStringLiteral("Back (Alt+Left)"));
    connect(back, &QToolButton::clicked, this, &AIProviderDetailView::backRequested);
    layout->addWidget(back, 0, Qt::AlignLeft);

    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new ProviderIconView(m_provider, 40, content));
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* name = plain(displayName(m_provider), content, "providerName");
    QFont f = name->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setWeight(QFont::DemiBold);
    name->setFont(f);
    column->addWidget(name);
    m_status = new StatusLine(content);
    column->addWidget(m_status);
    row->addLayout(column);
    row->addStretch();
    layout->addLayout(row);
}

QWidget* AIProviderDetailView::buildAppleSection() {
    auto* box = section(QStringLiteral("Status"), widget());
    auto* layout = new QVBoxLayout(box);
    const bool available =
        AppleFoundationModelService::isSystemModelSupported() &&
        AppleFoundationModelService::foundationModelAvailability() == FoundationModelAvailability::available;
    auto* text = plain(available ? QStringLiteral("Ready to use. Private & Free.")
                                 : QStringLiteral("An on-device system language model is not available on Linux."),
                       box, "availabilityText");
    text->setWordWrap(true);
    text->setStyleSheet(available ? QString() : QStringLiteral("color: #ff9500"));
    layout->addWidget(text);
    return box;
}

// MARK: local models

QWidget* AIProviderDetailView::buildLocalModelsSection() {
    auto* box = section(QStringLiteral("Models"), widget());
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(10);
    m_localCards = new QVBoxLayout;
    m_localCards->setSpacing(8);
    layout->addLayout(m_localCards);
    auto* note = plain(QStringLiteral("Runs entirely on your device. Your data never leaves your computer."), box,
                       "privacyNote");
    note->setFont(captionFont(note->font()));
    note->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(note);
    return box;
}

void AIProviderDetailView::refreshLocalModels() {
    if (!m_localCards) return;
    clearLayoutLater(m_localCards);
    for (const LlamaModelDefinition& model : LlamaLocalModelService::allModels()) {
        const QString id = model.id;
        const bool active = m_local.activeModelID() == id && m_local.hasModelContainer();
        LlamaModelCard::Actions actions;
        QPointer<LlamaLocalModelService> local(&m_local);
        actions.onDownload = [local, id] {
            if (local) local->downloadModel(id);
        };
        actions.onUseModel = [local, id] {
            if (local) local->loadModel(id);
        };
        actions.onDelete = [local, id] {
            if (local) local->deleteModel(id);
        };
        actions.onCancelDownload = [local, id] {
            if (local) local->cancelDownload(id);
        };
        m_localCards->addWidget(new LlamaModelCard(model, m_local.state(id), active, std::move(actions), widget()));
    }
}

// MARK: Ollama

QWidget* AIProviderDetailView::buildOllamaSection() {
    auto* box = section(QStringLiteral("Configuration"), widget());
    auto* layout = new QVBoxLayout(box);
    m_addressRow = new QStackedWidget(box);
    m_addressRow->setObjectName(QStringLiteral("addressRow"));
    auto* display = new QWidget(m_addressRow);
    auto* d = new QHBoxLayout(display);
    d->setContentsMargins(0, 0, 0, 0);
    d->addWidget(plain(QStringLiteral("Server"), display));
    d->addStretch();
    m_addressText = plain(m_ollamaBaseURL, display, "serverAddress");
    m_addressText->setForegroundRole(QPalette::PlaceholderText);
    d->addWidget(m_addressText);
    auto* edit = new QPushButton(QStringLiteral("Edit"), display);
    edit->setObjectName(QStringLiteral("editAddressButton"));
    d->addWidget(edit);
    auto* reset = new QToolButton(display);
    reset->setObjectName(QStringLiteral("resetAddressButton"));
    reset->setText(QStringLiteral("↺"));
    reset->setToolTip(QStringLiteral("Reset to default"));
    reset->setAccessibleName(QStringLiteral("Reset to default"));
    d->addWidget(reset);
    m_addressRow->addWidget(display);

    auto* editing = new QWidget(m_addressRow);
    auto* e = new QVBoxLayout(editing);
    e->setContentsMargins(0, 0, 0, 0);
    auto* fieldRow = new QHBoxLayout;
    m_addressField = new QLineEdit(editing);
    m_addressField->setObjectName(QStringLiteral("addressField"));
    m_addressField->setPlaceholderText(QStringLiteral("Base URL"));
    fieldRow->addWidget(m_addressField, 1);
    auto* save = new QPushButton(QStringLiteral("Save"), editing);
    save->setObjectName(QStringLiteral("saveAddressButton"));
    fieldRow->addWidget(save);
    e->addLayout(fieldRow);
    m_addressError =
        plain(QStringLiteral("Enter an http:// or https:// address with a host name."), editing, "addressError");
    m_addressError->setStyleSheet(QStringLiteral("color: #ff3b30"));
    m_addressError->setFont(captionFont(m_addressError->font()));
    m_addressError->hide();
    e->addWidget(m_addressError);
    m_addressRow->addWidget(editing);
    m_addressRow->setFixedHeight(m_addressRow->sizeHint().height());
    layout->addWidget(m_addressRow);

    connect(edit, &QPushButton::clicked, this, [this] {
        m_addressField->setText(m_ollamaBaseURL);
        m_addressError->hide();
        m_addressRow->setCurrentIndex(1);
        m_addressField->setFocus();
    });
    connect(reset, &QToolButton::clicked, this, &AIProviderDetailView::resetOllamaBaseURL);
    connect(save, &QPushButton::clicked, this, &AIProviderDetailView::saveOllamaBaseURL);
    connect(m_addressField, &QLineEdit::textEdited, m_addressError, &QLabel::hide);

    auto* checkRow = new QHBoxLayout;
    m_checkButton = new QPushButton(QStringLiteral("Check Connection"), box);
    m_checkButton->setObjectName(QStringLiteral("checkConnectionButton"));
    checkRow->addWidget(m_checkButton);
    auto* spinner = new BusySpinner(12, box);
    spinner->setObjectName(QStringLiteral("checkSpinner"));
    spinner->hide();
    checkRow->addWidget(spinner);
    checkRow->addStretch();
    layout->addLayout(checkRow);
    connect(m_checkButton, &QPushButton::clicked, this, &AIProviderDetailView::startOllamaCheck);

    m_modelRow = new QWidget(box);
    auto* m = new QHBoxLayout(m_modelRow);
    m->setContentsMargins(0, 0, 0, 0);
    m->addWidget(plain(QStringLiteral("Model"), m_modelRow));
    m->addStretch();
    m_modelPicker = new QComboBox(m_modelRow);
    m_modelPicker->setObjectName(QStringLiteral("ollamaModelPicker"));
    m_modelPicker->setAccessibleName(QStringLiteral("Model"));
    m->addWidget(m_modelPicker);
    m_modelRow->hide();
    layout->addWidget(m_modelRow);
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        m_selectedOllamaModel = m_modelPicker->itemText(index);
        m_ai.updateSelectedOllamaModel(m_selectedOllamaModel);
    });
    return box;
}

void AIProviderDetailView::saveOllamaBaseURL() {
    const QString typed = m_addressField->text();
    if (!isWebAddress(typed)) {
        // Nothing is stored; the user corrects the address in place.
        m_addressError->show();
        return;
    }
    m_ollamaBaseURL = typed;
    m_ai.updateOllamaBaseURL(typed);
    startOllamaCheck();
    m_addressRow->setCurrentIndex(0);
    refreshOllama();
}

void AIProviderDetailView::resetOllamaBaseURL() {
    m_ollamaBaseURL = kDefaultOllamaBaseURL;
    m_ai.updateOllamaBaseURL(m_ollamaBaseURL);
    startOllamaCheck();
    refreshOllama();
}

void AIProviderDetailView::startOllamaCheck() {
    ++m_ollamaChecks;
    const quint64 check = ++m_ollamaCheckSerial;
    const QString address = m_ai.ollamaService().baseURL();
    QPointer<AIProviderDetailView> self(this);
    m_ai.checkOllamaConnection([self, check, address](bool connected) {
        if (self) self->handleOllamaConnectionResult(check, address, connected);
    });
    refresh();
}

void AIProviderDetailView::handleOllamaConnectionResult(quint64 check, QString address, bool connected) {
    // Only the newest check of the address in force speaks; older ones just end.
    const bool current = check == m_ollamaCheckSerial && address == m_ai.ollamaService().baseURL();
    if (!current) {
        --m_ollamaChecks;
        refresh();
        return;
    }
    if (!connected) {
        --m_ollamaChecks;
        m_ollamaModels.clear();
        refresh();
        showError(QStringLiteral(
            "Could not connect to Ollama. Please check if Ollama is running and the base URL is correct."));
        Q_EMIT ollamaCheckFinished();
        return;
    }
    [](QPointer<AIProviderDetailView> self, quint64 check, QString address) -> QCoro::Task<void> {
        auto refreshing = self->m_ai.ollamaService().refreshModels();
        co_await std::move(refreshing);
        if (!self) co_return;
        --self->m_ollamaChecks;
        if (check == self->m_ollamaCheckSerial && address == self->m_ai.ollamaService().baseURL()) {
            self->m_ollamaModels.clear();
            for (const OllamaModel& model : self->m_ai.ollamaService().availableModels())
                self->m_ollamaModels.append(model.name);
            if (!self->m_ollamaModels.isEmpty() && !self->m_ollamaModels.contains(self->m_selectedOllamaModel)) {
                self->m_selectedOllamaModel = self->m_ollamaModels.first();
                self->m_ai.updateSelectedOllamaModel(self->m_selectedOllamaModel);
            }
        }
        self->refresh();
        Q_EMIT self->ollamaCheckFinished();
    }(QPointer<AIProviderDetailView>(this), check, address);
}

void AIProviderDetailView::refreshOllama() {
    if (!m_addressRow) return;
    m_addressText->setText(m_ollamaBaseURL);
    widget()->findChild<BusySpinner*>(QStringLiteral("checkSpinner"))->setVisible(m_ollamaChecks > 0);
    m_modelRow->setVisible(!m_ollamaModels.isEmpty());
    if (QStringList current; true) {
        for (int i = 0; i < m_modelPicker->count(); ++i) current.append(m_modelPicker->itemText(i));
        if (current != m_ollamaModels) {
            m_modelPicker->clear();
            m_modelPicker->addItems(m_ollamaModels);
        }
    }
    m_modelPicker->setCurrentIndex(int(m_ollamaModels.indexOf(m_selectedOllamaModel)));
}

// MARK: keys

QWidget* AIProviderDetailView::buildKeySection() {
    auto* box = section(QStringLiteral("API Key"), widget());
    auto* layout = new QVBoxLayout(box);
    m_keyDisplays = new QStackedWidget(box);
    m_keyDisplays->setObjectName(QStringLiteral("keyDisplays"));

    auto addSaveRow = [this](QWidget* page, QVBoxLayout* into, const QString& label, const char* name) {
        auto* row = new QHBoxLayout;
        if (QWidget* link = apiKeyLink(m_provider, page)) row->addWidget(link);
        row->addStretch();
        auto* spinner = new BusySpinner(12, page);
        spinner->setObjectName(QStringLiteral("verifySpinner"));
        spinner->hide();
        row->addWidget(spinner);
        auto* button = new QPushButton(label, page);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefault(true);
        row->addWidget(button);
        into->addLayout(row);
        return button;
    };

    // No key: the entry.
    auto* entry = new QWidget(m_keyDisplays);
    auto* el = new QVBoxLayout(entry);
    el->setContentsMargins(0, 0, 0, 0);
    m_keyField = secureField(entry, "apiKeyField");
    el->addWidget(m_keyField);
    m_verifyButton = addSaveRow(entry, el, QStringLiteral("Verify and Save"), "verifyAndSaveButton");
    m_keyDisplays->addWidget(entry);

    // A stored key, never shown.
    auto* stored = new QWidget(m_keyDisplays);
    auto* sl = new QHBoxLayout(stored);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(plain(QStringLiteral("API Key"), stored));
    sl->addStretch();
    auto* dots = plain(QStringLiteral("••••••••"), stored, "maskedKey");
    dots->setForegroundRole(QPalette::PlaceholderText);
    sl->addWidget(dots);
    m_keySetLabel = dots;
    m_removeButton = new QPushButton(QStringLiteral("Remove"), stored);
    m_removeButton->setObjectName(QStringLiteral("removeKeyButton"));
    m_removeButton->setStyleSheet(QStringLiteral("color: #ff3b30"));
    sl->addWidget(m_removeButton);
    m_keyDisplays->addWidget(stored);

    // A key from the environment: only the variable's name is shown.
    auto* env = new QWidget(m_keyDisplays);
    auto* vl = new QVBoxLayout(env);
    vl->setContentsMargins(0, 0, 0, 0);
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(plain(QStringLiteral("Source"), env));
    sourceRow->addStretch();
    m_envVariable =
        plain(QStringLiteral("$") + APIKeyManager::environmentVariableName(toText(m_provider)).value_or(QString()), env,
              "envVariableBadge");
    QFont mono = captionFont(m_envVariable->font());
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_envVariable->setFont(mono);
    m_envVariable->setStyleSheet(
        QStringLiteral("color: white; background: rgba(52,199,89,0.7); border-radius: 6px; padding: 3px 8px;"));
    sourceRow->addWidget(m_envVariable);
    vl->addLayout(sourceRow);
    m_envKeyField = secureField(env, "envApiKeyField");
    vl->addWidget(m_envKeyField);
    m_saveToKeychainButton = addSaveRow(env, vl, QStringLiteral("Save to Keyring"), "saveToKeychainButton");
    m_keyDisplays->addWidget(env);

    layout->addWidget(m_keyDisplays);
    connect(m_verifyButton, &QPushButton::clicked, this, &AIProviderDetailView::verifyAndSaveKey);
    connect(m_saveToKeychainButton, &QPushButton::clicked, this, &AIProviderDetailView::verifyAndSaveKey);
    connect(m_keyField, &QLineEdit::returnPressed, this, [this] {
        if (m_verifyButton->isEnabled()) verifyAndSaveKey();
    });
    connect(m_envKeyField, &QLineEdit::returnPressed, this, [this] {
        if (m_saveToKeychainButton->isEnabled()) verifyAndSaveKey();
    });
    connect(m_removeButton, &QPushButton::clicked, this, &AIProviderDetailView::removeKey);
    connect(m_keyField, &QLineEdit::textChanged, this, &AIProviderDetailView::refreshKeySection);
    connect(m_envKeyField, &QLineEdit::textChanged, this, &AIProviderDetailView::refreshKeySection);
    return box;
}

QWidget* AIProviderDetailView::buildCustomSection() {
    auto* box = section(QStringLiteral("Configuration"), widget());
    auto* layout = new QVBoxLayout(box);
    m_customURL = new QLineEdit(m_ai.customBaseURL(), box);
    m_customURL->setObjectName(QStringLiteral("customEndpointField"));
    m_customURL->setPlaceholderText(QStringLiteral("API Endpoint URL"));
    m_customURL->setAccessibleName(QStringLiteral("API Endpoint URL"));
    layout->addWidget(m_customURL);
    m_customURLError =
        plain(QStringLiteral("Enter an http:// or https:// address with a host name."), box, "customEndpointError");
    m_customURLError->setStyleSheet(QStringLiteral("color: #ff3b30"));
    m_customURLError->setFont(captionFont(m_customURLError->font()));
    m_customURLError->hide();
    layout->addWidget(m_customURLError);
    m_customModel = new QLineEdit(m_ai.customModel(), box);
    m_customModel->setObjectName(QStringLiteral("customModelField"));
    m_customModel->setPlaceholderText(QStringLiteral("Model Name"));
    m_customModel->setAccessibleName(QStringLiteral("Model Name"));
    layout->addWidget(m_customModel);
    auto* line = new Divider(Qt::Horizontal, box);
    layout->addWidget(line);

    m_keyDisplays = new QStackedWidget(box);
    m_keyDisplays->setObjectName(QStringLiteral("keyDisplays"));
    auto* entry = new QWidget(m_keyDisplays);
    auto* el = new QVBoxLayout(entry);
    el->setContentsMargins(0, 0, 0, 0);
    m_keyField = secureField(entry, "apiKeyField");
    el->addWidget(m_keyField);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* spinner = new BusySpinner(12, entry);
    spinner->setObjectName(QStringLiteral("verifySpinner"));
    spinner->hide();
    row->addWidget(spinner);
    m_verifyButton = new QPushButton(QStringLiteral("Verify and Save"), entry);
    m_verifyButton->setObjectName(QStringLiteral("verifyAndSaveButton"));
    row->addWidget(m_verifyButton);
    el->addLayout(row);
    m_keyDisplays->addWidget(entry);
    auto* stored = new QWidget(m_keyDisplays);
    auto* sl = new QHBoxLayout(stored);
    sl->setContentsMargins(0, 0, 0, 0);
    m_keySetLabel = plain(QStringLiteral("API Key Set"), stored, "keySetLabel");
    sl->addWidget(m_keySetLabel);
    sl->addStretch();
    m_removeButton = new QPushButton(QStringLiteral("Remove Key"), stored);
    m_removeButton->setObjectName(QStringLiteral("removeKeyButton"));
    m_removeButton->setStyleSheet(QStringLiteral("color: #ff3b30"));
    sl->addWidget(m_removeButton);
    m_keyDisplays->addWidget(stored);
    layout->addWidget(m_keyDisplays);

    connect(m_customURL, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Only a usable address (or none) is stored; anything else waits for a fix.
        const bool usable = text.isEmpty() || isWebAddress(text);
        m_customURLError->setVisible(!usable);
        if (usable) m_ai.setCustomBaseURL(text);
        refreshKeySection();
    });
    connect(m_customModel, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_ai.setCustomModel(text);
        refreshKeySection();
    });
    connect(m_verifyButton, &QPushButton::clicked, this, &AIProviderDetailView::verifyAndSaveKey);
    connect(m_removeButton, &QPushButton::clicked, this, &AIProviderDetailView::removeKey);
    connect(m_keyField, &QLineEdit::textChanged, this, &AIProviderDetailView::refreshKeySection);
    return box;
}

void AIProviderDetailView::refreshKeySection() {
    if (!m_keyDisplays) return;
    const APIKeySource source = m_keys.apiKeySource(toText(m_provider));
    if (m_provider == AIProvider::custom) {
        m_keyDisplays->setCurrentIndex(source == APIKeySource::keychain ? keychainDisplay : entryDisplay);
        const bool endpointOK = isWebAddress(m_customURL->text());
        m_verifyButton->setEnabled(!m_isVerifying && endpointOK && !m_customModel->text().isEmpty() &&
                                   !m_keyField->text().isEmpty());
    } else {
        m_keyDisplays->setCurrentIndex(source == APIKeySource::keychain      ? keychainDisplay
                                       : source == APIKeySource::environment ? environmentDisplay
                                                                             : entryDisplay);
        m_verifyButton->setEnabled(!m_isVerifying && !m_keyField->text().isEmpty());
        m_saveToKeychainButton->setEnabled(!m_isVerifying && !m_envKeyField->text().isEmpty());
    }
    // Until the keyring confirms the save, the page does not claim it holds the key.
    if (m_keySetLabel) {
        if (!m_keySetLabel->property("settledText").isValid())
            m_keySetLabel->setProperty("settledText", m_keySetLabel->text());
        m_keySetLabel->setText(m_keys.isKeyBeingWritten(toText(m_provider))
                                   ? QStringLiteral("Saving to the Keyring…")
                                   : m_keySetLabel->property("settledText").toString());
    }
    m_keyDisplays->setFixedHeight(m_keyDisplays->currentWidget()->sizeHint().height());
    for (BusySpinner* spinner : m_keyDisplays->findChildren<BusySpinner*>(QStringLiteral("verifySpinner")))
        spinner->setVisible(m_isVerifying);
}

QString AIProviderDetailView::boundedMessage(const QString& message) {
    if (message.size() <= maxAlertMessageLength) return message;
    return message.left(maxAlertMessageLength) + QStringLiteral("…");
}

void AIProviderDetailView::verifyAndSaveKey() {
    if (m_isVerifying) return;
    const bool fromEnvironmentDisplay = m_keyDisplays->currentIndex() == environmentDisplay;
    QLineEdit* field = fromEnvironmentDisplay ? m_envKeyField : m_keyField;
    const QString key = field->text();  // exactly as typed
    if (key.isEmpty()) return;
    m_isVerifying = true;
    refreshKeySection();
    [](QPointer<AIProviderDetailView> self, AIProvider provider, AIService* ai, QString key) -> QCoro::Task<void> {
        auto verifying = ai->verifyAndSaveKey(provider, key);
        const KeyVerification result = co_await std::move(verifying);
        if (!self) co_return;
        self->m_isVerifying = false;
        self->m_keyField->clear();
        if (self->m_envKeyField) self->m_envKeyField->clear();
        self->refresh();
        if (!result.isValid)
            self->showError(boundedMessage(result.message.value_or(QStringLiteral("Verification failed"))));
        Q_EMIT self->verificationFinished(result.isValid);
    }(QPointer<AIProviderDetailView>(this), m_provider, &m_ai, key);
}

void AIProviderDetailView::removeKey() {
    if (!m_ai.removeKey(m_provider)) showError(QStringLiteral("The key could not be removed from the keyring."));
    refresh();
}

void AIProviderDetailView::showError(const QString& message) {
    if (m_alert) m_alert->deleteLater();
    m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), message, QMessageBox::NoButton, this);
    m_alert->setObjectName(QStringLiteral("errorAlert"));
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->open();
}

// MARK: status

void AIProviderDetailView::refresh() {
    refreshStatus();
    refreshKeySection();
    refreshLocalModels();
    refreshOllama();
}

void AIProviderDetailView::refreshStatus() {
    using namespace StatusColors;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    switch (m_provider) {
    case AIProvider::apple: {
        const bool available =
            AppleFoundationModelService::isSystemModelSupported() &&
            AppleFoundationModelService::foundationModelAvailability() == FoundationModelAvailability::available;
        if (available) m_status->set(QStringLiteral("checkmark.circle.fill"), green, QStringLiteral("Available"));
        else m_status->set(QStringLiteral("xmark.circle.fill"), orange, QStringLiteral("Unavailable"));
        return;
    }
    case AIProvider::mlxLocal:
        if (m_local.activeModelID() && m_local.hasModelContainer())
            m_status->set(QStringLiteral("checkmark.circle.fill"), green, QStringLiteral("Model Loaded"));
        else m_status->set(QStringLiteral("circle"), secondary, QStringLiteral("No Model Loaded"));
        return;
    case AIProvider::ollama:
        if (m_ollamaChecks > 0) m_status->set({}, secondary, QStringLiteral("Checking…"), true);
        else if (!m_ollamaModels.isEmpty())
            m_status->set(QStringLiteral("checkmark.circle.fill"), green, QStringLiteral("Connected"));
        else m_status->set(QStringLiteral("xmark.circle.fill"), red, QStringLiteral("Disconnected"));
        return;
    default: break;
    }
    const QString name = toText(m_provider);
    const APIKeySource source = m_keys.apiKeySource(name);
    if (!m_keys.isKeyKnown(name)) {
        m_status->set({}, secondary, QStringLiteral("Checking…"), true);
        return;
    }
    // The service's key state speaks for this page only while it holds this provider.
    const bool mine = m_ai.selectedProvider() == m_provider;
    if (source == APIKeySource::environment && mine && m_ai.isVerifyingEnvKey()) {
        m_status->set({}, secondary, QStringLiteral("Verifying…"), true);
    } else if (source == APIKeySource::environment &&
               (mine ? !m_ai.isAPIKeyValid()
                     : m_keys.envKeyValidationResults().contains(name.toLower()) &&
                           !m_keys.environmentKeyValidation(name))) {
        m_status->set(QStringLiteral("xmark.circle.fill"), red, QStringLiteral("Invalid Key"), false, red);
    } else if (m_keys.environmentKeyValidation(name)) {
        m_status->set(QStringLiteral("checkmark.circle.fill"), green, QStringLiteral("Connected"), false,
                      source == APIKeySource::environment ? std::optional<QColor>(green) : std::nullopt);
    } else {
        m_status->set(QStringLiteral("circle"), secondary, QStringLiteral("Not Connected"));
    }
}

}  // namespace quillsong
