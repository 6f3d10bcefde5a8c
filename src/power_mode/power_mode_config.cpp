#include "power_mode/power_mode_config.h"

#include <QRegularExpression>

#include "model/records/transcription.h"

namespace quillsong {

namespace {

// Reads the keys of one stored object; the first problem ends the read.
class Reader {
public:
    Reader(const QJsonObject& object, QString context) : m_object(object), m_context(std::move(context)) {}
    bool failed() const { return !m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    QUuid uuid(const char* key) {
        const QString text = string(key);
        if (failed()) return {};
        const QUuid id = QUuid::fromString(text);
        if (id.isNull()) fail(key, QStringLiteral("is not a UUID"));
        return id;
    }
    QString string(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isString()) {
            fail(key, value.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("is not a string"));
            return {};
        }
        return value.toString();
    }
    bool boolean(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (!value.isBool())
            fail(key, value.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("is not a boolean"));
        return value.toBool();
    }
    // Absent or null: none.
    std::optional<QString> optionalString(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isString()) {
            fail(key, QStringLiteral("is not a string"));
            return std::nullopt;
        }
        return value.toString();
    }
    std::optional<bool> optionalBool(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isBool()) {
            fail(key, QStringLiteral("is not a boolean"));
            return std::nullopt;
        }
        return value.toBool();
    }
    std::optional<QJsonArray> optionalArray(const char* key) {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        if (!value.isArray()) {
            fail(key, QStringLiteral("is not a list"));
            return std::nullopt;
        }
        return value.toArray();
    }
    void fail(const char* key, const QString& what) {
        if (m_error.isEmpty()) m_error = QStringLiteral("%1: \"%2\" %3").arg(m_context, QLatin1String(key), what);
    }
    void failWith(const QString& error) {
        if (m_error.isEmpty()) m_error = error;
    }

private:
    const QJsonObject& m_object;
    QString m_context;
    QString m_error;
};

// Reads each element of `array` as an object with `read`; the first failure ends it.
template <class T, class Read>
std::optional<QList<T>> readObjects(const QJsonArray& array, const QString& context, Read read, QString* error) {
    QList<T> items;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString where = QStringLiteral("%1 %2").arg(context).arg(i + 1);
        if (!array.at(i).isObject()) {
            if (error) *error = where + QStringLiteral(" is not an object");
            return std::nullopt;
        }
        const QJsonObject object = array.at(i).toObject();
        Reader reader(object, where);
        T item = read(reader);
        if (reader.failed()) {
            if (error) *error = reader.error();
            return std::nullopt;
        }
        items.append(std::move(item));
    }
    return items;
}

void insertIfPresent(QJsonObject& object, const char* key, const std::optional<QString>& value) {
    if (value) object.insert(QLatin1String(key), *value);
}
void insertIfPresent(QJsonObject& object, const char* key, const std::optional<bool>& value) {
    if (value) object.insert(QLatin1String(key), *value);
}

}  // namespace

std::optional<PowerModeConfig> PowerModeConfig::fromJson(const QJsonObject& object, QString* error) {
    Reader reader(object, QStringLiteral("Power Mode"));
    PowerModeConfig c;
    c.id = reader.uuid("id");
    c.name = reader.string("name");
    c.emoji = reader.string("emoji");
    if (const auto apps = reader.optionalArray("appConfigs")) {
        QString nested;
        c.appConfigs = readObjects<AppConfig>(
            *apps, QStringLiteral("app trigger"),
            [](Reader& r) {
                AppConfig app;
                app.id = r.uuid("id");
                app.bundleIdentifier = r.string("bundleIdentifier");
                app.appName = r.string("appName");
                return app;
            },
            &nested);
        if (!c.appConfigs) reader.failWith(nested);
    }
    if (const auto urls = reader.optionalArray("urlConfigs")) {
        QString nested;
        c.urlConfigs = readObjects<URLConfig>(
            *urls, QStringLiteral("website trigger"),
            [](Reader& r) {
                URLConfig site;
                site.id = r.uuid("id");
                site.url = r.string("url");
                return site;
            },
            &nested);
        if (!c.urlConfigs) reader.failWith(nested);
    }
    c.isAIEnhancementEnabled = reader.boolean("isAIEnhancementEnabled");
    c.selectedPrompt = reader.optionalString("selectedPrompt");
    c.selectedLanguage = reader.optionalString("selectedLanguage");
    c.useScreenCapture = reader.boolean("useScreenCapture");
    c.useClipboardContext = reader.optionalBool("useClipboardContext").value_or(false);
    c.selectedAIProvider = reader.optionalString("selectedAIProvider");
    c.selectedAIModel = reader.optionalString("selectedAIModel");
    c.isAutoSendEnabled = reader.optionalBool("isAutoSendEnabled").value_or(false);
    c.isEnabled = reader.optionalBool("isEnabled").value_or(true);
    c.isDefault = reader.optionalBool("isDefault").value_or(false);
    c.hotkeyShortcut = reader.optionalString("hotkeyShortcut");
    c.isSmartInsertEnabled = reader.optionalBool("isSmartInsertEnabled");
    c.isTextFormattingEnabled = reader.optionalBool("isTextFormattingEnabled");
    // The model name of older versions was kept under "selectedWhisperModel".
    c.selectedTranscriptionModelName = reader.optionalString("selectedTranscriptionModelName");
    const auto legacyModel = reader.optionalString("selectedWhisperModel");
    if (!c.selectedTranscriptionModelName) c.selectedTranscriptionModelName = legacyModel;
    if (reader.failed()) {
        if (error) *error = reader.error();
        return std::nullopt;
    }
    return c;
}

