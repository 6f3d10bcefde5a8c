#include "ui/power_mode/configuration_view.h"
#include "ui/common/busy_spinner.h"
#include "ui/common/popover_placement.h"
#include "ui/ai/searchable_model_picker.h"

#include "engines/local_model_library.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "enhancement/llama_local_model_service.h"
#include "enhancement/ollama_service.h"
#include "input/keyboard_shortcuts.h"
#include "input/power_mode_shortcut_manager.h"
#include "model/catalog/languages.h"
#include "model/credentials/api_key_manager.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/x11/desktop_file_id.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "ui/common/app_icon.h"
#include "ui/common/language_picker_popover.h"
#include "ui/common/preset_icon_view.h"
#include "ui/common/shortcut_recorder.h"
#include "ui/power_mode/api_key_entry_sheet.h"
#include "ui/power_mode/mode_compact_row.h"
#include "ui/power_mode/preset_picker_popover.h"
#include "ui/settings/settings_widgets.h"
#include "ui/common/plain_tooltip.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QCoroTask>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace quillsong {

// --- services ------------------------------------------------------------------------------

ModeEditorFacts PowerModeServices::facts(bool ollamaConnected) const {
    ModeEditorFacts facts;
    if (models) {
        facts.models = PowerModeModelFacts::from(*models, keys);
        if (const auto& current = models->currentTranscriptionModel()) facts.currentModelName = current->name();
    }
    if (keys) {
        APIKeyManager* store = keys;
        facts.models.hasUsableAPIKey = [store](const QString& name) { return store->environmentKeyValidation(name); };
    }
    if (ai) facts.connectedAIProviders = ai->connectedProviders();
    facts.connectedAIProviders.removeAll(AIProvider::ollama);
    if (ollamaConnected) facts.connectedAIProviders.append(AIProvider::ollama);
    return facts;
}

QList<RewritePreset> PowerModeServices::presets() const {
    return enhancement ? enhancement->fetchAllPresets() : QList<RewritePreset>{};
}

QList<InstalledApplication> desktopApplications() {
    QList<InstalledApplication> apps;
    for (const DesktopApplication& app : installedDesktopApplications()) {
        apps.append({app.id, app.name, desktopEntryIcon(app.icon)});
    }
    return apps;
}

void removeMode(const PowerModeServices& services, const QUuid& id) {
    if (!services.modes) return;
    const std::optional<PowerModeConfig> fallback = services.modes->removeConfiguration(id);
    if (fallback && services.session) {
        auto applying = services.session->applyConfiguration(*fallback);
        QCoro::connect(std::move(applying), services.modes, [] {});
    }
}

namespace {

QLabel* plain(const QString& text, QWidget* parent, bool secondary = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QGroupBox* section(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QStringLiteral("section_") + QString(title).remove(QLatin1Char(' ')));
    return box;
}

// Takes a widget out of view and away from its parent, then deletes it (later, as a
// signal of it may be running).
void discard(QWidget* w) {
    w->hide();
    w->setParent(nullptr);
    w->deleteLater();
}

// Shows what a rebuild added to a holder already on screen (children added to a shown
// widget stay hidden until shown).
void showAdded(QWidget* holder) {
    for (QWidget* w : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
}

// Replaces `holder`'s layout contents.
QVBoxLayout* freshLayout(QWidget* holder) {
    if (QLayout* old = holder->layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            if (QWidget* w = item->widget()) discard(w);
            if (QLayout* l = item->layout()) {
                while (QLayoutItem* inner = l->takeAt(0)) {
                    if (QWidget* w = inner->widget()) discard(w);
                    delete inner;
                }
            }
            delete item;
        }
        delete old;
    }
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

QWidget* row(QWidget* parent, const QString& label, QWidget* value, const QString& tip = {}) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* text = plain(label, line);
    text->setWordWrap(false);
    text->setBuddy(value);
    layout->addWidget(text);
    if (!tip.isEmpty()) layout->addWidget(new InfoTip(tip, {}, line));
    layout->addStretch(1);
    if (value) {
        value->setParent(line);
        layout->addWidget(value);
    }
    return line;
}

QPushButton* linkButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

// The speech providers in the order of the Provider picker (the system transcriber is
// not offered on Linux).
const QList<std::pair<QString, QList<ModelProvider>>>& transcriptionGroups() {
    static const QList<std::pair<QString, QList<ModelProvider>>> groups{
        {QStringLiteral("On-Device"), {ModelProvider::local, ModelProvider::parakeet}},
        {QStringLiteral("Cloud"),
         {ModelProvider::groq, ModelProvider::deepgram, ModelProvider::elevenLabs, ModelProvider::mistral,
          ModelProvider::gemini, ModelProvider::soniox, ModelProvider::openAI}},
        {QStringLiteral("Custom"), {ModelProvider::custom}},
    };
    return groups;
}

const QList<std::pair<QString, QList<AIProvider>>>& aiGroups() {
    static const QList<std::pair<QString, QList<AIProvider>>> groups{
        {QStringLiteral("On-Device"), {AIProvider::mlxLocal, AIProvider::ollama}},
        {QStringLiteral("Cloud"),
         {AIProvider::cerebras, AIProvider::groq, AIProvider::gemini, AIProvider::anthropic, AIProvider::openAI,
          AIProvider::openRouter, AIProvider::mistral, AIProvider::grok, AIProvider::zai, AIProvider::kimi,
          AIProvider::vercelAIGateway, AIProvider::huggingFace}},
        {QStringLiteral("Custom"), {AIProvider::custom}},
    };
    return groups;
}

// A grouped combo box: section titles are disabled items.
void addGroup(QComboBox* box, const QString& title) {
    box->addItem(title);
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    QStandardItem* item = model->item(box->count() - 1);
    item->setEnabled(false);
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
}

QString symbolSuffix(const QString& symbol) {
    if (symbol == QLatin1String("arrow.down.circle")) return QStringLiteral("  (download a model)");
    if (symbol == QLatin1String("key.slash.fill")) return QStringLiteral("  (no API key)");
    if (symbol == QLatin1String("gearshape")) return QStringLiteral("  (set up)");
    return {};
}

bool isFetchedList(AIProvider p) {
    return p == AIProvider::openRouter || p == AIProvider::vercelAIGateway || p == AIProvider::huggingFace;
}

}  // namespace

