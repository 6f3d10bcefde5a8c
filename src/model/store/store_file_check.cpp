#include "model/store/store_file_check.h"

#include "model/store/data_store.h"
#include "model/store/schema.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QFile>
#include <QVersionNumber>

namespace quillsong {

StoreFileState inspectStoreFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) return StoreFileState::absent;
    if (!file.open(QIODevice::ReadOnly)) return StoreFileState::unreadable;
    static const QByteArray kMagic("SQLite format 3\0", 16);
    if (file.read(16) != kMagic) return StoreFileState::damaged;
    file.close();
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement check(db, "PRAGMA quick_check(1)");
        if (!check.executeStep() || check.getColumn(0).getString() != "ok") return StoreFileState::damaged;
        const QString stored = detail::storedSchemaVersion(db);
        if (stored.isEmpty()) {
            SQLite::Statement tables(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
            tables.executeStep();
            return tables.getColumn(0).getInt64() > 0 ? StoreFileState::damaged : StoreFileState::readable;
        }
        if (detail::knownSchemaVersions().contains(stored)) return StoreFileState::readable;
        const QVersionNumber version = QVersionNumber::fromString(stored);
        if (!version.isNull() && version > QVersionNumber::fromString(DataStore::currentSchemaVersion))
            return StoreFileState::newerVersion;
        return StoreFileState::damaged;
    } catch (const SQLite::Exception& e) {
        const int code = e.getErrorCode() & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) return StoreFileState::damaged;
        return code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_AUTH ? StoreFileState::unreadable
                                                                                     : StoreFileState::damaged;
    } catch (const std::exception&) {
        return StoreFileState::damaged;
    }
}

}  // namespace quillsong
