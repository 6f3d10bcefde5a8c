#pragma once
#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace quillsong {

// Small secrets (API keys) as items of the desktop's Secret Service, one item per
// account, all under one service name. Every call is synchronous for its caller but
// bounded: the Secret Service is asked on a worker thread and a daemon that does not
// answer within operationTimeout() makes the call fail (false / nothing, logged).
// There is no fallback store: without a reachable, unlocked Secret Service nothing is
// saved anywhere.
//
// Items carry the attributes service, account and synchronizable ("true"/"false");
// the flag only keeps the two kinds apart, so an item saved with one value is never
// found, replaced or deleted through the other.
class KeychainService {
public:
    static KeychainService& shared();

    KeychainService();
    // A store under another service name (tests keep their items apart with it).
    explicit KeychainService(QString service);

    QString service() const { return m_service; }

    // Stores the UTF-8 bytes of the value.
    bool saveString(const QString& value, const QString& account, bool synchronizable, bool* answered = nullptr);
    // Replaces the account's item in one step: when the store fails, the previous
    // item (if any) is still there. Items that would shadow the new one (same
    // attributes plus others, written by older versions) are removed afterwards.
    // `answered`, when given, is false when the Secret Service did not answer within the
    // bound: the item may still be stored once it does (see holdsAfterStall()).
    bool saveData(const QByteArray& data, const QString& account, bool synchronizable, bool* answered = nullptr);
    // The stored bytes (possibly empty), or nothing when there is no item or the
    // Secret Service failed (the log tells which; `answered`, when given, is false when
    // it did not answer within the bound).
    std::optional<QByteArray> getData(const QString& account, bool synchronizable, bool* answered = nullptr);
    // True when no item is left (deleted now, or there was none). `answered` as for
    // saveData().
    bool deleteItem(const QString& account, bool synchronizable, bool* answered = nullptr);
    // After a write the Secret Service left unanswered: asks, as many times as it takes
    // it to answer (at most `attempts` bounded calls), whether the account holds `data`
    // (none: holds no item). None when it never answered.
    std::optional<bool> holdsAfterStall(const QString& account, bool synchronizable,
                                        const std::optional<QByteArray>& data, int attempts = 12);

    // Upper bound for one Secret Service call (default 5 s).
    static void setOperationTimeout(std::chrono::milliseconds timeout);
    static std::chrono::milliseconds operationTimeout();

private:
    QString m_service;
};

}  // namespace quillsong
