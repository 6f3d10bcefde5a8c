#include "platform/wayland/session_outcomes.h"

namespace quillsong {

SessionOutcomesTracker& SessionOutcomesTracker::shared() {
    static SessionOutcomesTracker* tracker = new SessionOutcomesTracker();  // for the process
    return *tracker;
}

void SessionOutcomesTracker::update(const std::function<void(SessionOutcomes&)>& change) {
    SessionOutcomes next = m_outcomes;
    change(next);
    if (next == m_outcomes) return;
    m_outcomes = next;
    Q_EMIT changed();
}

}  // namespace quillsong
