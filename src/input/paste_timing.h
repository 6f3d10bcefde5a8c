#pragma once
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <QString>
#include <QVariant>

#include <algorithm>

// The timing every paste path shares: the keys go out 0.05 s after the text is on the
// clipboard; the user's clipboard comes back a moment after the target's last request
// for the text, never before 0.25 s and at the latest after "clipboardRestoreDelay".
namespace quillsong::paste {
inline constexpr int kPasteDelayMs = 50;
inline constexpr int kMinimumRestoreMs = 250;
inline constexpr int kServedSettleMs = 150;  // further requests of the target (other formats)
// A target that asks the user before it pastes reads the text again once they agree:
// the text stays that long after its first read, at most this long after the paste.
inline constexpr int kConfirmationGraceMs = 10000;

// The clipboard managers' markers, whose requests do not count as the target's read.
inline bool isMarkerFormat(const QString& format) {
    return format.startsWith(QLatin1String("org.nspasteboard.")) ||
           format == QLatin1String("x-kde-passwordManagerHint");
}

// "clipboardRestoreDelay" (seconds, 2 when unset) in milliseconds, at least the floor.
inline int restoreDeadlineMs(const UserDefaults& defaults) {
    const QVariant stored = defaults.object(settings::clipboardRestoreDelay);
    const double seconds = stored.isValid() ? stored.toDouble() : 2.0;
    return std::max(kMinimumRestoreMs, int(seconds * 1000.0));
}

// How long after a request for the text the restore is due, `elapsedMs` after the paste.
inline int settleAfterServedMs(qint64 elapsedMs) {
    return std::max<int>(kServedSettleMs, kMinimumRestoreMs - int(elapsedMs));
}
}  // namespace quillsong::paste
