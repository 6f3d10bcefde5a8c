#pragma once
#include "history/retention_recordings.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace quillsong {

class DataStore;
class UserDefaults;

// Once per installation: gives every transcription that holds an enhanced text a
// variation with that text, attributed to the built-in "Regular" preset, unless it
// already has one from that preset. The flag is set only after every record has been
// looked at and saved, so a failed run repeats at the next start; a repeated run adds
// nothing twice.
//
// A history can hold a hundred thousand records: they are read and written a slice at
// a time (each slice one transaction), and between slices the event loop runs, so a
// dictation started meanwhile is answered at once. The service and the store must
// outlive the task; a store that goes away ends it without the flag.
class VariationMigrationService {
public:
    explicit VariationMigrationService(UserDefaults& defaults, RetentionClock now = systemRetentionClock(),
                                       int sliceRows = 50);

    QCoro::Task<void> migrateIfNeeded(DataStore& store);
    // A run is between its first and its last slice.
    bool isRunning() const { return *m_running; }

private:
    UserDefaults& m_defaults;
    RetentionClock m_now;
    int m_sliceRows;
    // The run's frame holds it weakly: a run resumed after the service has gone ends.
    std::shared_ptr<bool> m_running = std::make_shared<bool>(false);
};

}  // namespace quillsong
