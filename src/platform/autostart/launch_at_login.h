#pragma once
#include <QString>

namespace quillsong {

// Launch at login through an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/com.quellstone.Quillsong.desktop.
class LaunchAtLogin {
public:
    static QString entryPath();
    // True when the entry exists and is not hidden or disabled.
    static bool isEnabled();
    // Writes (atomically) or removes the entry. `executable` is what the entry starts.
    // False, with the reason in `error`, when that failed.
    static bool setEnabled(bool enabled, const QString& executable, QString* error = nullptr);
};

}  // namespace quillsong
