#pragma once
#include <QString>

namespace quillsong {

// The short duration text of the history views: "250ms" below a second, "12.3s"
// below a minute, else minutes and whole seconds ("2m 5s"). Values that are not
// finite read "0ms".
QString formatDuration(double seconds);

// "m:ss" of the whole seconds in `seconds` (cut toward zero; 75.9 gives "1:15").
QString formatClock(double seconds);

}  // namespace quillsong
