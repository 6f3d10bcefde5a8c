/*
 * Turns durations and dates into the short texts of the history views, with the date functions
 * sharing one locale time pattern stripped of seconds.
 */
#include "ui/history/format_duration.h"

#include <QRegularExpression>

#include <cmath>

namespace quillsong {

QString formatDuration(double s) {
    if (!std::isfinite(s)) return QStringLiteral("0ms");
    if (s < 1) return QString::asprintf("%.0fms", s * 1000);
    if (s < 60) return QString::asprintf("%.1fs", s);
    // Rounded to whole seconds first, so 119.6 s reads "2m 0s" and not "1m 60s".
    const double whole = std::min(std::round(s), 9.0e15);
    // The cap keeps the value within long long, as converting a larger double is undefined.
    const auto total = static_cast<long long>(whole);
    return QStringLiteral("%1m %2s").arg(total / 60).arg(total % 60);
}

QString timeFormatWithoutSeconds(const QLocale& locale) {
    // The separator before the seconds goes with them, so no stray colon is left behind.
    static const QRegularExpression seconds(QStringLiteral("[:.,]?s+"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds).trimmed();
}

QString formatRowDate(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when, QStringLiteral("MMM d, ") + timeFormatWithoutSeconds(locale));
}

QString formatShortDateTime(const QDateTime& when, const QLocale& locale) {
    return locale.toString(
        when, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + timeFormatWithoutSeconds(locale));
}

QString formatClock(double seconds) {
    // NaN, infinite and negative input reads "0:00". Hours are not split off: 3661.2 gives
    // "61:01".
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const auto total = static_cast<long long>(std::min(seconds, 9.0e15));
    return QString::asprintf("%lld:%02lld", total / 60, total % 60);
}

}  // namespace quillsong
