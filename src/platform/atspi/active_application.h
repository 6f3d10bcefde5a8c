#pragma once
#include <QString>

#include <optional>

namespace quillsong {

// The application whose window is active, as the accessibility bus reports it.
struct AccessibleApplication {
    QString name;  // the toolkit's application name
    qint64 processId = 0;
};

// Another application's (never our own) with an active window; none when the bus does
// not answer or no application that takes part in accessibility is active.
std::optional<AccessibleApplication> activeAccessibleApplication();

}  // namespace quillsong
