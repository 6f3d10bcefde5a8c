#include "ui/ai/ai_providers_view.h"

#include <QTimer>
#include <utility>

#include "enhancement/ai_service.h"
#include "model/credentials/ai_service_key_check.h"
#include "enhancement/apple_foundation_model_service.h"
#include "enhancement/llama_local_model_service.h"
#include "enhancement/ollama_service.h"
#include "model/credentials/api_key_manager.h"
#include "platform/defaults/user_defaults.h"
#include "ui/ai/ai_provider_detail_view.h"
#include "ui/ai/ai_widgets.h"
#include "ui/ai/env_var_info_button.h"
#include "ui/common/card_grid.h"
#include "ui/common/flow_layout.h"
#include "model/settings/settings_keys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillsong {
namespace {}

QString toText(ProviderFilter filter) {
    switch (filter) {
    case ProviderFilter::all: return QStringLiteral("All");
    case ProviderFilter::local: return QStringLiteral("Local");
    case ProviderFilter::cloud: return QStringLiteral("Cloud");
    case ProviderFilter::custom: return QStringLiteral("Custom");
    }
    return {};
}

ProviderCard::ProviderCard(AIProvider provider, bool isConnected, APIKeySource keySource,
                           std::optional<bool> envKeyValid, bool checking, QWidget* parent)
    : QAbstractButton(parent), m_provider(provider) {
    setObjectName(QStringLiteral("providerCard_") + quillsong::toText(provider));
    setAccessibleName(displayName(provider));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 14, 8, 14);
    column->setSpacing(10);
    column->addWidget(new ProviderIconView(provider, 36, this), 0, Qt::AlignHCenter);
    auto* name = new QLabel(displayName(provider), this);
    name->setObjectName(QStringLiteral("providerName"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    QFont f = name->font();
    f.setPointSizeF(9.5);
    f.setWeight(QFont::Medium);
    name->setFont(f);
    name->setFixedHeight(QFontMetrics(f).lineSpacing() * 2);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(name);
    auto* statusRow = new QHBoxLayout;
    statusRow->addStretch();
    m_status = new StatusLine(this);
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    column->addLayout(statusRow);
    setState(isConnected, keySource, envKeyValid, checking);
}

void ProviderCard::setState(bool isConnected, APIKeySource keySource, std::optional<bool> envKeyValid, bool checking) {
    const AIProvider provider = m_provider;
    using namespace StatusColors;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (checking) {
        m_status->set({}, secondary, QStringLiteral("Checking…"), true);
    } else if (isConnected) {
        if (keySource == APIKeySource::environment && !envKeyValid) m_status->set({}, green, {}, true, green);
        else if (keySource == APIKeySource::environment)
            m_status->set(QStringLiteral("dot"), *envKeyValid ? green : orange, {}, false,
                          *envKeyValid ? green : orange);
        else m_status->set(QStringLiteral("dot"), green, QStringLiteral("Connected"));
    } else if (provider == AIProvider::apple && !AppleFoundationModelService::isSystemModelSupported()) {
        // The system language model exists only on a Mac: nothing here sets it up.
        m_status->set(QStringLiteral("xmark.circle.fill"), secondary, QStringLiteral("Unavailable"));
        setEnabled(false);
        setToolTip(QStringLiteral("Apple Intelligence is not available on Linux"));
    } else if (provider != AIProvider::apple && provider != AIProvider::ollama && provider != AIProvider::mlxLocal &&
               provider != AIProvider::custom) {
        m_status->set(QStringLiteral("exclamationmark.triangle.fill"), orange, QStringLiteral("Add API Key"));
    } else {
        m_status->set(QStringLiteral("gearshape"), orange, QStringLiteral("Configure"));
    }
}

void ProviderCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1, -1.5, -3);
    // A faint shadow one point below, then the card.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 10));
    p.drawRoundedRect(r.translated(0, 1.5), 10, 10);
    p.setBrush(palette().color(QPalette::Base));
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(hasFocus() ? 0.45f : 0.1f);
    p.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : outline, hasFocus() ? 1.5 : 1));
    p.drawRoundedRect(r, 10, 10);
}

