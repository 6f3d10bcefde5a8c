#pragma once
// The announcement card and the floating panel that carries it: bottom centre of the
// screen, above other windows, on every desktop, never taking the keyboard focus.
// Every text of the card is plain text.
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace quillsong {

class AnnouncementView : public QWidget {
    Q_OBJECT
public:
    static constexpr int idealWidth = 420;
    static constexpr int maxDescriptionHeight = 120;

    AnnouncementView(const QString& title, const std::optional<QString>& description, std::function<void()> onClose,
                     std::function<void()> onLearnMore, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; }
    QScrollArea* descriptionArea() const { return m_descriptionArea; }  // none without a description
    QPushButton* closeButton() const { return m_close; }
    QPushButton* learnMoreButton() const { return m_learnMore; }
    QPushButton* dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QScrollArea* m_descriptionArea = nullptr;
    QPushButton* m_close;
    QPushButton* m_learnMore;
    QPushButton* m_dismiss;
};

class AnnouncementManager : public QObject {
    Q_OBJECT
public:
    static constexpr int bottomOffset = 24;
    static constexpr int fadeInMs = 250;
    static constexpr int fadeOutMs = 200;

    explicit AnnouncementManager(std::function<void(const QUrl&)> openUrl, QObject* parent = nullptr);
    ~AnnouncementManager() override;

    // Replaces the card shown (which fades out) with a new one.
    void showAnnouncement(const QString& title, const std::optional<QString>& description,
                          const std::optional<QUrl>& url, std::function<void()> onDismiss);
    // Fades out and closes the card shown, if any.
    void dismissAnnouncement();

    QWidget* panel() const { return m_panel.get(); }
    AnnouncementView* view() const;

private:
    std::function<void(const QUrl&)> m_openUrl;
    std::unique_ptr<QWidget> m_panel;
};

}  // namespace quillsong
