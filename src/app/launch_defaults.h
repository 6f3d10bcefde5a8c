#pragma once
#include <QVariantMap>

namespace quillsong {

class UserDefaults;

// The 24 settings every launch registers (consulted while the user has stored
// nothing, never written to the settings file).
QVariantMap launchDefaults();

// Moves the legacy "restoreClipboardAfterPaste" into "copyToClipboard" (opposite
// sense) once, then registers the launch defaults in one registration.
void registerDefaultSettings(UserDefaults& defaults);

// The second, separate registration: "isICloudSyncEnabled" = true. The setting is
// kept for the settings page and the report; on Linux the store is never mirrored.
void registerICloudSyncDefault(UserDefaults& defaults);

}  // namespace quillsong
