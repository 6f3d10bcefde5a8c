#include "platform/x11/desktop_file_id.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QStandardPaths>

namespace quillsong {

namespace {

struct Entry {
    DesktopApplication app;
    QString startupWMClass;
};

// The keys of the [Desktop Entry] group this lookup needs.
std::optional<Entry> readEntry(const QString& path, const QString& id) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    Entry entry;
    entry.app.id = id;
    bool inMain = false;
    bool hidden = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name")) entry.app.name = value;
        else if (key == QLatin1String("StartupWMClass")) entry.startupWMClass = value;
        else if (key == QLatin1String("Hidden")) hidden = value == QLatin1String("true");
    }
    if (hidden) return std::nullopt;
    return entry;
}

// Every desktop file once, by id (folders earlier in the search path win).
QList<Entry> installedEntries() {
    QList<Entry> entries;
    QSet<QString> seen;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        const QDir base(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = base.relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;
            seen.insert(id);
            if (auto entry = readEntry(path, id)) entries.append(std::move(*entry));
        }
    }
    return entries;
}

bool sameName(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

std::optional<DesktopApplication> desktopApplicationForWindowClass(const QString& instanceName,
                                                                   const QString& className) {
    if (instanceName.isEmpty() && className.isEmpty()) return std::nullopt;
    const QList<Entry> entries = installedEntries();
    for (const Entry& entry : entries)
        if (!entry.startupWMClass.isEmpty() &&
            (entry.startupWMClass == className || entry.startupWMClass == instanceName))
            return entry.app;
    for (const Entry& entry : entries) {
        const QString lastPart = entry.app.id.section(QLatin1Char('.'), -1);
        for (const QString& name : {className, instanceName})
            if (sameName(name, entry.app.id) || sameName(name, lastPart)) return entry.app;
    }
    return std::nullopt;
}

}  // namespace quillsong
