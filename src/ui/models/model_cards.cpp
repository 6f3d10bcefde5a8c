/*
 * Builds the model cards and keeps them in step with the state the page supplies. Constructors
 * create each widget once on a shared frame; setContext then stores the new context and only
 * changes visibility, texts and progress, so it can be called repeatedly. Buttons and menu entries
 * look up their action in the stored context when clicked, which saves reconnecting them. The
 * hosted-model card also has key state of its own, changed by an asynchronous check and turned
 * into widgets by refresh(). makeModelCardRow picks the card, and the caller follows with
 * setContext.
 */
#include "ui/models/model_cards.h"

#include "ui/common/busy_spinner.h"
#include "platform/desktop/file_manager.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/credentials/api_key_manager.h"
#include "model/credentials/model_provider_key_check.h"

namespace quillsong {
namespace {

// Plain text format keeps names and descriptions that contain markup from being rendered as rich
// text. Scaling is skipped when pointSizeF() is not positive, which is what Qt reports for a font
// sized in pixels.
QLabel* plainLabel(const QString& text, QWidget* parent, double pointScale = 1.0, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (pointScale != 1.0 && font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * pointScale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Ten segments filled to `value` (0..10).
class ModelProgressBars : public QWidget {
public:
    ModelProgressBars(double value, QColor color, QWidget* parent) : QWidget(parent), m_value(value), m_color(color) {
        // Ten segments of 10 px with nine gaps of 1 px make 109 px; the painting below steps by 11
        // px to match, so the last segment covers 99 to 109.
        setFixedSize(10 * 10 + 9, 5);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 10; ++i) {
            const QRectF segment(i * 11, 0, 10, 5);
            QColor grey = Qt::gray;
            grey.setAlphaF(0.2);
            p.setBrush(grey);
            p.drawRoundedRect(segment, 1, 1);
            // Gives the share of this one segment that is filled. With a value of 8.5, segments 0
            // to 7 get 1.0, segment 8 gets 0.5 and so 5 px, and segment 9 gets 0. The clamp also
            // keeps values outside 0 to 10 within the bar.
            const double fill = std::clamp(m_value - i, 0.0, 1.0);
            if (fill > 0) {
                p.setBrush(m_color);
                p.drawRoundedRect(QRectF(segment.x(), 0, 10 * fill, 5), 1, 1);
            }
        }
    }

private:
    double m_value;
    QColor m_color;
};

}  // namespace

QString modelMetricValueText(double value) {
    // One fraction digit with the locale's decimal separator; whole numbers without one.
    if (value == std::floor(value)) return QString::number(value, 'f', 0) + QStringLiteral("/10");
    return QLocale().toString(value, 'f', 1) + QStringLiteral("/10");
}

namespace {

// Runs a copy: the action may replace the card's context (and so itself) while it runs.
void run(std::function<void()> action) {
    // An empty action is skipped, so callers need not test for one.
    if (action) action();
}

// Does nothing without a path. The qualified name reaches the function declared directly in
// quillsong rather than this helper, so the call does not recurse.
void showInFileManager(const std::optional<QString>& path) {
    if (path) quillsong::showInFileManager(*path);
}

}  // namespace

// Takes the unscaled 0..1 rating, not the 0..10 value drawn in the bar. Lower bounds are
// inclusive: 0.75 is green, 0.6 is orange and 0.59 is red.
QColor ratingColor(double value) {
    if (value >= 0.75) return QColor(52, 199, 89);
    if (value >= 0.6) return QColor(255, 149, 0);
    return QColor(255, 59, 48);
}

// Low cost is good, so the order is turned round and a bound belongs to the worse colour: 0.59 is
// green, 0.6 is orange and 0.75 is red.
QColor costColor(double cost) {
    if (cost < 0.6) return QColor(52, 199, 89);
    if (cost < 0.75) return QColor(255, 149, 0);
    return QColor(255, 59, 48);
}

QString languageText(bool multilingual) {
    return multilingual ? QStringLiteral("All Languages") : QStringLiteral("English-only");
}

// --- the shared frame -------------------------------------------------------------------

ModelCard::ModelCard(QWidget* parent) : CardBackground(CardStyle{false, 16, false}, parent) {
    // The outer layout is vertical and holds the details and actions row first, so a derived card
    // can add a full-width section below it through layout(), as the key section of the
    // hosted-model card does.
    setObjectName(QStringLiteral("modelCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    outer->addLayout(row);
    m_details = new QWidget(this);
    auto* column = new QVBoxLayout(m_details);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The details take all spare width, while the actions keep their own size and stay at the top
    // when the text grows taller.
    row->addWidget(m_details, 1);
    m_actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(m_actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    row->addWidget(m_actions, 0, Qt::AlignTop);
}

// Must run before addBadge() and addDefaultControls(), which place their badges in the row created
// here. The trailing stretch keeps title and badges together on the left.
QLabel* ModelCard::addTitle(const QString& displayName) {
    m_titleRow = new QWidget(m_details);
    auto* row = new QHBoxLayout(m_titleRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* title = plainLabel(displayName, m_titleRow, 1.0, true);
    title->setObjectName(QStringLiteral("modelTitle"));
    row->addWidget(title);
    row->addStretch();
    m_details->layout()->addWidget(m_titleRow);
    return title;
}

QLabel* ModelCard::addBadge(const QString& text, const QString& objectName) {
    QLabel* badge = plainLabel(text, m_titleRow, 0.85);
    badge->setObjectName(objectName);
    badge->setStyleSheet(
        QStringLiteral("QLabel { border-radius: 6px; padding: 1px 6px; background: palette(midlight); }"));
    auto* row = static_cast<QHBoxLayout*>(m_titleRow->layout());
    // Inserts before the trailing stretch, so badges appear in the order they were added. With
    // title and stretch the count is 2 and the first badge goes to index 1; the next finds a count
    // of 3 and goes to index 2.
    row->insertWidget(row->count() - 1, badge);
    return badge;
}

QLabel* ModelCard::addCaption(const QString& text, const QString& objectName) {
    QLabel* caption = plainLabel(text, m_details, 0.85);
    caption->setWordWrap(true);
    if (!objectName.isEmpty()) caption->setObjectName(objectName);
    caption->setForegroundRole(QPalette::PlaceholderText);
    m_details->layout()->addWidget(caption);
    return caption;
}

// Expects the value on the 0..10 scale, so callers multiply their 0..1 rating by ten but pick the
// colour from the unscaled one. A speed of 0.85 arrives as 8.5 and reads "8.5/10" where the locale
// uses a decimal point.
void ModelCard::addMetric(const QString& label, double value, const QColor& color) {
    auto* row = new QWidget(m_details);
    row->setObjectName(QStringLiteral("metric_") + label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* name = plainLabel(label, row, 0.85);
    name->setFixedWidth(70);
    layout->addWidget(name);
    layout->addWidget(new ModelProgressBars(value, color, row));
    QLabel* number = plainLabel(modelMetricValueText(value), row, 0.8);
    number->setObjectName(QStringLiteral("metricValue"));
    layout->addWidget(number);
    layout->addStretch();
    // The bar is only painted, so the row carries label and value as one accessible name for
    // screen readers.
    row->setAccessibleName(label + QLatin1Char(' ') + modelMetricValueText(value));
    m_details->layout()->addWidget(row);
}

// Needs addTitle() first for the badge. The click handler reads m_setDefault when pressed, so
// updateDefault() can swap the action without touching the connection.
void ModelCard::addDefaultControls() {
    m_defaultBadge = addBadge(QStringLiteral("Default"), QStringLiteral("defaultBadge"));
    m_setDefaultButton = new QPushButton(QStringLiteral("Set as Default"), m_actions);
    m_setDefaultButton->setObjectName(QStringLiteral("setDefaultButton"));
    connect(m_setDefaultButton, &QPushButton::clicked, this, [this] { run(m_setDefault); });
    m_actions->layout()->addWidget(m_setDefaultButton);
}

// Requires addDefaultControls() to have run. The button needs a usable model that is not yet the
// default and an action to call. The badge follows isDefault alone, so a default model that is not
// usable still shows it.
void ModelCard::updateDefault(const ModelCardContext& context, bool usable) {
    m_setDefault = context.setDefaultAction;
    m_defaultBadge->setVisible(context.isDefault);
    m_setDefaultButton->setVisible(usable && !context.isDefault && context.setDefaultAction);
}

QToolButton* ModelCard::addMenuButton() {
    auto* button = new QToolButton(m_actions);
    button->setObjectName(QStringLiteral("actionsMenuButton"));
    button->setText(QStringLiteral("…"));
    button->setAccessibleName(QStringLiteral("Model actions"));
    button->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the menu is made a child of the button in order to be
    // deleted with it.
    button->setMenu(new QMenu(button));
    // A tool button accepts focus only by Tab unless told otherwise; this lets a click focus it
    // too.
    button->setFocusPolicy(Qt::StrongFocus);
    m_actions->layout()->addWidget(button);
    return button;
}

// The entries keep the pointer and follow it when chosen, so it must point to a context that lives
// as long as the card, such as its m_context member. A pointer to the argument of setContext could
// dangle by then. Passing the card as receiver ends the connections with it.
QToolButton* ModelCard::addFileMenu(const ModelCardContext* context) {
    QToolButton* menu = addMenuButton();
    menu->menu()->addAction(QStringLiteral("Delete Model"), this, [context] { run(context->deleteAction); });
    menu->menu()->addAction(QStringLiteral("Show in File Manager"), this, [context] {
        // The page's own action takes precedence; modelURL is used when there is none, and without
        // either nothing happens.
        if (context->showInFolderAction) run(context->showInFolderAction);
        else showInFileManager(context->modelURL);
    });
    return menu;
}

// --- downloadable models ---------------------------------------------------------------

DownloadableModelCard::DownloadableModelCard(const Facts& facts, QWidget* parent) : ModelCard(parent) {
    // Builds every state-dependent control at once, whatever the model's state. Until the first
    // setContext the badges, the button, the menu and the progress block are all present together,
    // so that call must come before the card is shown.
    m_modelName = facts.name;
    addTitle(facts.displayName);
    // Facts holds no model object, so a LocalModel with just the name filled in is used to ask
    // isRecommended(), whichever derived card is being built. Its other fields keep their
    // defaults.
    LocalModel probe;
    probe.name = facts.name;
    if (TranscriptionModel(probe).isRecommended())
        addBadge(QStringLiteral("Recommended"), QStringLiteral("recommendedBadge"));
    m_downloadedBadge = addBadge(QStringLiteral("Downloaded"), QStringLiteral("downloadedBadge"));
    addDefaultControls();
    addCaption(languageText(facts.languageCount >= 2) + QStringLiteral(" · ") + facts.size, QStringLiteral("facts"));
    addMetric(QStringLiteral("Speed"), facts.speed * 10, ratingColor(facts.speed));
    addMetric(QStringLiteral("Accuracy"), facts.accuracy * 10, ratingColor(facts.accuracy));
    // Limits the description to about two lines, however long the text is. A card font 20 px high
    // gives a limit of 44 px.
    addCaption(facts.description, QStringLiteral("description"))->setMaximumHeight(fontMetrics().height() * 2 + 4);
    m_progressBlock = new QWidget(details());
    m_progressBlock->setObjectName(QStringLiteral("downloadProgress"));
    auto* progressColumn = new QVBoxLayout(m_progressBlock);
    progressColumn->setContentsMargins(0, 4, 0, 4);
    progressColumn->setSpacing(8);
    m_progressLabel = plainLabel(QString(), m_progressBlock, 0.9);
    m_progressLabel->setObjectName(QStringLiteral("downloadLabel"));
    progressColumn->addWidget(m_progressLabel);
    m_progress = new QProgressBar(m_progressBlock);
    m_progress->setObjectName(QStringLiteral("downloadBar"));
    // A thousand steps let the bar move by a tenth of a percent, while the text below it counts
    // whole percents.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    progressColumn->addWidget(m_progress);
    m_progressPercent = plainLabel(QString(), m_progressBlock, 0.85);
    m_progressPercent->setObjectName(QStringLiteral("downloadPercent"));
    // A fixed-width font keeps the digits from shifting as the number changes. The system font
    // comes with its own size, so the label's point size is copied over.
    m_progressPercent->setFont([&] {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(m_progressPercent->font().pointSizeF());
        return mono;
    }());
    m_progressPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressColumn->addWidget(m_progressPercent);
    details()->layout()->addWidget(m_progressBlock);
    m_downloadButton = new QPushButton(QStringLiteral("Download"), actions());
    m_downloadButton->setObjectName(QStringLiteral("downloadButton"));
    connect(m_downloadButton, &QPushButton::clicked, this, [this] { run(m_context.downloadAction); });
    actions()->layout()->addWidget(m_downloadButton);
    m_menu = addFileMenu(&m_context);
}

void DownloadableModelCard::showDownloadProgress(bool shown, double fraction, const QString& label) {
    m_progressBlock->setVisible(shown);
    // NaN and infinities become 0 here, since clamping would let NaN through and converting it to
    // int is undefined.
    const double total = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // Bar and text both round down. A fraction of 0.9996 sets the bar to 999 of 1000 and the text
    // to 99%; only 1.0 gives 1000 and 100%.
    m_progress->setValue(int(std::floor(total * 1000)));
    m_progressLabel->setText(label);
    // An empty label would still take up a line and its spacing, so it is hidden; the Parakeet
    // card relies on this.
    m_progressLabel->setVisible(!label.isEmpty());
    m_progressPercent->setText(QString::number(int(std::floor(total * 100))) + QLatin1Char('%'));
}

// --- local model -------------------------------------------------------------------------

bool LocalModelCardView::isDownloading(const QString& modelName, const QMap<QString, double>& progress) {
    // The presence of an entry counts, not its value, so a download still at 0.0 is already
    // running. A model named "base" is looked up as "base_main" and "base_coreml".
    return progress.contains(modelName + QStringLiteral("_main")) ||
           progress.contains(modelName + QStringLiteral("_coreml"));
}

LocalModelCardView::LocalModelCardView(const LocalModel& model, QWidget* parent)
    : DownloadableModelCard({model.name, model.displayName, model.size, model.description,
                             model.supportedLanguages.size(), model.speed, model.accuracy},
                            parent) {
    // The cast relies on ModelCard giving the actions widget a QHBoxLayout. The base constructors
    // have already placed the default, download and menu buttons in it; the two inserts below
    // produce the order default, download, cancel, warming indicator, menu.
    auto* row = static_cast<QHBoxLayout*>(actions()->layout());
    m_warming = new QWidget(actions());
    m_warming->setObjectName(QStringLiteral("warmingIndicator"));
    auto* warmRow = new QHBoxLayout(m_warming);
    warmRow->setContentsMargins(0, 0, 0, 0);
    warmRow->addWidget(new BusySpinner(16, m_warming));
    warmRow->addWidget(plainLabel(QStringLiteral("Optimizing model for your device..."), m_warming, 0.85));
    row->insertWidget(row->indexOf(m_menu), m_warming);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), actions());
    m_cancelButton->setObjectName(QStringLiteral("cancelDownloadButton"));
    m_cancelButton->setAccessibleName(QStringLiteral("Cancel download"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { run(m_context.cancelDownloadAction); });
    row->insertWidget(row->indexOf(m_downloadButton) + 1, m_cancelButton);
}

void LocalModelCardView::setContext(const ModelCardContext& context) {
    // Stored first, because the download, cancel and file menu handlers read m_context when they
    // run.
    m_context = context;
    const bool downloading = isDownloading(m_modelName, context.downloadProgress);
    // downloadStarted covers the time between the click and the first progress entry. In that time
    // the button is disabled and reads "Downloading...", while the progress block stays hidden
    // because it depends on the entry itself.
    const bool busy = downloading || context.downloadStarted;
    m_downloadedBadge->setVisible(context.isDownloaded);
    m_menu->setVisible(context.isDownloaded);
    m_warming->setVisible(context.isDownloaded && context.isWarming);
    m_downloadButton->setVisible(!context.isDownloaded);
    m_downloadButton->setEnabled(!busy);
    m_downloadButton->setText(busy ? QStringLiteral("Downloading...") : QStringLiteral("Download"));
    // Cancel appears only while a download is under way and the page supplied an action for it.
    m_cancelButton->setVisible(!context.isDownloaded && busy && context.cancelDownloadAction);
    // No Core ML encoder follows on Linux: the model file is the whole download.
    showDownloadProgress(downloading, context.downloadProgress.value(m_modelName + QStringLiteral("_main"), 0.0),
                         QStringLiteral("Downloading ") + m_modelName + QStringLiteral(" Model"));
    // Only a downloaded model can be offered as the default.
    updateDefault(context, context.isDownloaded);
}

// --- imported model ------------------------------------------------------------------------

ImportedLocalModelCardView::ImportedLocalModelCardView(const ImportedLocalModel& model, QWidget* parent)
    : ModelCard(parent) {
    // The facts, ratings and download controls are left out: this card is built from just the name
    // and display name of the imported model.
    m_modelName = model.name;
    addTitle(model.displayName);
    m_importedBadge = addBadge(QStringLiteral("Imported"), QStringLiteral("importedBadge"));
    addDefaultControls();
    addCaption(QStringLiteral("Imported local model"), QStringLiteral("description"));
    m_menu = addFileMenu(&m_context);
}

// Here isDownloaded decides whether the badge, the file menu and the default button may show, so
// without it the card is reduced to its texts and possibly the default badge.
void ImportedLocalModelCardView::setContext(const ModelCardContext& context) {
    m_context = context;
    m_importedBadge->setVisible(context.isDownloaded);
    m_menu->setVisible(context.isDownloaded);
    updateDefault(context, context.isDownloaded);
}

// --- custom model ---------------------------------------------------------------------------

CustomModelCardView::CustomModelCardView(const CustomCloudModel& model, QWidget* parent)
    : ModelCard(parent), m_model(model) {
    // The model is kept in m_model because the edit action needs the whole of it, not just its
    // name.
    m_modelName = model.name;
    addTitle(model.displayName);
    addBadge(QStringLiteral("Custom"), QStringLiteral("customBadge"));
    addDefaultControls();
    addCaption(QStringLiteral("Custom Provider · ") + languageText(model.isMultilingualModel) +
                   QStringLiteral(" · OpenAI Compatible"),
               QStringLiteral("facts"));
    addCaption(model.description, QStringLiteral("description"))->setMaximumHeight(fontMetrics().height() * 2 + 4);
    QToolButton* menu = addMenuButton();
    menu->menu()->addAction(QStringLiteral("Edit Model"), this, [this] {
        // editAction takes an argument and so cannot go through run(); the local copy gives it the
        // same protection.
        if (auto edit = m_context.editAction) edit(m_model);
    });
    menu->menu()->addAction(QStringLiteral("Delete Model"), this, [this] { run(m_context.deleteAction); });
}

void CustomModelCardView::setContext(const ModelCardContext& context) {
    m_context = context;
    // Neither a download nor a key state restricts this kind of card, so it counts as usable at
    // all times.
    updateDefault(context, true);
}

// --- cloud model ------------------------------------------------------------------------------

namespace {

// Runs one key check; a valid key is stored even when the card has gone meanwhile.
QCoro::Task<void> runKeyCheck(QPointer<CloudModelCardView> card, APIKeyManager* keys, QString key,
                              ModelProvider provider, QString providerName,
                              std::function<void(CloudModelCardView*, bool, std::optional<QString>)> done) {
    // The parameters are taken by value so that they live in the coroutine itself and survive the
    // wait; references to the caller's locals would dangle. The key manager is a plain pointer and
    // must outlive the check, whereas the QPointer turns null when the card is deleted.
    auto check = checkAPIKey(key, provider);
    const APIKeyCheckResult result = co_await std::move(check);
    // A key the keyring refused is not reported as saved.
    const bool saved = result.isValid && keys->saveAPIKey(key, providerName);
    // The save is attempted only for a valid key, because && stops at the first false. An invalid
    // key therefore reports the reason of the check, and a valid one that was not stored gets the
    // keyring text instead.
    std::optional<QString> error = result.reason;
    if (result.isValid && !saved) error = QStringLiteral("The key works, but it could not be saved in the keyring.");
    // The callback runs only if the card still exists, so it may use the pointer without a test.
    if (card) done(card.data(), saved, error);
}

}  // namespace

CloudModelCardView::CloudModelCardView(const CloudModel& model, APIKeyManager& keys, QWidget* parent)
    : ModelCard(parent), m_model(model), m_keys(keys) {
    m_modelName = model.name;
    addTitle(displayName(model.provider) + QStringLiteral(" · ") + model.displayName);
    // Text and colours of this badge are set by refresh(), which runs at the end of the
    // constructor.
    m_keyBadge = addBadge(QString(), QStringLiteral("keyStatusBadge"));
    if (TranscriptionModel(model).isRecommended())
        addBadge(QStringLiteral("Recommended"), QStringLiteral("recommendedBadge"));
    addDefaultControls();
    addCaption(languageText(model.isMultilingualModel), QStringLiteral("facts"));
    addMetric(QStringLiteral("Speed"), model.speed * 10, ratingColor(model.speed));
    addMetric(QStringLiteral("Accuracy"), model.accuracy * 10, ratingColor(model.accuracy));
    addMetric(QStringLiteral("Cost"), model.cost * 10, costColor(model.cost));
    addCaption(model.description, QStringLiteral("description"))->setMaximumHeight(fontMetrics().height() * 2 + 4);

    m_addKeyButton = new QPushButton(QStringLiteral("Add API Key"), actions());
    m_addKeyButton->setObjectName(QStringLiteral("addKeyButton"));
    // This button opens and closes the key section. It is hidden once a key is configured, so
    // replacing a key through the card means removing the old one first.
    connect(m_addKeyButton, &QPushButton::clicked, this, &CloudModelCardView::toggleExpanded);
    actions()->layout()->addWidget(m_addKeyButton);
    m_menu = addMenuButton();
    m_menu->menu()->addAction(QStringLiteral("Remove API Key"), this, &CloudModelCardView::removeAPIKey);

    m_keySection = new QWidget(this);
    m_keySection->setObjectName(QStringLiteral("keySection"));
    auto* section = new QVBoxLayout(m_keySection);
    section->setContentsMargins(0, 8, 0, 0);
    section->setSpacing(12);
    section->addWidget(plainLabel(QStringLiteral("API Key Configuration"), m_keySection, 1.0, true));
    auto* keyRow = new QHBoxLayout;
    m_keyField = new QLineEdit(m_keySection);
    m_keyField->setObjectName(QStringLiteral("apiKeyField"));
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QStringLiteral("Enter your ") + toText(model.provider) + QStringLiteral(" API key"));
    m_keyField->setAccessibleName(QStringLiteral("API key"));
    // Each edit runs refresh(), which enables Verify only while the field has text. Because
    // setText() and clear() raise the same signal, code that changes the field also triggers a
    // refresh.
    connect(m_keyField, &QLineEdit::textChanged, this, &CloudModelCardView::refresh);
    keyRow->addWidget(m_keyField, 1);
    m_verifyButton = new QPushButton(QStringLiteral("Verify"), m_keySection);
    m_verifyButton->setObjectName(QStringLiteral("verifyButton"));
    connect(m_verifyButton, &QPushButton::clicked, this, &CloudModelCardView::verifyAndSaveKey);
    keyRow->addWidget(m_verifyButton);
    section->addLayout(keyRow);
    m_statusLine = plainLabel(QString(), m_keySection, 0.85);
    m_statusLine->setObjectName(QStringLiteral("verificationStatus"));
    m_statusLine->setWordWrap(true);
    section->addWidget(m_statusLine);
    // Added to the card's outer vertical layout, so the section lies under both the details and
    // the actions at full width.
    layout()->addWidget(m_keySection);

    // Must come after all widgets exist: filling the field emits textChanged, and the refresh() it
    // starts touches the badge, the menu and the status line.
    loadSavedKey();
    // The configured state comes from this call, not from whether loadSavedKey() found a key. The
    // refresh() after it is needed because the one started by the field ran before both this state
    // and the success status were set, and without a saved key none ran at all.
    m_isConfiguredState = m_keys.environmentKeyValidation(providerName());
    refresh();
}

// This text is the name under which the key is read, saved and deleted, so all cards of one
// provider work on the same key.
QString CloudModelCardView::providerName() const { return toText(m_model.provider); }

// Without a stored key the field stays empty and the status stays at none. A stored key counts as
// verified, with no new check.
void CloudModelCardView::loadSavedKey() {
    if (const std::optional<QString> key = m_keys.getAPIKey(providerName())) {
        m_keyField->setText(*key);
        m_status = VerificationStatus::success;
    }
}

// Replaces the page's data only. An open section, typed text and a running check live in other
// fields and remain as they are.
void CloudModelCardView::setContext(const ModelCardContext& context) {
    m_context = context;
    refresh();
}

void CloudModelCardView::toggleExpanded() {
    m_isExpanded = !m_isExpanded;
    refresh();
    // Focus is requested after refresh() has shown the section, so the user can type straight
    // away.
    if (m_isExpanded) m_keyField->setFocus();
}

// Starts the check and returns before its result is known; handleVerificationResult() finishes the
// job. An empty key or a check already running makes it do nothing, so at most one check per card
// is in progress.
void CloudModelCardView::verifyAndSaveKey() {
    // A copy is taken, so the key that was checked is also the one that gets saved.
    const QString key = m_keyField->text();
    if (key.isEmpty() || m_isVerifying) return;
    m_isVerifying = true;
    m_status = VerificationStatus::verifying;
    // Disables the field and the button until the result arrives.
    refresh();
    // A provider outside the cloud group ends in failure at once. This path has to reset
    // m_isVerifying itself, as no result will arrive to do it, and it still emits the signal so
    // that listeners get an answer.
    if (!isCloudProvider(m_model.provider)) {
        std::fputs(
            ("Warning: verifyAPIKey called for unsupported provider " + providerName().toStdString() + "\n").c_str(),
            stdout);
        m_isVerifying = false;
        m_status = VerificationStatus::failure;
        refresh();
        Q_EMIT verificationFinished(false);
        return;
    }
    // The returned task is dropped on purpose of this call's flow: a QCoro task starts immediately
    // and runs on without its handle, and the outcome comes back through the callback.
    runKeyCheck(this, &m_keys, key, m_model.provider, providerName(),
                [](CloudModelCardView* card, bool valid, std::optional<QString> error) {
                    card->handleVerificationResult(valid, std::move(error));
                });
}

// Here valid means that the key passed the check and was also stored, as runKeyCheck() combines
// the two. Success closes the section; failure leaves it open for another try and does not touch
// m_isConfiguredState.
void CloudModelCardView::handleVerificationResult(bool valid, std::optional<QString> error) {
    m_isVerifying = false;
    if (valid) {
        m_status = VerificationStatus::success;
        m_verificationError.reset();
        m_isConfiguredState = true;
        m_isExpanded = false;
    } else {
        m_status = VerificationStatus::failure;
        m_verificationError = std::move(error);
    }
    refresh();
    // Emitted last, so a listener that asks isConfigured() or verificationStatus() sees the final
    // state.
    Q_EMIT verificationFinished(valid);
}

// Deletes the key under the provider's name, so it is gone for the provider's other models as
// well.
void CloudModelCardView::removeAPIKey() {
    m_keys.deleteAPIKey(providerName());
    // Clearing a filled field already starts a refresh() with the old status and configured state;
    // the call at the end of this method puts the final state on screen.
    m_keyField->clear();
    m_status = VerificationStatus::none;
    m_verificationError.reset();
    m_isConfiguredState = false;
    m_isExpanded = false;
    refresh();
}

// The one place where the key state becomes visible, so any method that changes that state must
// call it afterwards. It derives everything from the fields and leaves the key text alone, so it
// can be repeated freely and does not set itself off through textChanged.
void CloudModelCardView::refresh() {
    m_keyBadge->setText(m_isConfiguredState ? QStringLiteral("Configured") : QStringLiteral("Setup Required"));
    m_keyBadge->setStyleSheet(
        m_isConfiguredState
            ? QStringLiteral(
                  "QLabel { border-radius: 6px; padding: 1px 6px; color: #1f8a3b; background: rgba(52,199,89,0.2); }")
            : QStringLiteral(
                  "QLabel { border-radius: 6px; padding: 1px 6px; color: #b36200; background: rgba(255,149,0,0.2); }"));
    m_addKeyButton->setVisible(!m_isConfiguredState);
    m_menu->setVisible(m_isConfiguredState);
    m_keySection->setVisible(m_isExpanded);
    m_keyField->setEnabled(!m_isVerifying);
    m_verifyButton->setEnabled(!m_keyField->text().isEmpty() && !m_isVerifying);
    m_verifyButton->setText(m_isVerifying ? QStringLiteral("Verifying...") : QStringLiteral("Verify"));
    switch (m_status) {
    case VerificationStatus::failure:
        // A failure without a reason, such as an unsupported provider on the first attempt, falls
        // back to the general text.
        m_statusLine->setText(m_verificationError.value_or(QStringLiteral("Verification failed")));
        m_statusLine->setStyleSheet(QStringLiteral("color: #d70015;"));
        break;
    case VerificationStatus::success:
        m_statusLine->setText(QStringLiteral("API key verified successfully!"));
        m_statusLine->setStyleSheet(QStringLiteral("color: #1f8a3b;"));
        break;
    // Covers none and verifying; a running check is shown by the button text instead.
    default: m_statusLine->clear();
    }
    // Without a configured key the model cannot be chosen as default. Before the first setContext,
    // m_context holds its defaults, so neither the badge nor the button shows.
    updateDefault(m_context, m_isConfiguredState);
}

// --- Parakeet model ----------------------------------------------------------------------------

ParakeetModelCardView::ParakeetModelCardView(const ParakeetModel& model, QWidget* parent)
    : DownloadableModelCard({model.name, model.displayName, model.size, model.description,
                             model.supportedLanguages.size(), model.speed, model.accuracy},
                            parent) {}

// Here downloadStarted alone marks a running download: it disables the button and shows the
// progress block, even before a progress entry exists.
void ParakeetModelCardView::setContext(const ModelCardContext& context) {
    m_context = context;
    m_downloadedBadge->setVisible(context.isDownloaded);
    m_menu->setVisible(context.isDownloaded);
    m_downloadButton->setVisible(!context.isDownloaded);
    m_downloadButton->setEnabled(!context.downloadStarted);
    m_downloadButton->setText(context.downloadStarted ? QStringLiteral("Downloading...") : QStringLiteral("Download"));
    // Progress is stored under the plain model name, without the suffixes used for LocalModel. A
    // missing entry reads as 0%, and the empty label leaves only the bar and the percentage.
    showDownloadProgress(context.downloadStarted, context.downloadProgress.value(m_modelName, 0.0), QString());
    updateDefault(context, context.isDownloaded);
}

// --- the row ----------------------------------------------------------------------------------------

ModelCard* makeModelCardRow(const TranscriptionModel& model, APIKeyManager& keys, QWidget* parent) {
    // Provider and stored type must agree, otherwise the result is null and the caller has to
    // leave the row out. A returned card belongs to the parent, or to the caller if the parent is
    // null, and still needs its first setContext.
    switch (model.provider()) {
    case ModelProvider::local:
        // Two model types share the local provider, so both are tried in turn.
        if (const auto* local = model.as<LocalModel>()) return new LocalModelCardView(*local, parent);
        if (const auto* imported = model.as<ImportedLocalModel>())
            return new ImportedLocalModelCardView(*imported, parent);
        return nullptr;
    case ModelProvider::parakeet:
        if (const auto* parakeet = model.as<ParakeetModel>()) return new ParakeetModelCardView(*parakeet, parent);
        return nullptr;
    case ModelProvider::custom:
        if (const auto* custom = model.as<CustomCloudModel>()) return new CustomModelCardView(*custom, parent);
        return nullptr;
    case ModelProvider::nativeApple: return nullptr;  // the system transcriber does not exist on Linux
    default:
        // All remaining providers arrive here, so the provider is tested as well as the type
        // before a card with key handling is built.
        if (const auto* cloud = model.as<CloudModel>(); cloud && isCloudProvider(model.provider()))
            return new CloudModelCardView(*cloud, keys, parent);
        return nullptr;
    }
}

}  // namespace quillsong
