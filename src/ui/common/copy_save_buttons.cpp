#include "ui/common/copy_save_buttons.h"
#include "ui/common/file_locations.h"

#include "input/clipboard_manager.h"
#include "ui/common/preset_icon_view.h"

#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

namespace quillsong {

namespace {

// The capsule face: white symbol and label on the state's colour, a touch larger
// and bolder while confirmed.
void paintFace(QPushButton* button, const QString& symbol, const QString& label, const QColor& fill, bool confirmed) {
    button->setText(label);
    button->setIcon(presetIconImage(symbol, 12, Qt::white));
    button->setIconSize(QSize(12, 12));
    button->setAccessibleName(label);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: %1; border: none; border-radius: %2px;"
                       " padding: %3px 8px; font-weight: %4; }"
                       " QPushButton::menu-indicator { width: 0; image: none; }"
                       " QPushButton:focus { outline: none; border: 1px solid palette(highlight); }")
            .arg(fill.name(QColor::HexArgb))
            .arg(confirmed ? 12 : 11)
            .arg(confirmed ? 5 : 4)
            .arg(confirmed ? 600 : 400));
}

const QColor kConfirmed = QColor(52, 199, 89, 204);  // green at 80 %

QString localizedDateTime(const QDateTime& when) {
    // ICU gives the locale's medium date and short time styles.
    const QLocale locale;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(locale.name().toLatin1().constData())));
    if (!format) return locale.toString(when, QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(UDate(when.toMSecsSinceEpoch()), out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

}  // namespace

AnimatedCopyButton::AnimatedCopyButton(QString textToCopy, QWidget* parent)
    : QPushButton(parent), m_text(std::move(textToCopy)) {
    setObjectName(QStringLiteral("copyButton"));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, &AnimatedCopyButton::copyText);
    updateFace();
}

void AnimatedCopyButton::copyText() {
    ClipboardManager::setClipboard(m_text, false);
    m_isCopied = true;
    updateFace();
    // Every copy schedules its own reset; the earliest one ends the confirmation.
    QPointer<AnimatedCopyButton> self(this);
    QTimer::singleShot(confirmationMs, this, [self] {
        if (!self) return;
        self->m_isCopied = false;
        self->updateFace();
    });
}

void AnimatedCopyButton::updateFace() {
    if (m_isCopied) paintFace(this, QStringLiteral("checkmark"), QStringLiteral("Copied"), kConfirmed, true);
    else paintFace(this, QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), QColor(0, 122, 255), false);
}

AnimatedSaveButton::AnimatedSaveButton(QString textToSave, QWidget* parent)
    : QPushButton(parent), m_text(std::move(textToSave)), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("saveButton"));
    setCursor(Qt::PointingHandCursor);
    m_choose = [](QWidget* parent, const QString& title, const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, title, inDocumentsFolder(name), filter);
    };
    m_menu->addAction(QStringLiteral("Save as TXT"), this, [this] { saveText(Format::txt); });
    m_menu->addAction(QStringLiteral("Save as MD"), this, [this] { saveText(Format::md); });
    setMenu(m_menu);
    updateFace();
}

void AnimatedSaveButton::updateFace() {
    if (m_isSaved) paintFace(this, QStringLiteral("checkmark"), QStringLiteral("Saved"), kConfirmed, true);
    else paintFace(this, QStringLiteral("square.and.arrow.down"), QStringLiteral("Save"), QColor(255, 149, 0), false);
}

QString AnimatedSaveButton::suggestedFileName(const QString& text) {
    QString flat = text.trimmed();
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    const QStringList words = flat.split(blanks, Qt::SkipEmptyParts).mid(0, 8);
    if (words.isEmpty()) return QStringLiteral("transcription");
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9\\-]"));
    static const QRegularExpression hyphens(QStringLiteral("--+"));
    QString name = words.join(QLatin1Char('-')).toLower();
    name.remove(outside).replace(hyphens, QStringLiteral("-"));
    while (name.startsWith(QLatin1Char('-'))) name.remove(0, 1);
    while (name.endsWith(QLatin1Char('-'))) name.chop(1);
    if (name.isEmpty()) return QStringLiteral("transcription");
    return name.left(50);
}

QString AnimatedSaveButton::markdownDocument(const QString& text, const QDateTime& savedAt) {
    return QStringLiteral("# Transcription\n\n**Date:** ") + localizedDateTime(savedAt) + QStringLiteral("\n\n") + text;
}

bool AnimatedSaveButton::saveText(Format format) {
    const bool md = format == Format::md;
    const QString extension = md ? QStringLiteral("md") : QStringLiteral("txt");
    const QString filter = md ? QStringLiteral("Markdown (*.md)") : QStringLiteral("Plain text (*.txt)");
    const QString path = m_choose(window(), QStringLiteral("Save Transcription"),
                                  suggestedFileName(m_text) + QLatin1Char('.') + extension, filter);
    if (path.isEmpty()) return false;
    const QByteArray bytes = (md ? markdownDocument(m_text) : m_text).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        std::printf("Failed to save file: %s\n", qPrintable(reason));
        std::fflush(stdout);
        // Told to the user too: a save that silently did nothing loses the text.
        if (m_alert) m_alert->deleteLater();
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Failed to Save File"),
                                  QStringLiteral("The transcription could not be saved to %1: %2").arg(path, reason),
                                  QMessageBox::Ok, window());
        m_alert->setObjectName(QStringLiteral("saveErrorAlert"));
        m_alert->setTextFormat(Qt::PlainText);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_alert->open();
        return false;
    }
    m_isSaved = true;
    updateFace();
    QPointer<AnimatedSaveButton> self(this);
    QTimer::singleShot(confirmationMs, this, [self] {
        if (!self) return;
        self->m_isSaved = false;
        self->updateFace();
    });
    return true;
}

}  // namespace quillsong
