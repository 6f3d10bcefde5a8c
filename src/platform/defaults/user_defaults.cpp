#include "platform/defaults/user_defaults.h"

#include "platform/log/log.h"
#include "platform/numbers/whole_number.h"
#include "platform/paths/app_paths.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>
#include <QWaitCondition>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace quillsong {
namespace {

using namespace Qt::StringLiterals;

const Log& log() {
    static const Log instance("UserDefaults");
    return instance;
}

// Every value is stored as {"type": tag, "value": json} so that it comes back with
// the type it was stored with (JSON alone has one number type and no data or dates).
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

QJsonValue encodeInteger(double asDouble, const QString& asText) {
    if (std::fabs(asDouble) < kExactIntegerLimit) return asDouble;
    return asText;
}

QJsonValue encodeDouble(double value) {
    if (std::isnan(value)) return u"nan"_s;
    if (std::isinf(value)) return value > 0 ? u"inf"_s : u"-inf"_s;
    return value;
}

std::optional<QJsonObject> encode(const QVariant& value);

QJsonObject tagged(const QString& type, const QJsonValue& json) {
    return QJsonObject{{u"type"_s, type}, {u"value"_s, json}};
}

std::optional<QJsonObject> encode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool: return tagged(u"bool"_s, value.toBool());
    case QMetaType::Int: return tagged(u"int"_s, value.toInt());
    case QMetaType::UInt: return tagged(u"uint"_s, double(value.toUInt()));
    case QMetaType::LongLong:
        return tagged(u"int64"_s, encodeInteger(double(value.toLongLong()), QString::number(value.toLongLong())));
    case QMetaType::ULongLong:
        return tagged(u"uint64"_s, encodeInteger(double(value.toULongLong()), QString::number(value.toULongLong())));
    case QMetaType::Double: return tagged(u"double"_s, encodeDouble(value.toDouble()));
    case QMetaType::Float: return tagged(u"float"_s, encodeDouble(value.toFloat()));
    case QMetaType::QString: return tagged(u"string"_s, value.toString());
    case QMetaType::QByteArray: return tagged(u"data"_s, QString::fromLatin1(value.toByteArray().toBase64()));
    case QMetaType::QDateTime: {
        const QDateTime time = value.toDateTime();
        return tagged(u"date"_s, time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString());
    }
    case QMetaType::QDate: return tagged(u"calendarDate"_s, value.toDate().toString(Qt::ISODate));
    case QMetaType::QUrl: return tagged(u"url"_s, QString::fromUtf8(value.toUrl().toEncoded()));
    case QMetaType::QStringList: return tagged(u"stringArray"_s, QJsonArray::fromStringList(value.toStringList()));
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            auto encoded = encode(element);
            if (!encoded) return std::nullopt;
            array.append(*encoded);
        }
        return tagged(u"array"_s, array);
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto encoded = encode(it.value());
            if (!encoded) return std::nullopt;
            object.insert(it.key(), *encoded);
        }
        return tagged(u"dictionary"_s, object);
    }
    default: return std::nullopt;
    }
}

