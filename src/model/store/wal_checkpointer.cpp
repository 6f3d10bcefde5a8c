#include "model/store/wal_checkpointer.h"

#include "platform/log/log.h"

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <memory>
#include <optional>

namespace quillsong {

namespace {
const Log& walCheckpointerLog() {
    static const Log log("DataStore");
    return log;
}

// Writes closer together than this share one copy.
constexpr auto kQuietPeriod = std::chrono::milliseconds(200);
}  // namespace

WalCheckpointer::WalCheckpointer(QString databasePath) : m_path(std::move(databasePath)), m_thread([this] { run(); }) {}

WalCheckpointer::~WalCheckpointer() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WalCheckpointer::requestCheckpoint() {
    {
        const std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_all();
}

void WalCheckpointer::run() {
    std::unique_ptr<SQLite::Database> db;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_requested || m_stopping; });
        if (m_stopping) return;  // the store's own close copies what is left
        // Wait until the writes have paused.
        while (m_requested && !m_stopping) {
            m_requested = false;
            m_wake.wait_for(lock, kQuietPeriod, [this] { return m_requested || m_stopping; });
        }
        if (m_stopping) return;
        lock.unlock();
        try {
            if (!db) {
                db = std::make_unique<SQLite::Database>(m_path.toStdString(), SQLite::OPEN_READWRITE);
                db->setBusyTimeout(2000);
            }
            db->exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception& e) {
            walCheckpointerLog().error(
                QStringLiteral("Copying the store's log into %1 failed: %2").arg(m_path, QString::fromUtf8(e.what())));
        }
        lock.lock();
    }
}

}  // namespace quillsong