// --- the form ------------------------------------------------------------------------------

ConfigurationView::ConfigurationView(ConfigurationMode mode, PowerModeServices services, QWidget* parent)
    : QWidget(parent), m_s(std::move(services)) {
    setObjectName(QStringLiteral("configurationView"));
    if (!m_s.installedApps) m_s.installedApps = desktopApplications;
    if (mode.edited) {
        // The stored mode, not the page's copy of it.
        const PowerModeConfig stored = m_s.modes->configuration(mode.edited->id).value_or(*mode.edited);
        m_form = ConfigurationForm::forEdit(stored, *m_s.defaults);
        m_form.mode = ConfigurationMode::edit(*mode.edited);
        m_payloadName = mode.edited->name;
    } else {
        m_form = ConfigurationForm::forAdd(m_s.defaults->stringValue(settings::selectedAIProvider), *m_s.defaults);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 16, 10);
    auto* back = linkButton(QStringLiteral("‹ Modes"), QStringLiteral("backButton"), this);
    back->setFlat(true);
    back->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(back, &QPushButton::clicked, this, &ConfigurationView::leaveWithoutSaving);
    bar->addWidget(back);
    auto* title = new QLabel(mode.edited ? QStringLiteral("Edit Mode") : QStringLiteral("Add Mode"), this);
    title->setObjectName(QStringLiteral("editorTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    bar->addStretch(1);
    bar->addWidget(title);
    bar->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &ConfigurationView::saveConfiguration);
    // Ctrl+S saves from anywhere in the form (Return in the name field as well).
    auto* saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, [this] {
        if (m_save->isEnabled()) saveConfiguration();
    });
    bar->addWidget(m_save);
    outer->addLayout(bar);
    // Why Save is off, under the bar while it is.
    m_saveBlocker = new QLabel(this);
    m_saveBlocker->setObjectName(QStringLiteral("saveBlocker"));
    m_saveBlocker->setTextFormat(Qt::PlainText);
    m_saveBlocker->setWordWrap(true);
    m_saveBlocker->setAlignment(Qt::AlignRight);
    m_saveBlocker->setContentsMargins(16, 0, 16, 6);
    m_saveBlocker->setForegroundRole(QPalette::PlaceholderText);
    m_saveBlocker->hide();
    outer->addWidget(m_saveBlocker);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(14);
    buildGeneral(column);
    buildTriggers(column);
    auto* transcription = section(QStringLiteral("Transcription"), content);
    m_transcription = new QWidget(transcription);
    (new QVBoxLayout(transcription))->addWidget(m_transcription);
    column->addWidget(transcription);
    auto* ai = section(QStringLiteral("AI Processing"), content);
    auto* aiColumn = new QVBoxLayout(ai);
    m_aiSwitch = new QCheckBox(QStringLiteral("Enable AI Processing"), ai);
    m_aiSwitch->setObjectName(QStringLiteral("aiSwitch"));
    m_aiSwitch->setChecked(m_form.isAIEnhancementEnabled);
    connect(m_aiSwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_form.isAIEnhancementEnabled = on;
        if (on) seedAIProcessingDefaults();
        refresh();
    });
    aiColumn->addWidget(m_aiSwitch);
    m_ai = new QWidget(ai);
    aiColumn->addWidget(m_ai);
    column->addWidget(ai);
    buildOptions(column);
    if (mode.edited) {
        auto* duplicate = linkButton(QStringLiteral("Duplicate Mode"), QStringLiteral("duplicateButton"), content);
        connect(duplicate, &QPushButton::clicked, this, &ConfigurationView::duplicateMode);
        column->addWidget(duplicate);
        if (!mode.edited->isDefault) {
            auto* remove = linkButton(QStringLiteral("Delete Mode"), QStringLiteral("deleteButton"), content);
            QPalette red = remove->palette();
            red.setColor(QPalette::ButtonText, QColor(0xd7, 0x00, 0x15));
            remove->setPalette(red);
            connect(remove, &QPushButton::clicked, this, &ConfigurationView::confirmDelete);
            column->addWidget(remove);
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The rows follow the models, keys and AI services while the form is open.
    if (m_s.models) {
        connect(m_s.models, &LocalModelLibrary::allAvailableModelsChanged, this, &ConfigurationView::refresh);
        connect(m_s.models, &LocalModelLibrary::availableModelsChanged, this, &ConfigurationView::refresh);
        connect(m_s.models, &LocalModelLibrary::parakeetDownloadStatesChanged, this, &ConfigurationView::refresh);
        connect(m_s.models, &LocalModelLibrary::currentTranscriptionModelChanged, this, &ConfigurationView::refresh);
    }
    if (m_s.ai) connect(m_s.ai, &AIService::changed, this, &ConfigurationView::refresh);
    if (m_s.keys) connect(m_s.keys, &APIKeyManager::envKeyValidationResultsChanged, this, &ConfigurationView::refresh);
    if (m_s.enhancement) connect(m_s.enhancement, &AIEnhancementService::changed, this, &ConfigurationView::refresh);
    if (m_s.ai && m_s.ai->localModels())
        connect(m_s.ai->localModels(), &LlamaLocalModelService::changed, this, &ConfigurationView::refresh);
    NotificationCenter::defaultCenter().addObserver(Notifications::aiProviderKeyChanged, this,
                                                    [this](const Notification&) { refresh(); });
}

ConfigurationView::~ConfigurationView() {
    // A form that goes away unsaved (its page closed) forgets a new mode's shortcut.
    if (!m_left && !m_form.mode.edited && m_s.shortcuts) m_s.shortcuts->reset(shortcutName());
}

QString ConfigurationView::shortcutName() const {
    return PowerModeShortcutManager::shortcutName(m_form.powerModeConfigId);
}

bool ConfigurationView::hasShortcut() const { return m_s.shortcuts && m_s.shortcuts->hasShortcut(shortcutName()); }

void ConfigurationView::buildGeneral(QVBoxLayout* column) {
    auto* box = section(QStringLiteral("General"), this);
    auto* line = new QHBoxLayout(box);
    line->setSpacing(12);
    if (m_form.isEditingDefault()) {
        auto* icon = new QLabel(box);
        icon->setObjectName(QStringLiteral("defaultModeIcon"));
        icon->setPixmap(quillsongIcon().pixmap(32, 32));
        line->addWidget(icon);
        auto* name = plain(m_form.configName, box);
        name->setObjectName(QStringLiteral("fixedName"));
        line->addWidget(name, 1);
    } else {
        auto* emoji = new QPushButton(m_form.selectedEmoji, box);
        emoji->setObjectName(QStringLiteral("emojiButton"));
        emoji->setAccessibleName(QStringLiteral("Mode icon"));
        emoji->setFixedSize(40, 40);
        QFont big = emojiFont(emoji->font());
        big.setPointSizeF(big.pointSizeF() * 1.6);
        emoji->setFont(big);
        connect(emoji, &QPushButton::clicked, this, [this, emoji] { openEmojiPicker(emoji); });
        line->addWidget(emoji);
        m_name = new QLineEdit(m_form.configName, box);
        m_name->setObjectName(QStringLiteral("nameField"));
        m_name->setPlaceholderText(QStringLiteral("Name"));
        connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_form.configName = text;
            updateSaveState();
        });
        // Return in the name saves, as the form's default action.
        connect(m_name, &QLineEdit::returnPressed, this, [this] {
            if (m_save->isEnabled()) saveConfiguration();
        });
        line->addWidget(m_name, 1);
    }
    column->addWidget(box);
}

