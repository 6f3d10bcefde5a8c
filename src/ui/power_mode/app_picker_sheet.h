#pragma once
#include "power_mode/power_mode_config.h"

#include <QDialog>
#include <QIcon>
#include <QList>

#include <functional>

class QLineEdit;
class QScrollArea;

namespace quillsong {

class AppGridItem;

// An application the user can pick as a trigger.
struct InstalledApplication {
    QString bundleId;  // desktop-file id
    QString name;
    QIcon icon;
};

// The records whose name or id contains `search` (case-insensitive), in their order.
QList<InstalledApplication> filteredApps(const QList<InstalledApplication>& apps, const QString& search);
// By name, case-insensitively in the current locale, stably.
QList<InstalledApplication> sortedByName(QList<InstalledApplication> apps);

// The sheet in which applications are added to or removed from a mode's triggers: a
// click toggles an application (by its id) in `selection` at once; "Done" closes.
class AppPickerSheet : public QDialog {
    Q_OBJECT
public:
    AppPickerSheet(QList<InstalledApplication> installedApps, QList<AppConfig>& selection, QString& searchText,
                   QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QList<AppGridItem*> items() const { return m_items; }

Q_SIGNALS:
    void selectionChanged();

private:
    void rebuild();
    void toggle(const InstalledApplication& app);

    QList<InstalledApplication> m_apps;
    QList<AppConfig>& m_selection;
    QString& m_searchText;
    QLineEdit* m_search = nullptr;
    QWidget* m_grid = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<AppGridItem*> m_items;
};

}  // namespace quillsong
