#pragma once
// A toggle that switches a feature on or off, with a panel of that feature's further
// settings below it. The panel can only be open while the feature is on: switching on
// opens it, switching off closes it, and a tap on the header (or the chevron button)
// opens and closes it while the feature is on.
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QToolButton;
class QVBoxLayout;

namespace quillsong {

class ExpandableSettingsRow : public QWidget {
    Q_OBJECT
public:
    // `isEnabled` reads the feature's flag, `setEnabled` writes it (the row never
    // reads or writes settings itself).
    ExpandableSettingsRow(const QString& label, std::function<bool()> isEnabled, std::function<void(bool)> setEnabled,
                          std::optional<QString> infoMessage = std::nullopt,
                          std::optional<QString> infoURL = std::nullopt, QWidget* parent = nullptr);

    // Where the panel's content goes.
    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    QWidget* panel() const { return m_panel; }
    QCheckBox* toggle() const { return m_toggle; }
    QToolButton* chevron() const { return m_chevron; }

    bool isFeatureEnabled() const { return m_enabled; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);  // the owner's open flag
    bool isPanelShown() const { return m_enabled && m_expanded; }
    bool isHandlingToggleChange() const { return m_handlingToggleChange; }

    // Re-reads the flag; call it whenever its owner announces a change.
    void sync();
    // The tap rule of the header.
    void tapHeader();

    static constexpr int toggleSettleMs = 100;

Q_SIGNALS:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePanel();

    std::function<bool()> m_isEnabled;
    std::function<void(bool)> m_setEnabled;
    bool m_enabled = false;
    bool m_expanded = false;
    bool m_handlingToggleChange = false;
    QWidget* m_header;
    QCheckBox* m_toggle;
    QToolButton* m_chevron;
    QWidget* m_panel;
    QVBoxLayout* m_contentLayout;
};

}  // namespace quillsong
