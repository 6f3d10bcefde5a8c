#include "platform/x11/desktop_file_id.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPair>
#include <QSet>
#include <QStandardPaths>

namespace quillsong {

namespace {

struct Entry {
    DesktopApplication app;
    QString startupWMClass;
    bool noDisplay = false;
    bool application = true;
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
        else if (key == QLatin1String("Icon")) entry.app.icon = value;
        else if (key == QLatin1String("StartupWMClass")) entry.startupWMClass = value;
        else if (key == QLatin1String("Hidden")) hidden = value == QLatin1String("true");
        else if (key == QLatin1String("NoDisplay")) entry.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Type")) entry.application = value == QLatin1String("Application");
    }
    if (hidden) return std::nullopt;
    return entry;
}

// The desktop files below `folder` with their ids, following links to folders but
// entering each real folder once (a link back up ends there).
void collectDesktopFiles(const QString& folder, const QString& idPrefix, QSet<QString>& visited,
                         QList<QPair<QString, QString>>& found) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || visited.contains(real)) return;
    visited.insert(real);
    const QDir dir(folder);
    const QFileInfoList items =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
    for (const QFileInfo& item : items) {
        if (item.isDir()) {
            collectDesktopFiles(item.filePath(), idPrefix + item.fileName() + QLatin1Char('-'), visited, found);
        } else if (item.fileName().endsWith(QLatin1String(".desktop"))) {
            QString name = item.fileName();
            name.chop(int(qstrlen(".desktop")));
            found.append({idPrefix + name, item.filePath()});
        }
    }
}

// Every desktop file once, by id (folders earlier in the search path win).
QList<Entry> installedEntries() {
    QList<Entry> entries;
    QSet<QString> seen;
    QSet<QString> visited;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QList<QPair<QString, QString>> files;
        collectDesktopFiles(folder, {}, visited, files);
        for (const auto& [id, path] : files) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            if (auto entry = readEntry(path, id)) entries.append(std::move(*entry));
        }
    }
    return entries;
}

bool sameName(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QList<DesktopApplication> installedDesktopApplications() {
    QList<DesktopApplication> apps;
    for (const Entry& entry : installedEntries())
        if (entry.application && !entry.noDisplay && !entry.app.name.isEmpty()) apps.append(entry.app);
    return apps;
}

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
