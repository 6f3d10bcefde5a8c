#include "ui/power_mode/app_picker_sheet.h"

#include "ui/power_mode/mode_compact_row.h"

#include <QCollator>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quillsong {

QList<InstalledApplication> filteredApps(const QList<InstalledApplication>& apps, const QString& search) {
    if (search.isEmpty()) return apps;
    QList<InstalledApplication> found;
    for (const InstalledApplication& app : apps)
        if (app.name.contains(search, Qt::CaseInsensitive) || app.bundleId.contains(search, Qt::CaseInsensitive))
            found.append(app);
    return found;
}

QList<InstalledApplication> sortedByName(QList<InstalledApplication> apps) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&](const InstalledApplication& a, const InstalledApplication& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return apps;
}

AppPickerSheet::AppPickerSheet(QList<InstalledApplication> installedApps, QList<AppConfig>& selection,
                               QString& searchText, QWidget* parent)
    : QDialog(parent), m_apps(std::move(installedApps)), m_selection(selection), m_searchText(searchText) {
    setObjectName(QStringLiteral("appPickerSheet"));
    setWindowTitle(QStringLiteral("Select Applications"));
    setModal(true);
    resize(600, 500);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);

    auto* title = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("Select Applications"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    title->addWidget(heading);
    title->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    title->addWidget(done);
    column->addLayout(title);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("appSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search applications..."));
    m_search->setClearButtonEnabled(true);
    m_search->setText(m_searchText);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchText = text;
        rebuild();
    });
    // Return in the search field is "Done" as well.
    connect(m_search, &QLineEdit::returnPressed, this, &QDialog::accept);
    column->addWidget(m_search);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    rebuild();
}

void AppPickerSheet::rebuild() {
    m_items.clear();
    m_grid = new QWidget;
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    const int columns = 5;
    int index = 0;
    for (const InstalledApplication& app : sortedByName(filteredApps(m_apps, m_searchText))) {
        const bool chosen = std::any_of(m_selection.begin(), m_selection.end(),
                                        [&](const AppConfig& c) { return c.bundleIdentifier == app.bundleId; });
        auto* item = new AppGridItem(app.icon, app.name, chosen, m_grid);
        item->setObjectName(QStringLiteral("app_") + app.bundleId);
        item->setProperty("bundleId", app.bundleId);
        connect(item, &AppGridItem::clicked, this, [this, app] { toggle(app); });
        grid->addWidget(item, index / columns, index % columns, Qt::AlignCenter);
        m_items.append(item);
        ++index;
    }
    grid->setRowStretch(index / columns + 1, 1);
    m_scroll->setWidget(m_grid);
    m_grid->show();
}

void AppPickerSheet::toggle(const InstalledApplication& app) {
    const auto found = std::find_if(m_selection.begin(), m_selection.end(),
                                    [&](const AppConfig& c) { return c.bundleIdentifier == app.bundleId; });
    if (found == m_selection.end()) m_selection.append(AppConfig{QUuid::createUuid(), app.bundleId, app.name});
    else m_selection.erase(found);
    const bool chosen = std::any_of(m_selection.begin(), m_selection.end(),
                                    [&](const AppConfig& c) { return c.bundleIdentifier == app.bundleId; });
    for (AppGridItem* item : m_items)
        if (item->property("bundleId").toString() == app.bundleId) item->setSelected(chosen);
    Q_EMIT selectionChanged();
}

}  // namespace quillsong
