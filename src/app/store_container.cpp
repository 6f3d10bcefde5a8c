#include "app/store_container.h"

#include "model/store/data_store.h"
#include "model/store/store_file_check.h"
#include "platform/log/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace quillsong {

std::unique_ptr<DataStore> makeModelContainer(const QString& folder, const Log& log, const StoreOpener& open) {
    QDir().mkpath(folder);  // ignored on failure: opening decides
    // Mirroring to a cloud database is not available here: the store stays local
    // whatever "isICloudSyncEnabled" says.
    QString error;
    std::unique_ptr<DataStore> store = open(QDir(folder).filePath(QStringLiteral("default.store")), &error);
    if (!store) log.error(QStringLiteral("Failed to create persistent ModelContainer: %1").arg(error));
    return store;
}

std::unique_ptr<DataStore> makeInMemoryModelContainer(const Log& log, const StoreOpener& open) {
    QString error;
    std::unique_ptr<DataStore> store = open(DataStore::inMemoryPath, &error);
    if (!store) log.error(QStringLiteral("Failed to create in-memory ModelContainer: %1").arg(error));
    return store;
}

QString setDamagedStoreAside(const QString& path, const Log& log) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(aside) || QFile::exists(aside + QStringLiteral("-wal")); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, aside)) {
        log.error(QStringLiteral("The damaged store %1 could not be moved aside").arg(path));
        return {};
    }
    const QString wal = path + QStringLiteral("-wal");
    if (QFile::exists(wal) && !QFile::rename(wal, aside + QStringLiteral("-wal")))
        log.error(QStringLiteral("The write-ahead log of the damaged store could not be moved aside"));
    QFile::remove(path + QStringLiteral("-shm"));
    log.error(QStringLiteral("The store %1 was damaged; it was kept as %2 and a new store started").arg(path, aside));
    return aside;
}

namespace {
quint32 bigEndian32(const uchar* p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint32 littleEndian32(const uchar* p) { return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0]; }

// SQLite's write-ahead-log checksum, continued from `s` over `bytes` (a multiple of 8).
void walChecksum(const uchar* bytes, qsizetype size, bool bigEndianWords, quint32 s[2]) {
    for (qsizetype i = 0; i + 8 <= size; i += 8) {
        const quint32 a = bigEndianWords ? bigEndian32(bytes + i) : littleEndian32(bytes + i);
        const quint32 b = bigEndianWords ? bigEndian32(bytes + i + 4) : littleEndian32(bytes + i + 4);
        s[0] += a + s[1];
        s[1] += b + s[0];
    }
}
}  // namespace

bool isWriteAheadLogDamaged(const QString& walPath) {
    QFile file(walPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    constexpr qsizetype kHeader = 32, kFrameHeader = 24;
    if (data.isEmpty()) return false;
    if (data.size() < kHeader) return true;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint32 magic = bigEndian32(bytes);
    if ((magic & 0xfffffffe) != 0x377f0682 || bigEndian32(bytes + 4) != 3007000) return true;
    const bool bigEndianWords = magic & 1;
    const quint32 pageSize = bigEndian32(bytes + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return true;
    quint32 sum[2] = {0, 0};
    walChecksum(bytes, 24, bigEndianWords, sum);
    if (sum[0] != bigEndian32(bytes + 24) || sum[1] != bigEndian32(bytes + 28)) return true;
    const quint32 salt1 = bigEndian32(bytes + 16), salt2 = bigEndian32(bytes + 20);
    for (qsizetype at = kHeader; at + kFrameHeader + qsizetype(pageSize) <= data.size();
         at += kFrameHeader + pageSize) {
        const uchar* frame = bytes + at;
        // A frame of an earlier generation ends the log's current content.
        if (bigEndian32(frame + 8) != salt1 || bigEndian32(frame + 12) != salt2) return false;
        walChecksum(frame, 8, bigEndianWords, sum);
        walChecksum(frame + kFrameHeader, pageSize, bigEndianWords, sum);
        if (sum[0] != bigEndian32(frame + 16) || sum[1] != bigEndian32(frame + 20)) return true;
    }
    return false;
}

StoreContainer buildStoreContainer(const QString& folder, const Log& log, const StoreOpener& open) {
    StoreContainer container;
    // Opening replays the write-ahead log up to its first damaged frame and drops the
    // rest: a copy of it is kept first.
    const QString wal = QDir(folder).filePath(QStringLiteral("default.store-wal"));
    const bool walDamaged = isWriteAheadLogDamaged(wal);
    if (walDamaged) {
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString kept = wal + QStringLiteral(".damaged-") + stamp;
        for (int n = 2; QFile::exists(kept); ++n)
            kept = wal + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
        if (QFile::copy(wal, kept)) {
            container.keptWriteAheadLog = kept;
            log.error(QStringLiteral("The store's write-ahead log was damaged; a copy was kept as %1").arg(kept));
        } else {
            log.error(QStringLiteral("The store's write-ahead log was damaged and could not be copied aside"));
        }
    }
    if ((container.store = makeModelContainer(folder, log, open))) {
        container.kind = StoreContainer::Kind::persistent;
        // What the damaged log replayed may leave the full-text index out of step with
        // the history: every later save would fail on it.
        if (walDamaged) container.store->repairSearchIndexes();
        return container;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("default.store"));
    switch (inspectStoreFile(path)) {
    case StoreFileState::damaged:
        if (QString aside = setDamagedStoreAside(path, log); !aside.isEmpty()) {
            if ((container.store = makeModelContainer(folder, log, open))) {
                container.kind = StoreContainer::Kind::persistent;
                container.setAsideStore = aside;
                return container;
            }
        }
        break;
    case StoreFileState::newerVersion:
        log.error(QStringLiteral("The store %1 was made by a newer version; it is left untouched").arg(path));
        container.newerStore = path;
        break;
    default: break;
    }
    if ((container.store = makeInMemoryModelContainer(log, open))) {
        log.error(QStringLiteral("Using in-memory storage as fallback. Data will not persist between sessions."));
        container.kind = StoreContainer::Kind::inMemoryFallback;
        return container;
    }
    log.fault(QStringLiteral("ModelContainer initialization failed"));
    container.initializationFailed = true;
    QString error;
    container.store = open(DataStore::inMemoryPath, &error);
    container.kind = container.store ? StoreContainer::Kind::lastResort : StoreContainer::Kind::none;
    if (!container.store) log.fault(QStringLiteral("The last in-memory store failed as well: %1").arg(error));
    return container;
}

}  // namespace quillsong