std::optional<double> decodeDouble(const QJsonValue& json) {
    if (json.isDouble()) return json.toDouble();
    const QString text = json.toString();
    if (text == u"nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == u"inf") return std::numeric_limits<double>::infinity();
    if (text == u"-inf") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

template <typename T>
std::optional<T> decodeInteger(const QJsonValue& json) {
    if (json.isDouble()) return wholeNumberAs<T>(json.toDouble());
    if (!json.isString()) return std::nullopt;
    bool ok = false;
    if constexpr (std::is_signed_v<T>) {
        const qlonglong value = json.toString().toLongLong(&ok);
        if (!ok || !std::in_range<T>(value)) return std::nullopt;
        return T(value);
    } else {
        const qulonglong value = json.toString().toULongLong(&ok);
        if (!ok || !std::in_range<T>(value)) return std::nullopt;
        return T(value);
    }
}

std::optional<QVariant> decode(const QJsonValue& entry) {
    const QJsonObject object = entry.toObject();
    const QString type = object.value(u"type"_s).toString();
    const QJsonValue json = object.value(u"value"_s);
    if (type == u"bool" && json.isBool()) return QVariant(json.toBool());
    if (type == u"int") {
        if (auto v = decodeInteger<int>(json)) return QVariant(*v);
    } else if (type == u"uint") {
        if (auto v = decodeInteger<uint>(json)) return QVariant(*v);
    } else if (type == u"int64") {
        if (auto v = decodeInteger<qlonglong>(json)) return QVariant(*v);
    } else if (type == u"uint64") {
        if (auto v = decodeInteger<qulonglong>(json)) return QVariant(*v);
    } else if (type == u"double") {
        if (auto v = decodeDouble(json)) return QVariant(*v);
    } else if (type == u"float") {
        if (auto v = decodeDouble(json)) return QVariant(float(*v));
    } else if (type == u"string" && json.isString()) {
        return QVariant(json.toString());
    } else if (type == u"data" && json.isString()) {
        auto result =
            QByteArray::fromBase64Encoding(json.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (result) return QVariant(*result);
    } else if (type == u"date" && json.isString()) {
        if (json.toString().isEmpty()) return QVariant(QDateTime());
        const QDateTime time = QDateTime::fromString(json.toString(), Qt::ISODateWithMs);
        if (time.isValid()) return QVariant(time);
    } else if (type == u"calendarDate" && json.isString()) {
        if (json.toString().isEmpty()) return QVariant(QDate());
        const QDate date = QDate::fromString(json.toString(), Qt::ISODate);
        if (date.isValid()) return QVariant(date);
    } else if (type == u"url" && json.isString()) {
        return QVariant(QUrl::fromEncoded(json.toString().toUtf8()));
    } else if (type == u"stringArray" && json.isArray()) {
        QStringList list;
        for (const QJsonValue& element : json.toArray()) {
            if (!element.isString()) return std::nullopt;
            list.append(element.toString());
        }
        return QVariant(list);
    } else if (type == u"array" && json.isArray()) {
        QVariantList list;
        for (const QJsonValue& element : json.toArray()) {
            auto decoded = decode(element);
            if (!decoded) return std::nullopt;
            list.append(*decoded);
        }
        return QVariant(list);
    } else if (type == u"dictionary" && json.isObject()) {
        QVariantMap map;
        const QJsonObject members = json.toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            auto decoded = decode(it.value());
            if (!decoded) return std::nullopt;
            map.insert(it.key(), *decoded);
        }
        return QVariant(map);
    }
    return std::nullopt;
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: return true;
    default: return false;
    }
}

bool isFloatingPoint(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

qint64 truncated(double d) {
    if (std::isnan(d)) return 0;
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    if (d >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    return qint64(d);
}

}  // namespace

namespace {

// Changes are written once the event loop is reached again, all changes made until
// then in one write, on a writer thread (the write ends in a sync): a burst of changes
// costs the thread that makes them no disk flush. synchronize() and the destructor
// write at once, and a store opened on the same file first has the others written.

// Writes the files of every store, one at a time and in the order they were handed
// over, away from the thread that changed the values (the write ends in a sync).
QThreadPool& fileWriter() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // kept to the end: stores held in statics flush at exit
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// The background writes of one store: how many are queued and whether the last one failed.
struct WriteState {
    QMutex mutex;
    QWaitCondition idle;
    int inFlight = 0;
    bool lastFailed = false;

    void waitUntilIdle() {
        QMutexLocker lock(&mutex);
        while (inFlight > 0) idle.wait(&mutex);
    }
};

bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        log().error(u"Settings: cannot write %1: %2; the change is kept in memory"_s.arg(path, file.errorString()));
        return false;
    }
    return true;
}

}  // namespace