QJsonObject PowerModeConfig::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), canonicalUuidText(id));
    o.insert(QStringLiteral("name"), name);
    o.insert(QStringLiteral("emoji"), emoji);
    if (appConfigs) {
        QJsonArray apps;
        for (const AppConfig& app : *appConfigs)
            apps.append(QJsonObject{{QStringLiteral("id"), canonicalUuidText(app.id)},
                                    {QStringLiteral("bundleIdentifier"), app.bundleIdentifier},
                                    {QStringLiteral("appName"), app.appName}});
        o.insert(QStringLiteral("appConfigs"), apps);
    }
    if (urlConfigs) {
        QJsonArray urls;
        for (const URLConfig& site : *urlConfigs)
            urls.append(
                QJsonObject{{QStringLiteral("id"), canonicalUuidText(site.id)}, {QStringLiteral("url"), site.url}});
        o.insert(QStringLiteral("urlConfigs"), urls);
    }
    o.insert(QStringLiteral("isAIEnhancementEnabled"), isAIEnhancementEnabled);
    insertIfPresent(o, "selectedPrompt", selectedPrompt);
    insertIfPresent(o, "selectedLanguage", selectedLanguage);
    o.insert(QStringLiteral("useScreenCapture"), useScreenCapture);
    o.insert(QStringLiteral("useClipboardContext"), useClipboardContext);
    insertIfPresent(o, "selectedAIProvider", selectedAIProvider);
    insertIfPresent(o, "selectedAIModel", selectedAIModel);
    o.insert(QStringLiteral("isAutoSendEnabled"), isAutoSendEnabled);
    o.insert(QStringLiteral("isEnabled"), isEnabled);
    o.insert(QStringLiteral("isDefault"), isDefault);
    insertIfPresent(o, "hotkeyShortcut", hotkeyShortcut);
    insertIfPresent(o, "isSmartInsertEnabled", isSmartInsertEnabled);
    insertIfPresent(o, "isTextFormattingEnabled", isTextFormattingEnabled);
    insertIfPresent(o, "selectedTranscriptionModelName", selectedTranscriptionModelName);
    return o;
}

std::optional<QList<PowerModeConfig>> decodePowerModes(const QJsonArray& array, QString* error) {
    QList<PowerModeConfig> modes;
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            if (error) *error = QStringLiteral("Power Mode %1 is not an object").arg(i + 1);
            return std::nullopt;
        }
        auto mode = PowerModeConfig::fromJson(array.at(i).toObject(), error);
        if (!mode) return std::nullopt;
        modes.append(std::move(*mode));
    }
    return modes;
}

QJsonArray encodePowerModes(const QList<PowerModeConfig>& modes) {
    QJsonArray array;
    for (const PowerModeConfig& mode : modes) array.append(mode.toJson());
    return array;
}

QString normalizedWebsite(const QString& text) {
    QString t = text.trimmed().toLower();
    for (const QLatin1String scheme : {QLatin1String("https://"), QLatin1String("http://")})
        if (t.startsWith(scheme)) {
            t.remove(0, scheme.size());
            break;
        }
    if (t.startsWith(QLatin1String("www."))) t.remove(0, 4);
    return t.trimmed();
}

namespace {
struct HostAndPath {
    QString host;
    QString path;  // from the first "/", without query or fragment
};

HostAndPath splitAddress(const QString& normalized) {
    QString rest = normalized;
    // Anything after a query or fragment mark is not part of the place.
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) rest.truncate(cut);
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    HostAndPath parts{slash < 0 ? rest : rest.left(slash), slash < 0 ? QString() : rest.mid(slash)};
    const qsizetype at = parts.host.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) parts.host.remove(0, at + 1);  // user information
    const qsizetype colon = parts.host.indexOf(QLatin1Char(':'));
    if (colon >= 0) parts.host.truncate(colon);  // port
    if (parts.host.endsWith(QLatin1Char('.'))) parts.host.chop(1);
    return parts;
}
}  // namespace

bool websiteTriggerMatches(const QString& trigger, const QString& address) {
    const HostAndPath want = splitAddress(normalizedWebsite(trigger));
    if (want.host.isEmpty()) return false;
    const HostAndPath page = splitAddress(normalizedWebsite(address));
    if (page.host != want.host && !page.host.endsWith(QLatin1Char('.') + want.host)) return false;
    QString prefix = want.path;
    while (prefix.endsWith(QLatin1Char('/'))) prefix.chop(1);
    if (prefix.isEmpty()) return true;
    return page.path == prefix || page.path.startsWith(prefix + QLatin1Char('/'));
}

}  // namespace quillsong