void ConfigurationView::buildTriggers(QVBoxLayout* column) {
    auto* box = section(QStringLiteral("Trigger Scenarios"), this);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(10);
    auto* appsHeader = new QHBoxLayout;
    appsHeader->addWidget(plain(QStringLiteral("Applications"), box));
    appsHeader->addStretch(1);
    auto* addApp = new AddIconButton(QStringLiteral("Add application"), box);
    addApp->setObjectName(QStringLiteral("addApplication"));
    connect(addApp, &AddIconButton::clicked, this, &ConfigurationView::openAppPicker);
    appsHeader->addWidget(addApp);
    layout->addLayout(appsHeader);
    m_apps = new QWidget(box);
    layout->addWidget(m_apps);

    layout->addWidget(plain(QStringLiteral("Websites"), box));
    auto* entry = new QHBoxLayout;
    m_website = new QLineEdit(box);
    m_website->setObjectName(QStringLiteral("websiteField"));
    m_website->setPlaceholderText(QStringLiteral("Enter website URL (e.g., github.com)"));
    auto* addSite = new AddIconButton(QStringLiteral("Add website"), box);
    addSite->setObjectName(QStringLiteral("addWebsite"));
    addSite->setEnabled(false);
    connect(m_website, &QLineEdit::textChanged, this, [this, addSite](const QString& text) {
        addSite->setEnabled(!text.isEmpty());
        m_websiteError->hide();
    });
    connect(m_website, &QLineEdit::returnPressed, this, &ConfigurationView::addWebsite);
    connect(addSite, &AddIconButton::clicked, this, &ConfigurationView::addWebsite);
    entry->addWidget(m_website, 1);
    entry->addWidget(addSite);
    layout->addLayout(entry);
    m_websiteError = plain(QString(), box);
    m_websiteError->setObjectName(QStringLiteral("websiteError"));
    QPalette orange = m_websiteError->palette();
    orange.setColor(QPalette::WindowText, QColor(0xc9, 0x34, 0x00));
    m_websiteError->setPalette(orange);
    m_websiteError->hide();
    layout->addWidget(m_websiteError);
    m_sites = new QWidget(box);
    layout->addWidget(m_sites);
    column->addWidget(box);
}

void ConfigurationView::buildOptions(QVBoxLayout* column) {
    auto addSwitch = [this](QGroupBox* box, QVBoxLayout* layout, const QString& label, const QString& tip, bool& field,
                            const QString& objectName) {
        auto* check = new QCheckBox(box);
        check->setObjectName(objectName);
        check->setChecked(field);
        check->setAccessibleName(label);
        connect(check, &QCheckBox::toggled, this, [&field](bool on) { field = on; });
        layout->addWidget(row(box, label, check, tip));
        return check;
    };
    auto* formatting = section(QStringLiteral("Formatting"), this);
    auto* f = new QVBoxLayout(formatting);
    addSwitch(formatting, f, QStringLiteral("Smart Insert"),
              QStringLiteral("Auto-adjust spacing and capitalization when inserting text."),
              m_form.isSmartInsertEnabled, QStringLiteral("smartInsertSwitch"));
    addSwitch(formatting, f, QStringLiteral("Automatic Text Formatting"),
              QStringLiteral("Apply intelligent text formatting to break large block of text into paragraphs."),
              m_form.isTextFormattingEnabled, QStringLiteral("textFormattingSwitch"));
    column->addWidget(formatting);

    auto* advanced = section(QStringLiteral("Advanced"), this);
    auto* a = new QVBoxLayout(advanced);
    addSwitch(advanced, a, QStringLiteral("Auto Send"),
              QStringLiteral("Automatically presses the Return/Enter key after pasting text. Useful for chat "
                             "applications or forms."),
              m_form.isAutoSendEnabled, QStringLiteral("autoSendSwitch"));
    if (m_s.shortcuts) {
        m_recorder = new ShortcutRecorder(*m_s.shortcuts, shortcutName(), advanced);
        m_recorder->setMinimumHeight(28);
        a->addWidget(row(advanced, QStringLiteral("Keyboard Shortcut"), m_recorder,
                         QStringLiteral("Assign a unique keyboard shortcut to instantly activate this Mode and "
                                        "start recording.")));
    }
    column->addWidget(advanced);
}

void ConfigurationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_prepared) return;
    m_prepared = true;
    // The work of the first showing.
    if (!m_form.mode.edited && m_s.ai) {
        if (!m_form.selectedAIProvider) m_form.selectedAIProvider = toText(m_s.ai->selectedProvider());
        if ((!m_form.selectedAIModel || m_form.selectedAIModel->isEmpty()))
            if (const auto p = aiProviderFromText(*m_form.selectedAIProvider))
                m_form.selectedAIModel = defaultModel(*p, *m_s.defaults);
    }
    const ModeEditorFacts facts = m_s.facts(m_form.localOllamaConnected);
    m_form.prepareTranscriptionProvider(facts.models, m_s.modes->getDefaultConfiguration());
    if (m_form.selectedAIProvider == QStringLiteral("Ollama")) loadOllamaModels();
    if (m_form.isAIEnhancementEnabled && !m_form.selectedPromptId) {
        const QList<RewritePreset> presets = m_s.presets();
        if (!presets.isEmpty()) m_form.selectedPromptId = presets.first().id;
    }
    refresh();
    if (m_name) QTimer::singleShot(100, m_name, [name = m_name] { name->setFocus(); });
}

bool ConfigurationView::canSave() const { return m_form.canSave(m_s.facts(m_form.localOllamaConnected)); }

void ConfigurationView::updateSaveState() {
    const std::optional<QString> blocker = m_form.saveBlocker(m_s.facts(m_form.localOllamaConnected));
    m_save->setEnabled(!blocker);
    m_save->setToolTip(blocker.value_or(QString()));
    m_saveBlocker->setText(blocker.value_or(QString()));
    m_saveBlocker->setVisible(blocker.has_value());
}

void ConfigurationView::refresh() {
    rebuildTriggerLists();
    rebuildTranscription();
    rebuildAI();
    for (QWidget* holder : {m_apps, m_sites, m_transcription, m_ai}) showAdded(holder);
    updateSaveState();
}

