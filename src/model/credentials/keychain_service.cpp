#include "model/credentials/keychain_service.h"

#include "platform/log/log.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quillsong {
namespace {

const Log& keychainServiceLog() {
    static const Log log("KeychainService");
    return log;
}

std::atomic<qint64> g_timeoutMs{5000};
// The code of a call that got no answer within the bound.
constexpr int kUnanswered = -1;

const SecretSchema* itemSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "com.quellstone.Quillsong";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_BOOLEAN};
        return s;
    }();
    return &schema;
}

// The attribute set every operation starts from.
struct Attributes {
    Attributes(const QByteArray& service, const QByteArray& account, bool synchronizable) {
        table = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
        g_hash_table_insert(table, const_cast<char*>("service"), g_strdup(service.constData()));
        g_hash_table_insert(table, const_cast<char*>("account"), g_strdup(account.constData()));
        g_hash_table_insert(table, const_cast<char*>("synchronizable"), g_strdup(synchronizable ? "true" : "false"));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* table = nullptr;
};

struct Outcome {
    bool ok = false;
    bool found = false;
    QByteArray bytes;
    int code = 0;
    QString error;
};

void takeError(GError* error, Outcome& out) {
    if (!error) return;
    out.ok = false;
    out.code = error->code;
    out.error = QString::fromUtf8(error->message);
    g_error_free(error);
}

struct Job {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    Outcome outcome;
    GCancellable* cancellable = g_cancellable_new();
    ~Job() { g_object_unref(cancellable); }
};

// The thread that talks to the Secret Service. It lives for the process; when a call
// hangs, that thread is retired (it ends once the call returns) and the next call gets
// a fresh one, so one stuck daemon reply never blocks the calls after it.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool retired = false;

    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return retired || !jobs.empty(); });
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

std::mutex g_workerLock;
std::shared_ptr<Worker> g_worker;

std::shared_ptr<Worker> currentWorker() {
    std::lock_guard lock(g_workerLock);
    if (!g_worker) {
        g_worker = std::make_shared<Worker>();
        std::thread([worker = g_worker] { worker->run(); }).detach();
    }
    return g_worker;
}

void retireWorker(const std::shared_ptr<Worker>& worker) {
    {
        std::lock_guard lock(g_workerLock);
        if (g_worker == worker) g_worker.reset();
    }
    std::lock_guard lock(worker->mutex);
    worker->retired = true;
    worker->wake.notify_all();
}

// Runs one Secret Service call on the worker and waits for it at most the configured
// time. A call that does not answer is cancelled; should it still not return, its
// worker is retired and the job outlives the caller.
Outcome runBounded(std::function<void(GCancellable*, Outcome&)> operation) {
    auto job = std::make_shared<Job>();
    const std::shared_ptr<Worker> worker = currentWorker();
    {
        std::lock_guard lock(worker->mutex);
        worker->jobs.push_back([job, operation = std::move(operation)] {
            Outcome outcome;
            operation(job->cancellable, outcome);
            std::lock_guard lock(job->mutex);
            job->outcome = std::move(outcome);
            job->finished = true;
            job->done.notify_all();
        });
        worker->wake.notify_all();
    }

    const auto timeout = KeychainService::operationTimeout();
    std::unique_lock lock(job->mutex);
    if (job->done.wait_for(lock, timeout, [&] { return job->finished; })) return job->outcome;
    g_cancellable_cancel(job->cancellable);
    if (!job->done.wait_for(lock, std::chrono::milliseconds(500), [&] { return job->finished; })) {
        lock.unlock();
        retireWorker(worker);
    }
    Outcome timedOut;
    timedOut.code = kUnanswered;
    timedOut.error = QStringLiteral("the Secret Service did not answer within %1 ms").arg(timeout.count());
    return timedOut;
}

void logServiceError(const Outcome& outcome) {
    if (!outcome.error.isEmpty())
        keychainServiceLog().error(QStringLiteral("Secret Service error: %1").arg(outcome.error));
}

}  // namespace

KeychainService& KeychainService::shared() {
    static KeychainService instance;
    return instance;
}

KeychainService::KeychainService() : KeychainService(QStringLiteral("com.quellstone.Quillsong")) {}

KeychainService::KeychainService(QString service) : m_service(std::move(service)) {}

void KeychainService::setOperationTimeout(std::chrono::milliseconds timeout) { g_timeoutMs = timeout.count(); }

std::chrono::milliseconds KeychainService::operationTimeout() { return std::chrono::milliseconds(g_timeoutMs.load()); }

bool KeychainService::saveString(const QString& value, const QString& account, bool synchronizable, bool* answered) {
    const QByteArray data = value.toUtf8();
    // Lone surrogates have no UTF-8 form; they would come back as U+FFFD.
    if (QString::fromUtf8(data) != value) {
        keychainServiceLog().error(QStringLiteral("Failed to convert value to data for key: %1").arg(account));
        if (answered) *answered = true;
        return false;
    }
    return saveData(data, account, synchronizable, answered);
}

