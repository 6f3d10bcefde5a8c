#pragma once
#include <QString>
#include <QStringList>

namespace SQLite {
class Database;
}

namespace quillsong::detail {

// Brings the database's schema up to the newest version, each step in its own
// transaction. Throws SQLite::Exception, or std::runtime_error for a store this
// version cannot read (a newer schema, or a database that is not ours).
void migrateStore(SQLite::Database& db);
QString storedSchemaVersion(SQLite::Database& db);
// The versions the migrations know, oldest first; the last one is current.
QStringList knownSchemaVersions();

}  // namespace quillsong::detail