const QList<AIProvider>& AIProvidersView::localProviders() {
    static const QList<AIProvider> list{AIProvider::apple, AIProvider::mlxLocal};
    return list;
}
const QList<AIProvider>& AIProvidersView::cloudProviders() {
    static const QList<AIProvider> list{AIProvider::cerebras,   AIProvider::groq,       AIProvider::gemini,
                                        AIProvider::anthropic,  AIProvider::openAI,     AIProvider::openRouter,
                                        AIProvider::mistral,    AIProvider::elevenLabs, AIProvider::grok,
                                        AIProvider::zai,        AIProvider::kimi,       AIProvider::vercelAIGateway,
                                        AIProvider::huggingFace};
    return list;
}
const QList<AIProvider>& AIProvidersView::customProviders() {
    static const QList<AIProvider> list{AIProvider::ollama, AIProvider::custom};
    return list;
}

AIProvidersView::AIProvidersView(AIService& ai, APIKeyManager& keys, LlamaLocalModelService& local,
                                 UserDefaults& defaults, QWidget* parent)
    : QWidget(parent),
      m_ai(ai),
      m_keys(keys),
      m_local(local),
      m_defaults(defaults),
      m_useEnvKeys(keys.useEnvironmentAPIKeys()) {
    setObjectName(QStringLiteral("aiProvidersView"));
    setMinimumSize(500, 400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_gridPage = new QScrollArea(m_stack);
    m_gridPage->setObjectName(QStringLiteral("providersGrid"));
    m_gridPage->setWidgetResizable(true);
    m_gridPage->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(m_gridPage);
    content->setBackgroundRole(QPalette::AlternateBase);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    m_envToggle = new QCheckBox(QStringLiteral("Use Environment Variables"), content);
    m_envToggle->setObjectName(QStringLiteral("useEnvironmentVariablesToggle"));
    m_envToggle->setChecked(m_useEnvKeys);
    header->addWidget(m_envToggle);
    header->addWidget(new EnvVarInfoButton(content));
    header->addStretch();
    m_filterButtons = new QButtonGroup(this);
    m_filterButtons->setExclusive(true);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    for (ProviderFilter f :
         {ProviderFilter::all, ProviderFilter::local, ProviderFilter::cloud, ProviderFilter::custom}) {
        auto* segment = new QPushButton(toText(f), content);
        segment->setObjectName(QStringLiteral("filter_") + toText(f));
        segment->setCheckable(true);
        segment->setChecked(f == m_filter);
        segment->setFixedWidth(65);
        m_filterButtons->addButton(segment, int(f));
        segments->addWidget(segment);
    }
    header->addLayout(segments);
    column->addLayout(header);
    m_groups = new QVBoxLayout;
    m_groups->setSpacing(20);
    column->addLayout(m_groups);
    column->addStretch();
    m_gridPage->setWidget(content);
    m_gridPage->viewport()->installEventFilter(this);
    m_stack->addWidget(m_gridPage);

    connect(m_envToggle, &QCheckBox::toggled, this, &AIProvidersView::setUseEnvKeys);
    connect(m_filterButtons, &QButtonGroup::idClicked, this, [this](int id) { setFilter(ProviderFilter(id)); });
    // The cards follow the services while they are shown.
    connect(&m_ai, &AIService::changed, this, &AIProvidersView::refreshStates);
    connect(&m_ai.ollamaService(), &OllamaService::isConnectedChanged, this, &AIProvidersView::refreshStates);
    connect(&m_keys, &APIKeyManager::envKeyValidationResultsChanged, this, &AIProvidersView::refreshStates);
    connect(&m_keys, &APIKeyManager::apiKeyChanged, this, &AIProvidersView::refreshStates);
    // Keyring answers come in batches: one refresh for each batch.
    connect(&m_keys, &APIKeyManager::keychainAnswered, this, &AIProvidersView::scheduleRefresh);
    connect(&m_local, &LlamaLocalModelService::changed, this, &AIProvidersView::refreshStates);
    rebuild();
}

AIProvidersView::~AIProvidersView() = default;

bool AIProvidersView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_gridPage->viewport() && event->type() == QEvent::Resize) fitGridContent();
    return QWidget::eventFilter(watched, event);
}

