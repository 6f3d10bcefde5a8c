#pragma once
// Keeps the stored built-in presets in line with the catalogue: removes records that
// share an identifier, marks once the built-in records the user changed, refreshes
// every built-in record (keeping an edited record's prompt and prompt flags) and
// inserts the missing ones. Runs a full pass each time it is called. Main thread.
#include <QString>

namespace quillsong {

class DataStore;
class UserDefaults;
struct BuiltInPreset;
struct RewritePreset;

class PresetInitializationService {
public:
    explicit PresetInitializationService(UserDefaults& defaults);

    // All changes of one pass are written together; when that fails nothing of the
    // pass is kept, and neither flag is set.
    void initializeBuiltInPresets(DataStore& store);

    // A new record of a catalogue entry: built in, not hidden, no favourite, not edited.
    static RewritePreset makeRecord(const BuiltInPreset& entry);

private:
    UserDefaults& m_defaults;
};

}  // namespace quillsong
