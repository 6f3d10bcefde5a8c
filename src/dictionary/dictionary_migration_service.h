#pragma once
#include <QString>

namespace quillsong {

class DataStore;
class UserDefaults;

// Copies the vocabulary and word replacements that earlier versions kept in the
// settings into the store, once: the flag is set only after the records were saved,
// so a failed run is repeated at the next start. The legacy keys are left as they are.
class DictionaryMigrationService {
public:
    // Main thread, with the application's store. Reports nothing; failures are logged.
    void migrateDictionaryIfNeeded(DataStore& modelContext, UserDefaults& defaults) const;
};

}  // namespace quillsong
