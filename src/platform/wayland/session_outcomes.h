#pragma once
#include <QObject>

#include <functional>

namespace quillsong {

// What the session's hotkey and paste mechanisms turned out to do in this run: the
// desktop's answers, not the interfaces it offers.
struct SessionOutcomes {
    enum class Consent { unused, asking, granted, refused };
    Consent shortcuts = Consent::unused;  // the global shortcuts session
    int boundShortcuts = 0;               // of those, bound to keys by the desktop
    Consent keyboard = Consent::unused;   // the remote desktop keyboard session
    bool deviceKeys = false;              // the keyboard devices are read
    bool hotkeyArrived = false;           // a recorder hotkey or command reached us

    bool operator==(const SessionOutcomes&) const = default;
};

// The run's outcomes, which start-up updates as the desktop answers; the Permissions
// page follows them. Main thread.
class SessionOutcomesTracker : public QObject {
    Q_OBJECT
public:
    static SessionOutcomesTracker& shared();
    const SessionOutcomes& outcomes() const { return m_outcomes; }
    // Applies `change`; changed() follows when it changed anything.
    void update(const std::function<void(SessionOutcomes&)>& change);

Q_SIGNALS:
    void changed();

private:
    SessionOutcomes m_outcomes;
};

}  // namespace quillsong