void ConfigurationView::rebuildTriggerLists() {
    QVBoxLayout* apps = freshLayout(m_apps);
    if (m_form.selectedAppConfigs.isEmpty()) {
        auto* none = plain(QStringLiteral("No applications added"), m_apps, true);
        none->setObjectName(QStringLiteral("noApplications"));
        apps->addWidget(none);
    } else {
        auto* grid = new QGridLayout;
        grid->setSpacing(10);
        const QList<InstalledApplication> installed = m_s.installedApps();
        int index = 0;
        for (const AppConfig& app : m_form.selectedAppConfigs) {
            auto* cell = new QWidget(m_apps);
            cell->setObjectName(QStringLiteral("appCell_") + app.bundleIdentifier);
            cell->setFixedSize(54, 54);
            auto* icon = new QLabel(cell);
            icon->setGeometry(0, 6, 44, 44);
            QIcon image;
            for (const InstalledApplication& known : installed)
                if (known.bundleId == app.bundleIdentifier) image = known.icon;
            if (image.isNull()) image = genericApplicationIcon();  // no longer installed
            icon->setPixmap(image.pixmap(44, 44));
            icon->setToolTip(plainToolTip(app.appName));
            auto* remove = makeRemoveButton(QStringLiteral("Remove ") + app.appName, cell);
            remove->move(36, 0);
            const QUuid id = app.id;
            connect(remove, &QAbstractButton::clicked, this, [this, id] {
                m_form.selectedAppConfigs.removeIf([&](const AppConfig& c) { return c.id == id; });
                refresh();
            });
            grid->addWidget(cell, index / 8, index % 8);
            ++index;
        }
        grid->setColumnStretch(8, 1);
        apps->addLayout(grid);
    }
    QVBoxLayout* sites = freshLayout(m_sites);
    if (m_form.websiteConfigs.isEmpty()) {
        auto* none = plain(QStringLiteral("No websites added"), m_sites, true);
        none->setObjectName(QStringLiteral("noWebsites"));
        sites->addWidget(none);
        return;
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    int index = 0;
    for (const URLConfig& site : m_form.websiteConfigs) {
        auto* chip = new QFrame(m_sites);
        chip->setObjectName(QStringLiteral("websiteChip"));
        chip->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QHBoxLayout(chip);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(6);
        auto* text = plain(site.url, chip);
        text->setWordWrap(false);
        layout->addWidget(text, 1);
        auto* remove = makeRemoveButton(QStringLiteral("Remove ") + site.url, chip);
        const QUuid id = site.id;
        connect(remove, &QAbstractButton::clicked, this, [this, id] {
            m_form.websiteConfigs.removeIf([&](const URLConfig& c) { return c.id == id; });
            refresh();
        });
        layout->addWidget(remove);
        grid->addWidget(chip, index / 3, index % 3);
        ++index;
    }
    sites->addLayout(grid);
}

void ConfigurationView::rebuildTranscription() {
    QVBoxLayout* layout = freshLayout(m_transcription);
    const ModeEditorFacts facts = m_s.facts(m_form.localOllamaConnected);
    const PowerModeModelFacts& models = facts.models;
    const ModelProvider provider = m_form.transcriptionProvider();

    auto* providers = new QComboBox(m_transcription);
    providers->setObjectName(QStringLiteral("transcriptionProvider"));
    for (const auto& [title, members] : transcriptionGroups()) {
        addGroup(providers, title);
        for (ModelProvider p : members) {
            QString symbol;
            switch (p) {
            case ModelProvider::local:
                if (models.downloadedLocalModels.isEmpty()) symbol = QStringLiteral("arrow.down.circle");
                break;
            case ModelProvider::parakeet:
                if (!ConfigurationForm::isTranscriptionProviderAvailable(p, models))
                    symbol = QStringLiteral("arrow.down.circle");
                break;
            case ModelProvider::custom:
                if (std::none_of(models.allAvailableModels.begin(), models.allAvailableModels.end(),
                                 [](const TranscriptionModel& m) { return m.provider() == ModelProvider::custom; }))
                    symbol = QStringLiteral("gearshape");
                break;
            default:
                if (!ConfigurationForm::isTranscriptionProviderAvailable(p, models))
                    symbol = QStringLiteral("key.slash.fill");
            }
            providers->addItem(QStringLiteral("   ") + displayName(p) + symbolSuffix(symbol), QVariant::fromValue(p));
            providers->setItemData(providers->count() - 1, symbol, Qt::UserRole + 1);
            if (p == provider) providers->setCurrentIndex(providers->count() - 1);
        }
    }
    connect(providers, &QComboBox::activated, this, [this, providers](int index) {
        const QVariant value = providers->itemData(index);
        if (value.isValid())
            QTimer::singleShot(0, this, [this, p = value.value<ModelProvider>()] { selectTranscriptionProvider(p); });
    });
    layout->addWidget(row(m_transcription, QStringLiteral("Provider"), providers));

    // Model row.
    QList<TranscriptionModel> listed;
    bool picker = false;
    if (provider == ModelProvider::custom) {
        for (const TranscriptionModel& m : models.allAvailableModels)
            if (m.provider() == ModelProvider::custom) listed.append(m);
        if (listed.isEmpty()) {
            auto* configure = linkButton(QStringLiteral("Configure in Transcription settings"),
                                         QStringLiteral("configureTranscription"), m_transcription);
            connect(configure, &QPushButton::clicked, this,
                    [this] { leaveFor(QStringLiteral("Transcription:Custom")); });
            layout->addWidget(configure);
        } else {
            picker = true;
        }
    } else if (apiKeyProviderName(provider) && !ConfigurationForm::isTranscriptionProviderAvailable(provider, models)) {
        auto* add = linkButton(QStringLiteral("Add API Key for ") + displayName(provider),
                               QStringLiteral("addTranscriptionKey"), m_transcription);
        connect(add, &QPushButton::clicked, this,
                [this, provider] { showAPIKeySheet(*apiKeyProviderName(provider), transcriptionKeyURL(provider)); });
        layout->addWidget(add);
    } else if ((provider == ModelProvider::local || provider == ModelProvider::parakeet) &&
               !ConfigurationForm::isTranscriptionProviderAvailable(provider, models)) {
        auto* download = linkButton(QStringLiteral("Download a model in Transcription"),
                                    QStringLiteral("downloadModel"), m_transcription);
        connect(download, &QPushButton::clicked, this, [this] { leaveFor(QStringLiteral("Transcription")); });
        layout->addWidget(download);
    } else {
        listed = ConfigurationForm::usableModels(provider, models);
        if (listed.isEmpty()) {
            auto* none =
                plain(QStringLiteral("No models available for ") + displayName(provider), m_transcription, true);
            none->setObjectName(QStringLiteral("noModels"));
            layout->addWidget(none);
        } else {
            picker = true;
        }
    }
    if (picker) {
        auto* box = new QComboBox(m_transcription);
        box->setObjectName(QStringLiteral("transcriptionModel"));
        const QString shown = m_form.selectedTranscriptionModelName.value_or(listed.first().name());
        box->setCurrentIndex(-1);
        for (const TranscriptionModel& m : listed) {
            box->addItem(m.displayName(), m.name());
            if (m.name() == shown) box->setCurrentIndex(box->count() - 1);
        }
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            const QString name = box->itemData(index).toString();
            QTimer::singleShot(0, this, [this, name] {
                m_form.selectTranscriptionModel(name, m_s.facts(m_form.localOllamaConnected).models);
                refresh();
            });
        });
        layout->addWidget(row(m_transcription, QStringLiteral("Model"), box));
    }

    // Language row.
    const LanguageRow language = m_form.languageRow(facts, m_s.defaults->stringValue(settings::selectedLanguage));
    if (language.kind == LanguageRow::Kind::autodetected) {
        m_form.selectedLanguage = QStringLiteral("auto");
        auto* text = plain(QStringLiteral("Autodetected"), m_transcription, true);
        text->setObjectName(QStringLiteral("languageAutodetected"));
        layout->addWidget(row(m_transcription, QStringLiteral("Language"), text));
    } else if (language.kind == LanguageRow::Kind::picker) {
        auto* button = new QPushButton(
            flagEmojiForLanguage(language.code) + QStringLiteral("  ") + language.name + QStringLiteral("  ▾"),
            m_transcription);
        button->setObjectName(QStringLiteral("languageButton"));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, &ConfigurationView::openLanguagePicker);
        layout->addWidget(row(m_transcription, QStringLiteral("Language"), button));
    }
}

