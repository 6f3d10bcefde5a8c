#include "platform/x11/desktop_file_id.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QStandardPaths>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// What a path looked like when the index was read: a change of any of these (a file
// added, removed, renamed or rewritten, a folder appearing) means reading again.
struct Stamp {
    QByteArray path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static Stamp of(const QString& path) {
        Stamp stamp;
        stamp.path = QFile::encodeName(path);
        stamp.refresh();
        return stamp;
    }
    void refresh() {
        struct stat st {};
        exists = ::stat(path.constData(), &st) == 0;
        if (!exists) return;
        device = st.st_dev;
        inode = st.st_ino;
        size = st.st_size;
        modified = st.st_mtim;
    }
    bool unchanged() const {
        Stamp now = *this;
        now.refresh();
        return now.exists == exists && now.device == device && now.inode == inode && now.size == size &&
               now.modified.tv_sec == modified.tv_sec && now.modified.tv_nsec == modified.tv_nsec;
    }
};

// The desktop files below `folder` with their ids, following links to folders but
// entering each real folder once (a link back up ends there). Every folder entered is
// stamped.
void collectDesktopFiles(const QString& folder, const QString& idPrefix, QSet<QString>& visited,
                         QList<QPair<QString, QString>>& found, std::vector<Stamp>& stamps) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty() || visited.contains(real)) return;
    visited.insert(real);
    stamps.push_back(Stamp::of(folder));
    const QDir dir(folder);
    const QFileInfoList items =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
    for (const QFileInfo& item : items) {
        if (item.isDir()) {
            collectDesktopFiles(item.filePath(), idPrefix + item.fileName() + QLatin1Char('-'), visited, found, stamps);
        } else if (item.fileName().endsWith(QLatin1String(".desktop"))) {
            QString name = item.fileName();
            name.chop(int(qstrlen(".desktop")));
            found.append({idPrefix + name, item.filePath()});
        }
    }
}

// Every desktop file once, by id (folders earlier in the search path win), with the
// stamps of the folders searched and the files read.
struct Index {
    QStringList searchPath;
    QList<Entry> entries;
    std::vector<Stamp> stamps;
    // A path changed within the file system's clock step of the reading could change
    // again with the same stamp: such an index is read again at the next look-up.
    bool racy = false;

    static std::shared_ptr<const Index> read(const QStringList& searchPath) {
        auto index = std::make_shared<Index>();
        index->searchPath = searchPath;
        QSet<QString> seen;
        QSet<QString> visited;
        for (const QString& folder : searchPath) {
            if (!QFileInfo::exists(folder)) {
                index->stamps.push_back(Stamp::of(folder));  // so that its creation is noticed
                continue;
            }
            QList<QPair<QString, QString>> files;
            collectDesktopFiles(folder, {}, visited, files, index->stamps);
            for (const auto& [id, path] : files) {
                if (seen.contains(id)) continue;
                seen.insert(id);
                index->stamps.push_back(Stamp::of(path));
                if (auto entry = readEntry(path, id)) index->entries.append(std::move(*entry));
            }
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        index->racy = std::any_of(index->stamps.cbegin(), index->stamps.cend(), [&](const Stamp& stamp) {
            return stamp.exists && now.tv_sec - stamp.modified.tv_sec < 2;
        });
        return index;
    }

    bool current(const QStringList& path) const {
        if (racy || path != searchPath) return false;
        return std::all_of(stamps.cbegin(), stamps.cend(), [](const Stamp& stamp) { return stamp.unchanged(); });
    }
};

// The folders are read once and again only after a folder or one of its desktop files
// changed; both look-ups may be called from any thread.
// The index is read once and kept while the folders and files stay as they were: a
// look-up costs a stat of each, not a parse of every desktop file. Any thread.
std::shared_ptr<const Index> installedEntries() {
    static QMutex mutex;
    static std::shared_ptr<const Index> kept;
    const QStringList searchPath = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QMutexLocker lock(&mutex);
    if (!kept || !kept->current(searchPath)) kept = Index::read(searchPath);
    return kept;
}

bool sameName(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QList<DesktopApplication> installedDesktopApplications() {
    QList<DesktopApplication> apps;
    for (const Entry& entry : installedEntries()->entries)
        if (entry.application && !entry.noDisplay && !entry.app.name.isEmpty()) apps.append(entry.app);
    return apps;
}

std::optional<DesktopApplication> desktopApplicationForWindowClass(const QString& instanceName,
                                                                   const QString& className) {
    if (instanceName.isEmpty() && className.isEmpty()) return std::nullopt;
    const std::shared_ptr<const Index> index = installedEntries();
    const QList<Entry>& entries = index->entries;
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