struct UserDefaults::Private {
    QString path;
    QString loadError;
    QVariantMap values;
    QVariantMap defaults;
    // Entries this version cannot read: kept out of the values, written back as they were.
    QJsonObject unreadable;
    // False when a damaged file could not be moved aside: it is then never overwritten.
    bool writable = true;
    bool dirty = false;
    bool writeQueued = false;
    std::shared_ptr<WriteState> writes = std::make_shared<WriteState>();

    void load();
    void setAside(const QString& reason);
    QByteArray contents() const;
    bool write();
    void writeInBackground();
    void scheduleWrite(UserDefaults* owner);
};

namespace {
// The stores open in this process by file, so that a store opened on a file another
// one has not written yet reads what that one holds.
struct OpenStores {
    QMutex mutex;
    QMultiHash<QString, UserDefaults*> byPath;
};
OpenStores& openStores() {
    static OpenStores* stores = new OpenStores;
    return *stores;
}
}  // namespace

QByteArray UserDefaults::Private::contents() const {
    QJsonObject root = unreadable;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (auto encoded = encode(it.value())) root.insert(it.key(), *encoded);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Writes now, after the writes already handed to the background.
bool UserDefaults::Private::write() {
    dirty = true;
    writeQueued = false;
    writes->waitUntilIdle();
    if (!writable) return false;
    if (!writeFile(path, contents())) return false;
    dirty = false;
    writes->lastFailed = false;
    return true;
}

// Hands what the store holds now to the writer; a burst of changes made in one pass
// of the event loop becomes one write.
void UserDefaults::Private::writeInBackground() {
    writeQueued = false;
    if (!dirty || !writable) return;
    dirty = false;
    {
        QMutexLocker lock(&writes->mutex);
        ++writes->inFlight;
    }
    fileWriter().start([state = writes, path = path, bytes = contents()] {
        const bool ok = writeFile(path, bytes);
        QMutexLocker lock(&state->mutex);
        state->lastFailed = !ok;
        if (--state->inFlight == 0) state->idle.wakeAll();
    });
}

void UserDefaults::Private::load() {
    QFile file(path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(u"it cannot be read: %1"_s.arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setAside(u"it is not valid JSON: %1 at offset %2"_s.arg(parseError.errorString()).arg(parseError.offset));
        return;
    }
    if (!document.isObject()) {
        setAside(u"it does not hold a settings object"_s);
        return;
    }
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (auto value = decode(it.value())) {
            values.insert(it.key(), *value);
        } else {
            unreadable.insert(it.key(), it.value());
            log().error(u"Settings: the stored value of \"%1\" in %2 cannot be read; it is kept unchanged"_s.arg(
                it.key(), path));
        }
    }
}

void UserDefaults::Private::setAside(const QString& reason) {
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = path + u".corrupt-"_s + stamp;
    for (int n = 2; QFile::exists(aside); ++n) aside = path + u".corrupt-"_s + stamp + u'-' + QString::number(n);
    if (QFile::rename(path, aside)) {
        loadError =
            u"The settings file %1 could not be loaded because %2. It was moved to %3 and the "
            u"settings start from their defaults."_s.arg(path, reason, aside);
    } else {
        writable = false;
        loadError =
            u"The settings file %1 could not be loaded because %2, and it could not be moved aside. "
            u"It is left untouched; changes are kept for this session only."_s.arg(path, reason);
    }
    log().error(loadError);
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults instance(AppPaths::settingsDir() + u"/settings.json"_s);
    return instance;
}

UserDefaults::UserDefaults(const QString& filePath, QObject* parent) : QObject(parent), d(new Private) {
    d->path = filePath;
    {
        OpenStores& stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        for (UserDefaults* other : stores.byPath.values(filePath)) other->synchronize();
        stores.byPath.insert(filePath, this);
    }
    d->load();
}

UserDefaults::~UserDefaults() {
    {
        OpenStores& stores = openStores();
        const QMutexLocker lock(&stores.mutex);
        stores.byPath.remove(d->path, this);
    }
    synchronize();
    delete d;
}

QString UserDefaults::filePath() const { return d->path; }

QString UserDefaults::loadError() const { return d->loadError; }

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    for (auto it = defaults.begin(); it != defaults.end(); ++it) d->defaults.insert(it.key(), it.value());
}