void ConfigurationView::rebuildAI() {
    QVBoxLayout* layout = freshLayout(m_ai);
    m_ai->setVisible(m_form.isAIEnhancementEnabled);
    if (!m_form.isAIEnhancementEnabled || !m_s.ai) return;
    const ModeEditorFacts facts = m_s.facts(m_form.localOllamaConnected);
    const std::optional<AIProvider> chosen =
        m_form.selectedAIProvider ? aiProviderFromText(*m_form.selectedAIProvider) : std::nullopt;
    const AIProvider provider = chosen.value_or(m_s.ai->selectedProvider());
    const bool connected = m_form.isAIProviderConnected(provider, facts);

    auto* providers = new QComboBox(m_ai);
    providers->setObjectName(QStringLiteral("aiProvider"));
    for (const auto& [title, members] : aiGroups()) {
        addGroup(providers, title);
        for (AIProvider p : members) {
            QString symbol;
            if (!m_form.isAIProviderConnected(p, facts))
                symbol = (p == AIProvider::ollama || p == AIProvider::mlxLocal || p == AIProvider::custom)
                             ? QStringLiteral("gearshape")
                             : QStringLiteral("key.slash.fill");
            providers->addItem(QStringLiteral("   ") + displayName(p) + symbolSuffix(symbol), int(p));
            providers->setItemData(providers->count() - 1, symbol, Qt::UserRole + 1);
            if (p == provider) providers->setCurrentIndex(providers->count() - 1);
        }
    }
    connect(providers, &QComboBox::activated, this, [this, providers](int index) {
        const QVariant value = providers->itemData(index);
        if (value.isValid())
            QTimer::singleShot(0, this, [this, p = AIProvider(value.toInt())] { selectAIProvider(p); });
    });
    layout->addWidget(row(m_ai, QStringLiteral("Provider"), providers));

    const QString effectiveModel = m_form.selectedAIModel && !m_form.selectedAIModel->isEmpty()
                                       ? *m_form.selectedAIModel
                                       : defaultModel(provider, *m_s.defaults);
    auto modelPicker = [&](const QStringList& names) {
        auto* box = new QComboBox(m_ai);
        box->setObjectName(QStringLiteral("aiModel"));
        box->addItems(names);
        box->setCurrentIndex(int(names.indexOf(effectiveModel)));
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            m_form.selectedAIModel = box->itemText(index);
            updateSaveState();
        });
        layout->addWidget(row(m_ai, QStringLiteral("Model"), box));
    };
    // A fetched list is long: searched in a popover, and reloaded from the provider.
    const auto refreshFetchedList = [this, provider] {
        QCoro::Task<void> task = provider == AIProvider::openRouter        ? m_s.ai->fetchOpenRouterModels()
                                 : provider == AIProvider::vercelAIGateway ? m_s.ai->fetchVercelAIGatewayModels()
                                                                           : m_s.ai->fetchHuggingFaceModels();
        QCoro::connect(std::move(task), this, [] {});
    };
    auto searchablePicker = [&](const QStringList& names) {
        auto* picker = new SearchableModelPicker(names, effectiveModel, refreshFetchedList, m_ai);
        picker->setObjectName(QStringLiteral("aiModel"));
        connect(picker, &SearchableModelPicker::selectionChanged, this, [this](const QString& model) {
            m_form.selectedAIModel = model;
            updateSaveState();
        });
        layout->addWidget(picker);
    };
    auto settingsButton = [&] {
        auto* configure = linkButton(QStringLiteral("Configure in AI Processing"), QStringLiteral("configureAI"), m_ai);
        connect(configure, &QPushButton::clicked, this, [this] { leaveFor(QStringLiteral("AI Processing")); });
        layout->addWidget(configure);
    };
    if (provider == AIProvider::ollama) {
        if (m_isLoadingOllamaModels) {
            auto* busy = new BusySpinner(16, m_ai);
            busy->setObjectName(QStringLiteral("ollamaLoading"));
            layout->addWidget(row(m_ai, QStringLiteral("Model"), busy));
        } else if (m_form.localOllamaConnected) {
            modelPicker(m_ollamaModels);
        } else {
            settingsButton();
        }
    } else if ((provider == AIProvider::mlxLocal || provider == AIProvider::custom) && !connected) {
        settingsButton();
    } else if (connected || provider == AIProvider::apple) {
        const QStringList names = m_s.ai->availableModels(provider);
        if (isFetchedList(provider) && names.isEmpty()) {
            auto* refreshList = linkButton(QStringLiteral("Refresh"), QStringLiteral("refreshModels"), m_ai);
            connect(refreshList, &QPushButton::clicked, this, refreshFetchedList);
            auto* none = plain(QStringLiteral("No models loaded"), m_ai, true);
            none->setObjectName(QStringLiteral("noModelsLoaded"));
            auto* line = row(m_ai, QStringLiteral("Model"), refreshList);
            static_cast<QHBoxLayout*>(line->layout())->insertWidget(2, none);
            layout->addWidget(line);
        } else if (isFetchedList(provider)) {
            searchablePicker(names);
        } else if (!names.isEmpty()) {
            modelPicker(names);
        }
    } else {
        auto* add =
            linkButton(QStringLiteral("Add API Key for ") + displayName(provider), QStringLiteral("addAIKey"), m_ai);
        connect(add, &QPushButton::clicked, this,
                [this, provider] { showAPIKeySheet(toText(provider), apiKeyURL(provider)); });
        layout->addWidget(add);
    }

    // Preset row.
    const QList<RewritePreset> presets = m_s.presets();
    if (presets.isEmpty()) {
        auto* none = plain(QStringLiteral("No presets available"), m_ai, true);
        none->setObjectName(QStringLiteral("noPresets"));
        layout->addWidget(row(m_ai, QStringLiteral("AI Processing Preset"), none));
    } else {
        QString label = QStringLiteral("Select Preset");
        for (const RewritePreset& p : presets)
            if (m_form.selectedPromptId == p.id) label = p.name;
        auto* button = new QPushButton(label + QStringLiteral("  ▾"), m_ai);
        button->setObjectName(QStringLiteral("presetButton"));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, &ConfigurationView::openPresetPicker);
        layout->addWidget(row(m_ai, QStringLiteral("AI Processing Preset"), button));
    }

    // The two context options belong to AI processing.
    auto* deep = new QCheckBox(m_ai);
    deep->setObjectName(QStringLiteral("deepContextSwitch"));
    deep->setAccessibleName(QStringLiteral("Deep Context"));
    deep->setChecked(m_form.useScreenCapture);
    connect(deep, &QCheckBox::toggled, this, [this](bool on) { m_form.useScreenCapture = on; });
    layout->addWidget(row(m_ai, QStringLiteral("Deep Context"), deep,
                          QStringLiteral("Extracts text from your active window with text recognition and sends it "
                                         "as additional context to the AI, enabling more relevant and context-aware "
                                         "text enhancement. No images are sent — only recognized text.")));
    auto* clipboard = new QCheckBox(m_ai);
    clipboard->setObjectName(QStringLiteral("clipboardContextSwitch"));
    clipboard->setAccessibleName(QStringLiteral("Clipboard Context"));
    clipboard->setChecked(m_form.useClipboardContext);
    connect(clipboard, &QCheckBox::toggled, this, [this](bool on) { m_form.useClipboardContext = on; });
    layout->addWidget(row(m_ai, QStringLiteral("Clipboard Context"), clipboard,
                          QStringLiteral("Use clipboard text to understand context for better AI processing.")));
}

