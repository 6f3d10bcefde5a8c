// The desktop-entry index: kept between look-ups, read again when the applications
// folders or their files change.
#include "platform/x11/desktop_file_id.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace quillsong;

namespace {

QString applicationsFolder() { return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation); }

void writeEntry(const QString& id, const QString& name, const QString& wmClass) {
    QDir().mkpath(applicationsFolder());
    QFile file(applicationsFolder() + QLatin1Char('/') + id + QStringLiteral(".desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\nStartupWMClass=%2\n")
                   .arg(name, wmClass)
                   .toUtf8());
}

QString nameFor(const QString& wmClass) {
    const auto app = desktopApplicationForWindowClass(wmClass, wmClass);
    return app ? app->name : QString();
}

}  // namespace

TEST(DesktopEntryIndex, FollowsTheFoldersAsTheyChange) {
    // The private data folder has no applications folder yet.
    QDir(applicationsFolder()).removeRecursively();
    EXPECT_EQ(nameFor(QStringLiteral("qs-writer")), QString());

    writeEntry(QStringLiteral("org.example.Writer"), QStringLiteral("Writer"), QStringLiteral("qs-writer"));
    EXPECT_EQ(nameFor(QStringLiteral("qs-writer")), QStringLiteral("Writer"));

    // A second file, a file rewritten in place (same size too), one in a subfolder.
    writeEntry(QStringLiteral("org.example.Reader"), QStringLiteral("Reader"), QStringLiteral("qs-reader"));
    EXPECT_EQ(nameFor(QStringLiteral("qs-reader")), QStringLiteral("Reader"));
    writeEntry(QStringLiteral("org.example.Writer"), QStringLiteral("Editor"), QStringLiteral("qs-writer"));
    EXPECT_EQ(nameFor(QStringLiteral("qs-writer")), QStringLiteral("Editor"));
    QDir().mkpath(applicationsFolder() + QStringLiteral("/kde"));
    QFile sub(applicationsFolder() + QStringLiteral("/kde/notes.desktop"));
    ASSERT_TRUE(sub.open(QIODevice::WriteOnly));
    sub.write("[Desktop Entry]\nType=Application\nName=Notes\nStartupWMClass=qs-notes\n");
    sub.close();
    const auto notes = desktopApplicationForWindowClass(QStringLiteral("qs-notes"), QStringLiteral("qs-notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->id, QStringLiteral("kde-notes"));

    // A removed file is gone from both look-ups.
    ASSERT_TRUE(QFile::remove(applicationsFolder() + QStringLiteral("/org.example.Reader.desktop")));
    EXPECT_EQ(nameFor(QStringLiteral("qs-reader")), QString());
    for (const DesktopApplication& app : installedDesktopApplications())
        EXPECT_NE(app.id, QStringLiteral("org.example.Reader"));
}
