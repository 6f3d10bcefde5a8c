#include "app/store_container.h"

#include "model/store/data_store.h"
#include "platform/log/log.h"

#include <QDir>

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

StoreContainer buildStoreContainer(const QString& folder, const Log& log, const StoreOpener& open) {
    StoreContainer container;
    if ((container.store = makeModelContainer(folder, log, open))) {
        container.kind = StoreContainer::Kind::persistent;
        return container;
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