void ConfigurationView::selectTranscriptionProvider(ModelProvider provider) {
    m_form.selectTranscriptionProvider(provider, m_s.facts(m_form.localOllamaConnected).models);
    refresh();
}

void ConfigurationView::selectAIProvider(AIProvider provider) {
    m_form.selectedAIProvider = toText(provider);
    m_form.selectedAIModel.reset();
    if (provider == AIProvider::ollama) {
        loadOllamaModels();
    } else if (m_form.isAIProviderConnected(provider, m_s.facts(m_form.localOllamaConnected))) {
        m_form.selectedAIModel = defaultModel(provider, *m_s.defaults);
    }
    refresh();
}

void ConfigurationView::seedAIProcessingDefaults() {
    if (!m_s.ai) return;
    if (!m_form.selectedAIProvider) m_form.selectedAIProvider = toText(m_s.ai->selectedProvider());
    if (!m_form.selectedAIModel) m_form.selectedAIModel = m_s.ai->currentModel();
    if (!m_form.mode.edited) {
        // A new mode starts with a provider that works, where one is connected.
        QList<AIProvider> order;
        for (const auto& group : aiGroups()) order += group.second;
        m_form.preferConnectedAIProvider(m_s.facts(m_form.localOllamaConnected), order, *m_s.defaults);
    }
    if (!m_form.selectedPromptId) {
        const QList<RewritePreset> presets = m_s.presets();
        if (!presets.isEmpty()) m_form.selectedPromptId = presets.first().id;
    }
}

void ConfigurationView::loadOllamaModels() {
    if (m_isLoadingOllamaModels || !m_s.ai) return;
    m_isLoadingOllamaModels = true;
    OllamaService& ollama = m_s.ai->ollamaService();
    auto refreshing = ollama.refreshModels();
    QCoro::connect(std::move(refreshing), this, [this, &ollama] {
        m_ollamaModels.clear();
        for (const OllamaModel& model : ollama.availableModels()) m_ollamaModels.append(model.name);
        m_form.localOllamaConnected = !m_ollamaModels.isEmpty();
        m_isLoadingOllamaModels = false;
        refresh();
    });
}

void ConfigurationView::addWebsite() {
    if (m_website->text().isEmpty()) return;
    if (const auto refused = m_form.addWebsite(m_website->text())) {
        m_websiteError->setText(*refused);
        m_websiteError->show();
        return;
    }
    m_website->clear();
    refresh();
}

void ConfigurationView::openAppPicker() {
    auto* sheet = new AppPickerSheet(m_s.installedApps(), m_form.selectedAppConfigs, m_searchText, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_appPicker = sheet;
    connect(sheet, &AppPickerSheet::selectionChanged, this, &ConfigurationView::refresh);
    connect(sheet, &QDialog::finished, this, &ConfigurationView::refresh);
    sheet->open();
}

void ConfigurationView::openEmojiPicker(QPushButton* anchor) {
    if (m_emojiPicker) {
        m_emojiPicker->close();
        return;
    }
    if (!m_s.emojis) return;
    PowerModeManager* modes = m_s.modes;
    m_emojiPicker = new EmojiPickerView(
        m_form.selectedEmoji, *m_s.emojis,
        [modes](const QString& emoji) { return modes && modes->isEmojiInUse(emoji); }, this);
    m_emojiPicker->setWindowFlag(Qt::Popup);
    m_emojiPicker->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_emojiPicker, &EmojiPickerView::emojiChosen, this, [this, anchor](const QString& emoji) {
        m_form.selectedEmoji = emoji;
        anchor->setText(emoji);
        if (m_emojiPicker) m_emojiPicker->close();
    });
    placePopover(m_emojiPicker, anchor, PopoverSide::below);
    m_emojiPicker->show();
}

void ConfigurationView::openLanguagePicker() {
    const ModeEditorFacts facts = m_s.facts(m_form.localOllamaConnected);
    const LanguageRow language = m_form.languageRow(facts, m_s.defaults->stringValue(settings::selectedLanguage));
    if (language.kind != LanguageRow::Kind::picker) return;
    QPointer<ConfigurationView> self(this);
    auto* popover = new LanguagePickerPopover(
        language.languages, language.code,
        [self](const QString& code) {
            if (!self) return;
            self->m_form.selectedLanguage = code;
            QTimer::singleShot(0, self, &ConfigurationView::refresh);
        },
        this);
    m_languagePicker = popover;
    popover->popUp(findChild<QPushButton*>(QStringLiteral("languageButton")));
}

