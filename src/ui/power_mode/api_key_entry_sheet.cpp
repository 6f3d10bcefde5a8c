#include "ui/power_mode/api_key_entry_sheet.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillsong {

APIKeyEntrySheet::APIKeyEntrySheet(const QString& providerName, std::optional<QUrl> apiKeyURL,
                                   std::function<bool(const QString&)> onSave, QWidget* parent)
    : QDialog(parent), m_onSave(std::move(onSave)) {
    setObjectName(QStringLiteral("apiKeySheet"));
    setWindowTitle(QStringLiteral("Add API Key"));
    setModal(true);
    setFixedWidth(360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Add API Key"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* provider = new QLabel(providerName, this);
    provider->setObjectName(QStringLiteral("providerName"));
    provider->setTextFormat(Qt::PlainText);
    provider->setForegroundRole(QPalette::PlaceholderText);
    provider->setAlignment(Qt::AlignCenter);
    column->addWidget(provider);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("apiKeyField"));
    m_key->setPlaceholderText(QStringLiteral("API Key"));
    m_key->setEchoMode(QLineEdit::Password);
    column->addWidget(m_key);
    if (apiKeyURL && apiKeyURL->isValid()) {
        auto* link = new QPushButton(QStringLiteral("Get API Key ↗"), this);
        link->setObjectName(QStringLiteral("getAPIKeyLink"));
        link->setFlat(true);
        link->setAutoDefault(false);
        connect(link, &QPushButton::clicked, this, [url = *apiKeyURL] { QDesktopServices::openUrl(url); });
        column->addWidget(link, 0, Qt::AlignCenter);
    }
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("keyError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x00, 0x15));
    m_error->setPalette(red);
    m_error->hide();
    column->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    m_save->setEnabled(false);
    connect(m_save, &QPushButton::clicked, this, &APIKeyEntrySheet::save);
    connect(m_key, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_save->setEnabled(!text.trimmed().isEmpty());
        m_error->hide();
    });
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
}

void APIKeyEntrySheet::save() {
    if (m_key->text().trimmed().isEmpty()) return;
    if (m_onSave && !m_onSave(m_key->text())) {
        m_error->setText(
            QStringLiteral("The key could not be stored in the keyring. Check that a Secret Service "
                           "(such as GNOME Keyring or KWallet) is running and unlocked."));
        m_error->show();
        // The sheet grows to the wrapped message's lines.
        if (QLayout* l = layout()) l->activate();
        resize(width(), qMax(height(), heightForWidth(width())));
        return;
    }
    accept();
}

}  // namespace quillsong
