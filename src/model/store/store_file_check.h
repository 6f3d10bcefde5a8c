#pragma once
#include <QString>

namespace quillsong {

// What a store file that would not open holds, read without changing it.
enum class StoreFileState {
    absent,        // no file there
    readable,      // an intact store of a known version (the failure lies elsewhere)
    damaged,       // not a database, a damaged one, or not ours
    newerVersion,  // a store of a schema version newer than this one knows
    unreadable,    // the file cannot be read at all (permissions)
};
StoreFileState inspectStoreFile(const QString& path);

}  // namespace quillsong