void ConfigurationView::openPresetPicker() {
    PresetPickerPopover::Actions actions;
    QPointer<ConfigurationView> self(this);
    actions.pick = [self](const QUuid& id) {
        if (!self) return;
        self->m_form.selectedPromptId = id;
        QTimer::singleShot(0, self, &ConfigurationView::refresh);
    };
    actions.toggleFavorite = [self](const RewritePreset& preset) {
        if (!self || !self->m_s.store) return;
        RewritePreset changed = preset;
        changed.isFavorite = !changed.isFavorite;
        (void)self->m_s.store->save(changed);  // a failed save changes nothing shown
        if (self->m_presetPicker) self->m_presetPicker->setPresets(self->m_s.presets());
    };
    actions.managePresets = [] {
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                     {{Notifications::Keys::destination, QStringLiteral("Presets")}});
        });
    };
    auto* popover = new PresetPickerPopover(m_s.presets(), m_form.selectedPromptId, std::move(actions), this);
    m_presetPicker = popover;
    popover->popUp(findChild<QPushButton*>(QStringLiteral("presetButton")));
}

void ConfigurationView::showAPIKeySheet(const QString& providerName, std::optional<QUrl> url) {
    QPointer<ConfigurationView> self(this);
    auto* sheet = new APIKeyEntrySheet(
        providerName, std::move(url),
        [self, providerName](const QString& key) {
            if (!self || !self->m_s.keys) return false;
            const bool stored = self->m_s.keys->saveAPIKey(key, providerName);
            if (stored) NotificationCenter::defaultCenter().post(Notifications::aiProviderKeyChanged);
            return stored;
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_keySheet = sheet;
    connect(sheet, &QDialog::accepted, this, &ConfigurationView::refresh);
    sheet->open();
}

void ConfigurationView::showAlert(const QString& title, const QString& text) {
    QMessageBox* alert = makeAlert(this, m_alert, title, text);
    alert->setIcon(QMessageBox::Warning);
    alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    alert->open();
}

void ConfigurationView::saveConfiguration() {
    const ModeEditorFacts facts = m_s.facts(m_form.localOllamaConnected);
    if (!m_form.canSave(facts)) return;
    if (m_form.mode.edited && !m_s.modes->configuration(m_form.mode.edited->id)) {
        // Removed elsewhere while the form was open: nothing to update; the edits stay.
        showAlert(QStringLiteral("Cannot Save Mode"),
                  QStringLiteral("This Mode was deleted while you were editing it. Go back to the list of Modes "
                                 "and add it again."));
        return;
    }
    const PowerModeConfig config = m_form.buildConfiguration(facts, hasShortcut());
    const std::vector<PowerModeValidationError> errors =
        validatePowerMode(config, m_form.mode, facts.models, *m_s.modes);
    if (!errors.empty()) {
        showAlert(QStringLiteral("Cannot Save Mode"), alertMessage(errors));
        return;
    }
    if (m_form.isDefault) m_s.modes->setAsDefault(config.id, /*skipSave=*/true);
    if (m_form.mode.edited) m_s.modes->updateConfiguration(config);
    else m_s.modes->addConfiguration(config);
    if (config.isDefault && config.selectedTranscriptionModelName && m_s.models)
        for (const TranscriptionModel& model : m_s.models->allAvailableModels())
            if (model.name() == *config.selectedTranscriptionModelName) {
                m_s.models->setDefaultTranscriptionModel(model);
                break;
            }
    const auto& active = m_s.modes->activeConfiguration();
    if (active && active->id == config.id) {
        m_s.modes->setActiveConfiguration(config);  // the active copy follows the saved mode
        if (m_s.session) {
            auto applying = m_s.session->applyConfiguration(config);
            QCoro::connect(std::move(applying), m_s.modes, [] {});
        }
    }
    leave(true);
}

void ConfigurationView::duplicateMode() {
    if (!m_form.mode.edited) return;
    const PowerModeConfig stored = m_s.modes->configuration(m_form.mode.edited->id).value_or(*m_form.mode.edited);
    m_s.modes->duplicateConfiguration(stored);
    leave(false);
}

void ConfigurationView::confirmDelete() {
    if (!m_form.mode.edited) return;
    QMessageBox* alert =
        makeAlert(this, m_alert, QStringLiteral("Delete Mode?"),
                  QStringLiteral("Are you sure you want to delete the '%1' Mode? This action cannot be undone.")
                      .arg(m_payloadName),
                  [this](QAbstractButton* pressed) {
                      if (!pressed || pressed->objectName() != QLatin1String("confirmDelete")) return;
                      removeMode(m_s, m_form.mode.edited->id);
                      leave(false);
                  });
    alert->setIcon(QMessageBox::Warning);
    QPushButton* remove = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(remove);
    alert->open();
}

void ConfigurationView::leaveWithoutSaving() { leave(false); }

void ConfigurationView::leave(bool saved) {
    if (m_left) return;
    m_left = true;
    // A shortcut recorded for a mode that was never saved names no mode: it goes.
    if (!saved && !m_form.mode.edited && m_s.shortcuts) m_s.shortcuts->reset(shortcutName());
    Q_EMIT dismissed();
}

void ConfigurationView::leaveFor(const QString& destination) {
    leave(false);
    QTimer::singleShot(300, QCoreApplication::instance(), [destination] {
        NotificationCenter::defaultCenter().post(Notifications::navigateToDestination, {},
                                                 {{Notifications::Keys::destination, destination}});
    });
}

}  // namespace quillsong
