#pragma once
#include <QString>

namespace quillsong {

// The one place that knows where Quillsong keeps its files (XDG base directories).
// Folders are created on first use.
class AppPaths {
public:
    static QString dataHome();            // $XDG_DATA_HOME, else ~/.local/share
    static QString applicationSupport();  // dataHome()/com.quellstone.QuillsongMac
    static QString storeFile();           // applicationSupport()/default.store
    static QString recordingsDir();       // applicationSupport()/Recordings
    static QString whisperModelsDir();    // applicationSupport()/WhisperModels
    static QString customSoundsDir();     // dataHome()/Quillsong/CustomSounds
    static QString settingsDir();         // $XDG_CONFIG_HOME/com.quellstone.QuillsongMac
    static QString logsDir();             // $XDG_STATE_HOME/com.quellstone.QuillsongMac/logs
    static QString cacheDir();            // $XDG_CACHE_HOME/com.quellstone.QuillsongMac
    static QString downloadsDir();        // the desktop's download folder

    // Whether a stored file name is one plain name inside its folder: not empty, not
    // "." or "..", without '/' or NUL (a name from the settings or the store never
    // reaches outside the folder it is joined to).
    static bool isPlainFileName(const QString& name);
};

}  // namespace quillsong