// The scroll area sizes its content by the layout's minimum, which does not follow the
// height the card grids need at this width: the content is given that height itself.
// New cards are measured with their style's fonts and margins: they are polished first.
void AIProvidersView::fitGridContent() {
    QWidget* content = m_gridPage->widget();
    content->ensurePolished();
    content->layout()->activate();
    content->setMinimumHeight(content->layout()->totalHeightForWidth(m_gridPage->viewport()->width()));
}

void AIProvidersView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous() && m_useEnvKeys && m_passSerial == 0) validateEnvKeys();
}

void AIProvidersView::setFilter(ProviderFilter filter) {
    m_filter = filter;
    if (QAbstractButton* b = m_filterButtons->button(int(filter))) b->setChecked(true);
    rebuild();
}

void AIProvidersView::setUseEnvKeys(bool on) {
    m_defaults.set(settings::useEnvironmentAPIKeys, on);
    m_useEnvKeys = on;
    if (m_envToggle->isChecked() != on) m_envToggle->setChecked(on);
    if (on) {
        validateEnvKeys();
    } else {
        ++m_passSerial;  // a pass still running speaks no more
        m_pendingChecks = 0;
        m_envResults.clear();
    }
    refreshStates();
}

bool AIProvidersView::isConnected(AIProvider provider) const {
    switch (provider) {
    case AIProvider::apple:
        return AppleFoundationModelService::isSystemModelSupported() &&
               AppleFoundationModelService::foundationModelAvailability() == FoundationModelAvailability::available;
    case AIProvider::mlxLocal: return m_local.activeModelID().has_value() && m_local.hasModelContainer();
    case AIProvider::ollama: return m_ai.connectedProviders().contains(AIProvider::ollama);
    default: return m_keys.environmentKeyValidation(toText(provider));
    }
}

QList<ProviderCard*> AIProvidersView::cards() const { return m_cards; }

ProviderCard* AIProvidersView::card(AIProvider provider) const {
    for (ProviderCard* c : m_cards)
        if (c->provider() == provider) return c;
    return nullptr;
}

void AIProvidersView::rebuild() {
    QWidget* content = m_gridPage->widget();
    // A card that holds the keyboard focus gets it back on its replacement. Only a card
    // that has it now: the grid remembers its last focused card while the detail page
    // shows, and handing that one the focus would take it from the field being typed in.
    QWidget* focused = content->focusWidget();
    std::optional<AIProvider> focusedProvider;
    if (auto* c = qobject_cast<ProviderCard*>(focused); c && c->hasFocus()) focusedProvider = c->provider();
    clearLayoutLater(m_groups);
    m_cards.clear();
    struct Group {
        ProviderFilter filter;
        QString heading;
        const QList<AIProvider>& providers;
    };
    const Group groups[] = {{ProviderFilter::local, QStringLiteral("Local"), localProviders()},
                            {ProviderFilter::cloud, QStringLiteral("Cloud"), cloudProviders()},
                            {ProviderFilter::custom, QStringLiteral("Custom"), customProviders()}};
    for (const Group& group : groups) {
        if (m_filter != ProviderFilter::all && m_filter != group.filter) continue;
        auto* block = new QWidget(content);
        block->setObjectName(QStringLiteral("group_") + group.heading);
        auto* v = new QVBoxLayout(block);
        v->setContentsMargins(0, 4, 0, 0);
        v->setSpacing(10);
        auto* heading = new QLabel(group.heading, block);
        heading->setObjectName(QStringLiteral("groupHeading"));
        QFont f = heading->font();
        f.setBold(true);
        heading->setFont(f);
        heading->setForegroundRole(QPalette::PlaceholderText);
        v->addWidget(heading);
        auto* grid = new CardGrid(160, CardGrid::unbounded, 12, 12, block);
        for (AIProvider provider : group.providers) {
            auto* card = new ProviderCard(provider, false, APIKeySource::none, std::nullopt);
            applyState(*card);
            connect(card, &QAbstractButton::clicked, this, [this, provider] { openProvider(provider); });
            grid->addCard(card);
            m_cards.append(card);
            if (focusedProvider == provider) card->setFocus();
        }
        v->addWidget(grid);
        m_groups->addWidget(block);
        // Shown now, not when the layout gets to it: a hidden block takes no room in the
        // height measured below, and the grid would be cut at the viewport's edge.
        block->show();
    }
    fitGridContent();
}