bool KeychainService::saveData(const QByteArray& data, const QString& account, bool synchronizable, bool* answered) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    const QByteArray label = QStringLiteral("Quillsong: %1").arg(account).toUtf8();
    const Outcome outcome = runBounded([=](GCancellable* cancellable, Outcome& out) {
        Attributes attributes(service, accountBytes, synchronizable);
        SecretValue* value = secret_value_new(data.isEmpty() ? "" : data.constData(), data.size(), "text/plain");
        GError* error = nullptr;
        // The Secret Service replaces an item with identical attributes in place, so
        // the previous bytes stay until the new ones are stored.
        out.ok = secret_password_storev_binary_sync(itemSchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                                    label.constData(), value, cancellable, &error);
        secret_value_unref(value);
        takeError(error, out);
        if (!out.ok) return;

        // Remove any other item the look-up could find instead of the new one.
        GList* items = secret_password_searchv_sync(
            itemSchema(), attributes.table,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable, nullptr);
        for (GList* it = items; it; it = it->next) {
            if (!SECRET_IS_ITEM(it->data)) continue;
            SecretItem* item = SECRET_ITEM(it->data);
            SecretValue* stored = secret_item_get_secret(item);
            if (!stored) continue;  // locked: neither compared nor touched
            gsize length = 0;
            const gchar* bytes = secret_value_get(stored, &length);
            const bool same = QByteArray::fromRawData(bytes, qsizetype(length)) == data;
            secret_value_unref(stored);
            if (!same) secret_item_delete_sync(item, cancellable, nullptr);
        }
        g_list_free_full(items, g_object_unref);
    });
    if (answered) *answered = outcome.ok || outcome.code != kUnanswered;
    if (outcome.ok) {
        keychainServiceLog().info(QStringLiteral("Successfully saved keychain item for key: %1").arg(account));
        return true;
    }
    if (outcome.code == kUnanswered) {
        // Sent but not answered: whether it was stored is not known yet.
        keychainServiceLog().notice(
            QStringLiteral("The keyring did not answer the save of keychain item for key: %1 in time").arg(account));
        return false;
    }
    keychainServiceLog().error(
        QStringLiteral("Failed to save keychain item for key: %1, status: %2").arg(account).arg(outcome.code));
    logServiceError(outcome);
    return false;
}

std::optional<QByteArray> KeychainService::getData(const QString& account, bool synchronizable, bool* answered) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    const Outcome outcome = runBounded([=](GCancellable* cancellable, Outcome& out) {
        Attributes attributes(service, accountBytes, synchronizable);
        GError* error = nullptr;
        SecretValue* value = secret_password_lookupv_binary_sync(itemSchema(), attributes.table, cancellable, &error);
        out.ok = true;
        takeError(error, out);
        if (!value) return;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        out.bytes = QByteArray(bytes ? bytes : "", qsizetype(length));
        out.found = true;
        secret_value_unref(value);
    });
    // Only a call the Secret Service left unanswered counts; an error is an answer.
    if (answered) *answered = outcome.ok || outcome.code != kUnanswered;
    if (!outcome.ok) {
        keychainServiceLog().error(
            QStringLiteral("Failed to retrieve keychain item for key: %1, status: %2").arg(account).arg(outcome.code));
        logServiceError(outcome);
        return std::nullopt;
    }
    if (!outcome.found) return std::nullopt;
    return outcome.bytes;
}

bool KeychainService::deleteItem(const QString& account, bool synchronizable, bool* answered) {
    const QByteArray service = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    const Outcome outcome = runBounded([=](GCancellable* cancellable, Outcome& out) {
        Attributes attributes(service, accountBytes, synchronizable);
        GError* error = nullptr;
        out.found = secret_password_clearv_sync(itemSchema(), attributes.table, cancellable, &error);
        out.ok = true;
        takeError(error, out);
    });
    if (answered) *answered = outcome.ok || outcome.code != kUnanswered;
    if (!outcome.ok && outcome.code == kUnanswered) {
        keychainServiceLog().notice(
            QStringLiteral("The keyring did not answer the removal of keychain item for key: %1 in time").arg(account));
        return false;
    }
    if (!outcome.ok) {
        keychainServiceLog().error(
            QStringLiteral("Failed to delete keychain item for key: %1, status: %2").arg(account).arg(outcome.code));
        logServiceError(outcome);
        return false;
    }
    if (outcome.found)
        keychainServiceLog().info(QStringLiteral("Successfully deleted keychain item for key: %1").arg(account));
    return true;
}

std::optional<bool> KeychainService::holdsAfterStall(const QString& account, bool synchronizable,
                                                     const std::optional<QByteArray>& data, int attempts) {
    for (int i = 0; i < attempts; ++i) {
        bool answered = false;
        const std::optional<QByteArray> stored = getData(account, synchronizable, &answered);
        if (answered) return stored == data;
    }
    return std::nullopt;
}

}  // namespace quillsong
