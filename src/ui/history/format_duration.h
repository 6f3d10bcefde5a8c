#pragma once
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace quillsong {

// The short duration text of the history views: "250ms" below a second, "12.3s"
// below a minute, else minutes and whole seconds ("2m 5s"). Values that are not
// finite read "0ms".
QString formatDuration(double seconds);

// "m:ss" of the whole seconds in `seconds` (cut toward zero; 75.9 gives "1:15").
QString formatClock(double seconds);

// The locale's short time format without its seconds ("HH:mm:ss" gives "HH:mm",
// "h:mm:ss AP" gives "h:mm AP").
QString timeFormatWithoutSeconds(const QLocale& locale = QLocale());

// A history row's date: abbreviated month, day, hour and minute in the locale's order
// of time fields; no year and no seconds.
QString formatRowDate(const QDateTime& when, const QLocale& locale = QLocale());

// The details panel's date: the locale's short date and its short time without seconds.
QString formatShortDateTime(const QDateTime& when, const QLocale& locale = QLocale());

}  // namespace quillsong
