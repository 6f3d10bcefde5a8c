#pragma once
#include "history/retention_recordings.h"

#include <QString>

namespace quillsong {

class DataStore;
class UserDefaults;

// Once per installation: gives every transcription that holds an enhanced text a
// variation with that text, attributed to the built-in "Regular" preset, unless it
// already has one from that preset. The flag is set only after a successful save, so
// a failed run repeats at the next start; a repeated run adds nothing twice.
class VariationMigrationService {
public:
    explicit VariationMigrationService(UserDefaults& defaults, RetentionClock now = systemRetentionClock());

    void migrateIfNeeded(DataStore& store);

private:
    UserDefaults& m_defaults;
    RetentionClock m_now;
};

}  // namespace quillsong
