#pragma once
#include <QList>
#include <QString>

#include <optional>

namespace quillsong {

// An installed application as its desktop file describes it.
struct DesktopApplication {
    QString id;    // the desktop-file id, e.g. "org.mozilla.firefox"
    QString name;  // the entry's Name
    QString icon;  // the entry's Icon: a theme name or an absolute path
};

// The applications a user can pick: every desktop entry of the XDG applications
// folders once by desktop-file id (the first folder wins; symbolic links are followed,
// each real folder searched once), without NoDisplay, Hidden and non-application
// entries, in folder order.
QList<DesktopApplication> installedDesktopApplications();

// The desktop file of the application whose windows carry this WM_CLASS, searched in
// the XDG applications folders (earlier folders win): first an entry whose
// StartupWMClass equals the class or the instance name, then one whose id, or the last
// dot-separated part of its id, equals either of them without regard to case.
std::optional<DesktopApplication> desktopApplicationForWindowClass(const QString& instanceName,
                                                                   const QString& className);

}  // namespace quillsong
