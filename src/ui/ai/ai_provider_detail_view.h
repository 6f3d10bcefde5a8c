#pragma once
// The settings page of one language-model provider: its icon and live status, then
// one section by kind: the system model's availability, the Ollama server (address,
// connection check, model), the local models, the custom OpenAI-compatible endpoint,
// or the API key (enter and verify, the key's source, remove). Keys are verified and
// stored for this page's provider only; the provider chosen for enhancement never
// changes here.
#include "model/ai_provider.h"

#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>

class QComboBox;
class QLabel;
class QLineEdit;

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quillsong {

class AIService;
class APIKeyManager;
class LlamaLocalModelService;
class StatusLine;
class UserDefaults;

class AIProviderDetailView : public QScrollArea {
    Q_OBJECT
public:
    AIProviderDetailView(AIProvider provider, AIService& ai, APIKeyManager& keys, LlamaLocalModelService& local,
                         UserDefaults& defaults, QWidget* parent = nullptr);
    ~AIProviderDetailView() override;

    AIProvider provider() const { return m_provider; }
    StatusLine* statusLine() const { return m_status; }
    bool isVerifying() const { return m_isVerifying; }
    bool isCheckingOllama() const { return m_ollamaChecks > 0; }
    QMessageBox* alert() const { return m_alert; }

    // The longest part of a server's answer an alert shows.
    static constexpr int maxAlertMessageLength = 400;
    static QString boundedMessage(const QString& message);

    void verifyAndSaveKey();
    void removeKey();
    void startOllamaCheck();

Q_SIGNALS:
    void backRequested();
    // A verification or a check came back (for tests and screenshots).
    void verificationFinished(bool valid);
    void ollamaCheckFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QVBoxLayout* layout);
    QWidget* buildAppleSection();
    QWidget* buildOllamaSection();
    QWidget* buildLocalModelsSection();
    QWidget* buildCustomSection();
    QWidget* buildKeySection();
    void refresh();
    void refreshStatus();
    void refreshKeySection();
    void refreshLocalModels();
    void refreshOllama();
    void showError(const QString& message);
    void saveOllamaBaseURL();
    void resetOllamaBaseURL();
    void handleOllamaConnectionResult(quint64 check, QString address, bool connected);

    AIProvider m_provider;
    AIService& m_ai;
    APIKeyManager& m_keys;
    LlamaLocalModelService& m_local;
    UserDefaults& m_defaults;

    StatusLine* m_status = nullptr;
    QPointer<QMessageBox> m_alert;
    bool m_isVerifying = false;

    // API key section
    QStackedWidget* m_keyDisplays = nullptr;  // entry, keychain, environment
    QLineEdit* m_keyField = nullptr;
    QLineEdit* m_envKeyField = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QPushButton* m_saveToKeychainButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QLabel* m_keySetLabel = nullptr;
    QLabel* m_envVariable = nullptr;
    // custom endpoint
    QLineEdit* m_customURL = nullptr;
    QLineEdit* m_customModel = nullptr;
    QLabel* m_customURLError = nullptr;
    // local models
    QVBoxLayout* m_localCards = nullptr;
    // Ollama
    QString m_ollamaBaseURL;
    QString m_selectedOllamaModel;
    QStringList m_ollamaModels;
    int m_ollamaChecks = 0;           // checks running
    quint64 m_ollamaCheckSerial = 0;  // the newest check
    QStackedWidget* m_addressRow = nullptr;
    QLabel* m_addressText = nullptr;
    QLineEdit* m_addressField = nullptr;
    QLabel* m_addressError = nullptr;
    QPushButton* m_checkButton = nullptr;
    QWidget* m_modelRow = nullptr;
    QComboBox* m_modelPicker = nullptr;
};

}  // namespace quillsong
