#pragma once
// The "AI Providers" page: every language-model provider as a card (readiness, and for
// a key taken from the environment the page's own live check of it) in the groups
// Local, Cloud and Custom, a filter, the switch that lets keys come from environment
// variables, and the provider's detail page on a click.
#include "model/ai_provider.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include <map>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quillsong {

class AIProviderDetailView;
class AIService;
class APIKeyManager;
class LlamaLocalModelService;
class StatusLine;
class UserDefaults;
enum class APIKeySource;

enum class ProviderFilter { all, local, cloud, custom };
QString toText(ProviderFilter filter);

// One provider's card; a click (or Space) opens its page.
class ProviderCard : public QAbstractButton {
    Q_OBJECT
public:
    // `checking`: the keyring has not answered for the provider's key yet.
    ProviderCard(AIProvider provider, bool isConnected, APIKeySource keySource, std::optional<bool> envKeyValid,
                 bool checking = false, QWidget* parent = nullptr);
    AIProvider provider() const { return m_provider; }
    StatusLine* status() const { return m_status; }
    // Shows the provider's state anew, in place.
    void setState(bool isConnected, APIKeySource keySource, std::optional<bool> envKeyValid, bool checking);
    QSize sizeHint() const override { return QSize(170, 118); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AIProvider m_provider;
    StatusLine* m_status;
};

class AIProvidersView : public QWidget {
    Q_OBJECT
public:
    AIProvidersView(AIService& ai, APIKeyManager& keys, LlamaLocalModelService& local, UserDefaults& defaults,
                    QWidget* parent = nullptr);
    ~AIProvidersView() override;

    static const QList<AIProvider>& localProviders();
    static const QList<AIProvider>& cloudProviders();
    static const QList<AIProvider>& customProviders();

    ProviderFilter filter() const { return m_filter; }
    void setFilter(ProviderFilter filter);
    bool useEnvKeys() const { return m_useEnvKeys; }
    void setUseEnvKeys(bool on);
    // The cards shown, in display order.
    QList<ProviderCard*> cards() const;
    ProviderCard* card(AIProvider provider) const;
    std::map<AIProvider, bool> envValidationResults() const { return m_envResults; }
    bool isValidatingEnvKeys() const { return m_pendingChecks > 0; }
    // Key checks of every pass, the newest and the replaced ones, still waiting for an answer.
    int checksInFlight() const { return m_checksInFlight; }
    int refreshToken() const { return m_refreshToken; }

    void openProvider(AIProvider provider);
    void closeProvider();
    AIProviderDetailView* detailView() const { return m_detail; }

Q_SIGNALS:
    void envCheckFinished();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Builds the cards of the filter afresh.
    void rebuild();
    // Gives each card its provider's state, in place: keys, keyring answers and the
    // services change states, not the set of cards.
    void refreshStates();
    void scheduleRefresh();
    void applyState(ProviderCard& card) const;
    void fitGridContent();
    void validateEnvKeys();
    bool isConnected(AIProvider provider) const;

    AIService& m_ai;
    APIKeyManager& m_keys;
    LlamaLocalModelService& m_local;
    UserDefaults& m_defaults;
    QStackedWidget* m_stack;
    QScrollArea* m_gridPage;
    QVBoxLayout* m_groups;
    QCheckBox* m_envToggle;
    QButtonGroup* m_filterButtons;
    AIProviderDetailView* m_detail = nullptr;
    ProviderFilter m_filter = ProviderFilter::all;
    bool m_useEnvKeys;
    int m_refreshToken = 0;
    std::map<AIProvider, bool> m_envResults;
    int m_pendingChecks = 0;
    int m_checksInFlight = 0;
    quint64 m_passSerial = 0;  // the newest check pass; older results are dropped
    bool m_refreshScheduled = false;
    QList<ProviderCard*> m_cards;
};

}  // namespace quillsong
