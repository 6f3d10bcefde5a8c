#include "file_transcription/last_transcription_actions.h"

#include "dictation/text/text_insertion_formatter.h"
#include "dictation/dictation_controller.h"
#include "engines/local_model_library.h"
#include "file_transcription/audio_transcription_service.h"
#include "input/clipboard_manager.h"
#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/toast_presenter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace quillsong {

namespace {
void toast(ToastPresenter& toasts, const QString& title, NotificationType type) {
    toasts.showNotification(title, type, 3.0);
}
// Shown from the event loop, after the calling operation has returned.
void toastLater(ToastPresenter& toasts, const QString& title, NotificationType type) {
    QTimer::singleShot(0, qApp, [&toasts, title, type] { toast(toasts, title, type); });
}
}  // namespace

LastTranscriptionActions::LastTranscriptionActions(DictationController& dictationController, InsertionSink* insertion,
                                                   QObject* parent)
    : QObject(parent), m_dictationController(dictationController) {
    if (!insertion)
        m_ownInsertion =
            std::make_unique<CursorInsertionSink>(dictationController.defaults(), dictationController.toasts());
    m_insertion = insertion ? insertion : m_ownInsertion.get();
}

LastTranscriptionActions::~LastTranscriptionActions() = default;

std::optional<Transcription> LastTranscriptionActions::getLastTranscription(const DataStore& store) {
    TranscriptionQuery newest;
    newest.limit = 1;
    const QList<Transcription> found = store.transcriptions(newest);
    if (found.isEmpty()) {
        if (!store.lastError().isEmpty())
            std::printf("Error fetching last transcription: %s\n", qPrintable(store.lastError()));
        return std::nullopt;
    }
    return found.constFirst();
}

QString LastTranscriptionActions::preferredText(const Transcription& transcription) {
    return transcription.enhancedText && !transcription.enhancedText->isEmpty() ? *transcription.enhancedText
                                                                                : transcription.text;
}

void LastTranscriptionActions::copyLastTranscription(const DataStore& store, ToastPresenter& toasts) {
    const std::optional<Transcription> last = getLastTranscription(store);
    if (!last) {
        toastLater(toasts, QStringLiteral("No transcription available"), NotificationType::error);
        return;
    }
    const bool copied = ClipboardManager::setClipboard(preferredText(*last), false);
    toastLater(toasts,
               copied ? QStringLiteral("Last transcription copied") : QStringLiteral("Failed to copy transcription"),
               copied ? NotificationType::success : NotificationType::error);
}

void LastTranscriptionActions::pasteLastTranscription() { paste(false); }
void LastTranscriptionActions::pasteLastEnhancement() { paste(true); }

void LastTranscriptionActions::paste(bool preferEnhanced) {
    const DataStore* store = m_dictationController.modelContext();
    const std::optional<Transcription> last = store ? getLastTranscription(*store) : std::nullopt;
    if (!last) {
        toastLater(m_dictationController.toasts(), QStringLiteral("No transcription available"),
                   NotificationType::error);
        return;
    }
    const QString text = preferEnhanced ? preferredText(*last) : last->text;
    const bool append = m_dictationController.defaults().boolValue(settings::appendTrailingSpace);
    std::optional<AccessibilityTextReader::CursorContext> context;
    if (append) context = m_insertion->readCursorContext();  // now, before the delay
    QTimer::singleShot(kPasteDelayMs, this, [this, text, append, context] { insertAtCursor(text, append, context); });
}

void LastTranscriptionActions::insertAtCursor(const QString& text, bool appendTrailingSpace,
                                              std::optional<AccessibilityTextReader::CursorContext> context) {
    m_insertion->pasteAtCursor(TextInsertionFormatter::fitForInsertion(text, appendTrailingSpace, context),
                               CursorPaster::Clipboard::restore);
}

QCoro::Task<void> LastTranscriptionActions::retryLastTranscription() {
    QPointer<LastTranscriptionActions> self(this);
    DataStore* store = m_dictationController.modelContext();
    const std::optional<Transcription> last = store ? getLastTranscription(*store) : std::nullopt;
    const std::optional<QString> path =
        last && last->audioFileName ? recordingPath(*last->audioFileName) : std::nullopt;
    if (!path || !QFileInfo(*path).isFile()) {
        toast(m_dictationController.toasts(), QStringLiteral("Cannot retry: Audio file not found"),
              NotificationType::error);
        co_return;
    }
    if (!m_dictationController.models().currentTranscriptionModel()) {
        toast(m_dictationController.toasts(), QStringLiteral("No transcription model selected"),
              NotificationType::error);
        co_return;
    }
    auto service = std::make_unique<AudioTranscriptionService>(store, m_dictationController);
    std::optional<Transcription> result;
    QString failure;
    try {
        auto running = service->retranscribeAudio(*path, *m_dictationController.models().currentTranscriptionModel());
        result = co_await std::move(running);
    } catch (const TranscriptionError& e) {
        failure = e.localizedDescription();
    }
    if (!self) co_return;
    if (!result) {
        toast(m_dictationController.toasts(), QStringLiteral("Retry failed: ") + failure, NotificationType::error);
        co_return;
    }
    ClipboardManager::setClipboard(preferredText(*result), false);
    // Not stored: the text is on the clipboard, but the history does not have it.
    if (!result->persistentId) {
        toast(m_dictationController.toasts(),
              QStringLiteral("The new transcription could not be saved; its text is on the clipboard"),
              NotificationType::error);
        co_return;
    }
    toast(m_dictationController.toasts(), QStringLiteral("Copied to clipboard"), NotificationType::success);
}

}  // namespace quillsong
