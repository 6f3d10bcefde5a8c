#pragma once
// Toasts: a small dark card near the bottom centre of the screen, above every
// window, that never takes the keyboard focus and goes away by itself. One
// presenter shows one toast at a time; a new toast replaces the one shown.
// Main thread only.
#include "platform/notifications/toast_presenter.h"
#include "ui/common/overlay_clock.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPainterPath;
class QScreen;

namespace quillsong {

class UserDefaults;

// The symbol name and colour of each kind of toast.
QString notificationSymbol(NotificationType type);
QColor notificationColor(NotificationType type);

// The card of one toast. Its bar along the bottom edge empties over `duration`
// seconds; a click on the card runs the tap action and then closes the toast, and
// does nothing when there is no tap action. The title is always plain text.
class AppNotificationView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 220;
    static constexpr int kMaxWidth = 750;
    static constexpr int kMinHeight = 44;
    static constexpr int kMaxTitleLines = 2;

    AppNotificationView(QString title, NotificationType type, double duration, std::function<void()> onClose,
                        std::function<void()> onTap, OverlayClock& clock, QWidget* parent = nullptr);
    ~AppNotificationView() override;

    QString title() const { return m_title; }
    NotificationType type() const { return m_type; }
    double duration() const { return m_duration; }
    // From 1.0 (full) down to 0.
    double progress() const { return m_progress; }

    // The card's outline in its own coordinates.
    static QPainterPath outline(const QRectF& rect);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void startProgress();
    void tick();

    QString m_title;
    NotificationType m_type;
    double m_duration;
    std::function<void()> m_onClose;
    std::function<void()> m_onTap;
    OverlayClock& m_clock;
    double m_progress = 1.0;
    double m_step = 0;
    std::unique_ptr<OverlayClock::Pending> m_timer;
};

// Where a toast of `size` goes on a screen whose usable area (without panels and
// docks) is `visibleFrame`: centred, its bottom edge 74 points above the frame's.
QPoint toastOrigin(const QRect& visibleFrame, const QSize& size);

// The screen a toast appears on: that of the application's active window, else the
// primary screen, else the first screen; none when there is no screen at all.
QScreen* toastScreen();

class NotificationManager : public QObject, public ToastPresenter {
    Q_OBJECT
public:
    static constexpr int kBottomOffset = 74;
    static constexpr int kFadeInMs = 300;
    static constexpr int kFadeOutMs = 200;
    static constexpr float kErrorSoundVolume = 0.3f;

    // `defaults` holds `isSoundFeedbackEnabled` (absent counts as on); without a
    // store the application's own is read.
    explicit NotificationManager(OverlayClock& clock = OverlayClock::system(), UserDefaults* defaults = nullptr,
                                 QObject* parent = nullptr);
    ~NotificationManager() override;

    // Shows `title` for `durationSeconds`, closing at once (without a fade) the toast
    // shown before. An error toast plays the escape sound when sound feedback is on.
    void showNotification(const QString& title, NotificationType type, double durationSeconds) override;
    void showNotification(const QString& title, NotificationType type, std::function<void()> onTap,
                          double durationSeconds) override;

    // Fades out and closes the toast shown; nothing when none is shown.
    void dismissNotification();

    // Plays the escape sound at the given volume; set by the audio subsystem. Unset,
    // error toasts are silent.
    void setEscapeSound(std::function<void(float volume)> play) { m_playEscapeSound = std::move(play); }

    // The window of the toast now shown, or none.
    QWidget* notificationWindow() const { return m_window.get(); }
    // Windows still fading out after their dismissal.
    int fadingWindowCount() const { return static_cast<int>(m_fading.size()); }

private:
    class Fade;
    bool soundFeedbackEnabled() const;

    OverlayClock& m_clock;
    UserDefaults* m_defaults;
    std::function<void(float)> m_playEscapeSound;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<Fade> m_fadeIn;
    std::unique_ptr<OverlayClock::Pending> m_dismissTimer;
    struct Fading;
    std::vector<std::unique_ptr<Fading>> m_fading;
};

}  // namespace quillsong
