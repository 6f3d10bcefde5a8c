#pragma once
#include <QString>

#include <functional>
#include <memory>

namespace quillsong {

class DataStore;
class Log;

// Opens a store at a path (a file, or DataStore::inMemoryPath); DataStore::open.
using StoreOpener = std::function<std::unique_ptr<DataStore>(const QString& path, QString* error)>;

// The one store of the process, chosen at launch.
struct StoreContainer {
    enum class Kind { persistent, inMemoryFallback, lastResort, none };
    std::unique_ptr<DataStore> store;  // null only when Kind::none
    Kind kind = Kind::none;
    // True when neither the file nor the first in-memory store could be opened: the
    // main content then shows the critical storage alert and quits.
    bool initializationFailed = false;
    // True when the "Storage Warning" alert is due (the in-memory fallback is in use).
    bool needsStorageWarning() const { return kind == Kind::inMemoryFallback; }
    // A damaged store file was moved here and a new store started in its place.
    QString setAsideStore;
    // The store file is of a newer version: it is left untouched, the in-memory
    // fallback is in use.
    QString newerStore;
    // The store's write-ahead log was damaged (what follows the damage is lost when it
    // is replayed): a copy was kept here.
    QString keptWriteAheadLog;
};

// folder/default.store; the folder is created first (a failure to create it is
// ignored: opening the store then decides). Null after logging the failure.
std::unique_ptr<DataStore> makeModelContainer(const QString& folder, const Log& log, const StoreOpener& open);
// An in-memory store, or null after logging the failure.
std::unique_ptr<DataStore> makeInMemoryModelContainer(const Log& log, const StoreOpener& open);
// Moves a damaged store file (and its -wal) to "<name>.damaged-<UTC stamp>"; its -shm
// index goes. Answers the new path of the file, empty when it could not be moved.
QString setDamagedStoreAside(const QString& path, const Log& log);
// Whether a write-ahead log holds a frame of its current generation, or a header, whose
// checksum does not match (a torn last frame and frames of an earlier generation are
// normal and do not count).
bool isWriteAheadLogDamaged(const QString& walPath);

// The store file; a damaged one is set aside under a dated name (with its write-ahead
// log) and a new store started; else an in-memory store (with the storage warning
// due), else a last in-memory store with initializationFailed set. A store of a newer
// version is never touched.
StoreContainer buildStoreContainer(const QString& folder, const Log& log, const StoreOpener& open);

}  // namespace quillsong
