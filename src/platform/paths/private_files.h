#pragma once
#include <QString>
#include <QStringList>

namespace quillsong {

// Quillsong's files hold the user's text, audio, settings and logs: they are readable
// by the user alone, whatever the umask the session gives the app.
class PrivateFiles {
public:
    // From now on this process creates files 0600 and folders 0700 (umask 077).
    static void restrictNewFiles();
    // The folders Quillsong owns (application data, sounds, settings, logs).
    static QStringList ownedFolders();
    // Takes group and other permissions away from every file and folder below `folders`
    // (the folders themselves included); symbolic links are neither followed nor changed.
    // Returns how many entries were tightened.
    static int tighten(const QStringList& folders);
    // Both of the above for the owned folders: run once at start.
    static void protectAtStart();
};

}  // namespace quillsong