QVariant UserDefaults::object(const QString& key) const {
    auto it = d->values.constFind(key);
    if (it != d->values.constEnd()) return *it;
    return d->defaults.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const { return d->values.contains(key); }

bool UserDefaults::boolValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isFloatingPoint(v)) return v.toDouble() != 0.0;
    if (isNumber(v)) return v.toLongLong() != 0 || v.toULongLong() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        return text.compare(u"true"_s, Qt::CaseInsensitive) == 0 || text.compare(u"yes"_s, Qt::CaseInsensitive) == 0 ||
               text == u"1";
    }
    return false;
}

qint64 UserDefaults::integerValue(const QString& key) const {
    const QVariant v = object(key);
    if (isFloatingPoint(v)) return truncated(v.toDouble());
    if (v.typeId() == QMetaType::ULongLong) return qint64(std::min<qulonglong>(v.toULongLong(), LLONG_MAX));
    if (isNumber(v)) return v.toLongLong();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        bool ok = false;
        const qint64 integer = text.toLongLong(&ok);
        if (ok) return integer;
        const double real = text.toDouble(&ok);
        if (ok) return truncated(real);
    }
    return 0;
}

double UserDefaults::doubleValue(const QString& key) const {
    const QVariant v = object(key);
    if (isNumber(v)) return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double real = v.toString().trimmed().toDouble(&ok);
        if (ok) return real;
    }
    return 0.0;
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QString) return v.toString();
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? u"1"_s : u"0"_s;
    if (isFloatingPoint(v)) return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(v)) return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList list;
    for (const QVariant& element : v.toList()) {
        if (element.typeId() != QMetaType::QString) return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

std::optional<QVariantList> UserDefaults::arrayValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) return v.toList();
    return std::nullopt;
}

std::optional<QVariantMap> UserDefaults::dictionaryValue(const QString& key) const {
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QVariantMap) return v.toMap();
    return std::nullopt;
}

void UserDefaults::set(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    if (!encode(value)) {
        log().error(u"Settings: \"%1\" not stored: values of type %2 cannot be kept"_s.arg(
            key, QString::fromLatin1(value.metaType().name())));
        return;
    }
    // The same value of the same type again changes nothing on disk: no write (and its
    // sync) for it. Start-up republishes several values this way.
    const auto stored = d->values.constFind(key);
    const bool unchanged = stored != d->values.cend() && stored->metaType() == value.metaType() && *stored == value &&
                           !d->unreadable.contains(key);
    d->values.insert(key, value);
    d->unreadable.remove(key);
    if (!unchanged) d->scheduleWrite(this);
    Q_EMIT valueChanged(key);
}

void UserDefaults::removeObject(const QString& key) {
    const bool stored = d->values.remove(key) > 0;
    const bool unreadable = d->unreadable.contains(key);
    d->unreadable.remove(key);
    if (stored || unreadable) d->scheduleWrite(this);
    Q_EMIT valueChanged(key);
}

void UserDefaults::Private::scheduleWrite(UserDefaults* owner) {
    dirty = true;
    if (writeQueued || !writable) return;
    writeQueued = true;
    QMetaObject::invokeMethod(
        owner, [this] { writeInBackground(); }, Qt::QueuedConnection);
}

bool UserDefaults::synchronize() {
    d->writes->waitUntilIdle();
    if (!d->dirty && !d->writes->lastFailed) return true;
    return d->write();
}

}  // namespace quillsong
