#pragma once
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillsong {

// Copies the write-ahead log of a store into its database file on a thread of its own,
// with a connection of its own, shortly after each write. The store's connection commits
// without a sync (its log is synced here, before the copy), so a commit costs the
// writer no disk flush: a committed write survives a crash of the application at once,
// and a crash of the system once the copy after it has run.
class WalCheckpointer {
public:
    explicit WalCheckpointer(QString databasePath);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Asks for a copy after the writes of the next moment (a burst of writes is one copy).
    void requestCheckpoint();

private:
    void run();

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace quillsong
