// The main window's sidebar: every page row shows a symbol of its own on its tint,
// drawn from our resources at the sizes the list uses, whatever fonts or icon theme
// the desktop has.
#include "support/screenshots.h"
#include "ui/main/content_view.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPainter>

#include <memory>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// The symbol's shape: the near-white pixels of a badge.
QImage whiteMask(const QImage& badge) {
    QImage mask(badge.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < badge.height(); ++y)
        for (int x = 0; x < badge.width(); ++x) {
            const QColor c = badge.pixelColor(x, y);
            mask.setPixel(x, y, c.alpha() > 200 && std::min({c.red(), c.green(), c.blue()}) > 200 ? 0xffffff : 0);
        }
    return mask;
}

int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

}  // namespace

TEST(Sidebar, EveryPageShowsADistinctSymbolOnItsTintAtBothSizes) {
    useAppResources();
    auto view = std::make_unique<ContentView>(&makePlaceholderPage);
    view->resize(900, 600);
    auto* sidebar = view->findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);

    struct Row {
        ViewType type;
        QIcon icon;
    };
    QList<Row> rows;
    for (int i = 0; i < sidebar->count(); ++i)
        if (const auto type = viewTypeFromRawValue(sidebar->item(i)->text()))
            rows.append({*type, sidebar->item(i)->icon()});
    ASSERT_EQ(rows.size(), allViewTypes().size()) << "a page without its row";

    for (int size : {24, 48}) {
        SCOPED_TRACE(size);
        QImage sheet(size * 2 * int(rows.size()), size * 2, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter sheetPainter(&sheet);
        QList<std::pair<QString, QImage>> shapes;
        QList<QImage> badges;
        for (const Row& row : rows) {
            const QString name = rawValue(row.type);
            SCOPED_TRACE(name.toStdString());
            ASSERT_FALSE(row.icon.isNull());
            const QImage badge =
                row.icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(badge.size(), QSize(size, size));
            sheetPainter.drawImage(int(badges.size()) * size * 2 + size / 2, size / 2, badge);
            for (const QImage& other : badges) EXPECT_NE(badge, other) << "two rows look the same";
            badges.append(badge);
            if (!tint(row.type).isValid()) continue;  // the modes wear the application icon

            // The badge is the row's tint, with a white symbol filling a fair part of it.
            const QColor edge = badge.pixelColor(size / 2, 1);
            EXPECT_EQ(edge.rgb(), tint(row.type).rgb());
            const QImage shape = whiteMask(badge);
            int white = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) white += shape.pixel(x, y) != qRgb(0, 0, 0);
            EXPECT_GT(white, size * size / 20) << "no symbol to see";
            // Symbols differ by shape, not only by tint (no two pages share a letter).
            for (const auto& [otherName, otherShape] : shapes)
                EXPECT_GT(differingPixels(shape, otherShape), size * size / 20)
                    << name.toStdString() << " and " << otherName.toStdString() << " share a symbol";
            shapes.append({name, shape});
        }
        sheetPainter.end();
        sheet.save(screenshotFolder() + QStringLiteral("/main-sidebar-icons-%1.png").arg(size));
    }
    saveScreenshot(view.get(), QStringLiteral("main-sidebar"));
}