void AIProvidersView::applyState(ProviderCard& card) const {
    const AIProvider provider = card.provider();
    const bool needsKey =
        provider != AIProvider::apple && provider != AIProvider::ollama && provider != AIProvider::mlxLocal;
    const APIKeySource source = needsKey ? m_keys.apiKeySource(toText(provider)) : APIKeySource::none;
    const bool checking = needsKey && !m_keys.isKeyKnown(toText(provider));
    std::optional<bool> envValid;
    if (const auto found = m_envResults.find(provider); found != m_envResults.end()) envValid = found->second;
    card.setState(isConnected(provider), source, envValid, checking);
}

void AIProvidersView::refreshStates() {
    for (ProviderCard* card : std::as_const(m_cards)) applyState(*card);
}

void AIProvidersView::scheduleRefresh() {
    if (std::exchange(m_refreshScheduled, true)) return;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refreshStates();
    });
}

void AIProvidersView::validateEnvKeys() {
    const quint64 pass = ++m_passSerial;
    const bool hadResults = !m_envResults.empty();
    m_envResults.clear();
    m_pendingChecks = 0;
    for (AIProvider provider : cloudProviders()) {
        const QString name = toText(provider);
        if (m_keys.apiKeySource(name) != APIKeySource::environment) continue;
        const std::optional<QString> key = m_keys.getAPIKey(name);
        if (!key) continue;
        ++m_pendingChecks;
        ++m_checksInFlight;
        [](QPointer<AIProvidersView> self, quint64 pass, AIProvider provider, QString key) -> QCoro::Task<void> {
            auto checking = AIService::validateKeyAtEndpoint(key, provider);
            const bool valid = co_await std::move(checking);
            if (self) --self->m_checksInFlight;
            // A pass replaced by a newer one (or by switching off) is not heard.
            if (!self || pass != self->m_passSerial) co_return;
            self->m_envResults[provider] = valid;
            if (--self->m_pendingChecks == 0) Q_EMIT self->envCheckFinished();
            self->refreshStates();
        }(QPointer<AIProvidersView>(this), pass, provider, *key);
    }
    if (m_pendingChecks == 0) Q_EMIT envCheckFinished();
    // The results shown so far are gone; a pass that starts from none changes nothing yet.
    if (hadResults) refreshStates();
}

void AIProvidersView::openProvider(AIProvider provider) {
    closeProvider();
    m_detail = new AIProviderDetailView(provider, m_ai, m_keys, m_local, m_defaults, m_stack);
    connect(m_detail, &AIProviderDetailView::backRequested, this, &AIProvidersView::closeProvider);
    m_stack->addWidget(m_detail);
    m_stack->setCurrentWidget(m_detail);
}

void AIProvidersView::closeProvider() {
    if (!m_detail) return;
    m_stack->setCurrentWidget(m_gridPage);
    m_stack->removeWidget(m_detail);
    m_detail->deleteLater();
    m_detail = nullptr;
    ++m_refreshToken;  // every card is built afresh
    rebuild();
}

}  // namespace quillsong
