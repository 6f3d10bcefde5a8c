#pragma once
#include <QString>

#include <optional>

namespace quillsong {

// An installed application as its desktop file describes it.
struct DesktopApplication {
    QString id;    // the desktop-file id, e.g. "org.mozilla.firefox"
    QString name;  // the entry's Name
};

// The desktop file of the application whose windows carry this WM_CLASS, searched in
// the XDG applications folders (earlier folders win): first an entry whose
// StartupWMClass equals the class or the instance name, then one whose id, or the last
// dot-separated part of its id, equals either of them without regard to case.
std::optional<DesktopApplication> desktopApplicationForWindowClass(const QString& instanceName,
                                                                   const QString& className);

}  // namespace quillsong
