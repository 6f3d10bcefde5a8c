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
};

// folder/default.store; the folder is created first (a failure to create it is
// ignored: opening the store then decides). Null after logging the failure.
std::unique_ptr<DataStore> makeModelContainer(const QString& folder, const Log& log, const StoreOpener& open);
// An in-memory store, or null after logging the failure.
std::unique_ptr<DataStore> makeInMemoryModelContainer(const Log& log, const StoreOpener& open);

// The store file, else an in-memory store (with the storage warning due), else a last
// in-memory store with initializationFailed set.
StoreContainer buildStoreContainer(const QString& folder, const Log& log, const StoreOpener& open);

}  // namespace quillsong
