#pragma once
// The text of the frontmost window for the enhancement prompt: the window is read
// from the X server (never one of this process's own windows), its picture is taken
// at twice its size and its text recognised with Tesseract. Main thread; the
// recognition runs on the thread pool.
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

namespace quillsong {

class ScreenCaptureService : public QObject {
    Q_OBJECT
public:
    // One window as the X server lists it.
    struct Window {
        unsigned long id = 0;
        std::optional<qint64> pid;       // of the owning application
        std::optional<QString> appName;  // its WM_CLASS class
        std::optional<QString> title;
        int layer = 0;  // 0: an ordinary application window
        bool isOnScreen = false;
        QRect frame;
    };

    using QObject::QObject;

    bool isCapturing() const { return m_isCapturing; }
    std::optional<QString> lastCapturedText() const { return m_lastCapturedText; }
    void clearLastCapturedText() { m_lastCapturedText.reset(); }

    // Whether windows can be captured at all (an X display answers).
    static bool hasCaptureAccess();

    // Captures the target window and returns its context text (also kept in
    // lastCapturedText); nothing when a capture runs already, no window qualifies
    // or the picture cannot be taken. Never fails. The text is read in the dictation's
    // language (a code such as "de", or "auto") besides English.
    QCoro::Task<std::optional<QString>> captureAndExtractText(QString transcriptionLanguage = QStringLiteral("en"));

    // The first ordinary on-screen window of the frontmost application that is not
    // ours, else (unless `frontmostOnly`) the first such window of any other application.
    // Under XWayland the X server knows no frontmost window while a Wayland window has
    // the focus: another X window would then be the wrong context, so none is taken.
    static std::optional<Window> findTargetWindow(const QList<Window>& windows, qint64 ownPid,
                                                  std::optional<qint64> frontmostPid, bool frontmostOnly = false);
    // "Active Window: ", "Application: ", "Window Content:" and the recognised lines.
    static QString windowContextText(const Window& window, const std::optional<QString>& recognised);
    // The recognised lines, or nothing when there are none; `languages` as Tesseract
    // takes them ("deu+eng").
    static QCoro::Task<std::optional<QString>> recognizeText(QImage image, QString languages = QStringLiteral("eng"));
    // The Tesseract languages for a dictation language ("auto": the desktop's language
    // `systemLanguage`): that language's data when installed, with English when that is
    // installed too; English when nothing else fits.
    static QString recognitionLanguages(const QString& transcriptionLanguage, const QStringList& installed,
                                        const QString& systemLanguage);
    // The languages whose Tesseract data is installed (TESSDATA_PREFIX, else the
    // distribution's folders), as "eng", "deu", "chi_sim".
    static QStringList installedRecognitionLanguages();

Q_SIGNALS:
    void lastCapturedTextChanged();

private:
    bool m_isCapturing = false;
    std::optional<QString> m_lastCapturedText;
};

}  // namespace quillsong
