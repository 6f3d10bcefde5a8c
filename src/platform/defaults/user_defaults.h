#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace quillsong {

// Typed settings store. Values keep their type across restarts (bool, integer,
// double, text, data, date, arrays and dictionaries of those), registered defaults
// are consulted but never written, and "absent" is told apart from "empty".
// The file is a JSON document written atomically; a corrupt file is renamed aside
// and reported through loadError(), never silently emptied.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The application's store: AppPaths::settingsDir()/settings.json.
    static UserDefaults& standard();

    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    QString filePath() const;
    // Empty unless the file could not be read; then it says why and where the
    // unreadable file was moved.
    QString loadError() const;

    void registerDefaults(const QVariantMap& defaults);

    // The stored value, else the registered default, else an invalid QVariant.
    QVariant object(const QString& key) const;
    // True only when a value is stored (registered defaults do not count).
    bool hasStoredValue(const QString& key) const;

    // Typed readers following the platform's conventions: a missing or unconvertible
    // value gives false / 0 / 0.0 / nullopt / empty.
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QStringList> stringArray(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;

    // Stores the value (an invalid QVariant removes the key) and emits valueChanged.
    void set(const QString& key, const QVariant& value);
    void removeObject(const QString& key);

    // Writes pending changes now and waits (otherwise a burst is written once, on a thread).
    bool synchronize();

Q_SIGNALS:
    void valueChanged(const QString& key);

private:
    struct Private;
    Private* d;
};

}  // namespace quillsong
