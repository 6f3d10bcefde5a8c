#include "history_fixture.h"
#include "support/screenshots.h"

#include "ui/history/transcription_history_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QTest>

namespace quillsong::test {
namespace {

using HistoryBrowserDialogs = HistoryStoreTest;

TEST_F(HistoryBrowserDialogs, SearchFindsAccentedTextsWhateverTheCase) {
    add(QStringLiteral("Réunion au café demain"), 1);
    add(QStringLiteral("CAFE ORDER for the team"), 2);
    add(QStringLiteral("Tea with friends"), 3);
    add(QStringLiteral("Déjà vu in the Straße"), 4);
    TranscriptionHistoryView view(*store, nullptr);
    view.resize(1000, 700);
    view.show();
    view.findChild<QLineEdit*>(QStringLiteral("searchField"))->setText(QStringLiteral("Café"));
    EXPECT_EQ(texts(view.displayedTranscriptions()),
              (QStringList{QStringLiteral("Réunion au café demain"), QStringLiteral("CAFE ORDER for the team")}));
    saveScreenshot(&view, QStringLiteral("history-search-folded"));
    view.setSearchText(QStringLiteral("strasse"));
    EXPECT_EQ(texts(view.displayedTranscriptions()), QStringList{QStringLiteral("Déjà vu in the Straße")});
}

TEST_F(HistoryBrowserDialogs, DeleteConfirmationOffersDeleteAndCancel) {
    add(QStringLiteral("keep me"), 1);
    add(QStringLiteral("and me"), 2);
    TranscriptionHistoryView view(*store, nullptr);
    view.show();
    view.selectAllTranscriptions();
    QStringList buttons;
    QString message;
    // Answers the confirmation once it is up: records its buttons and presses one.
    auto answer = [&](const QString& press) {
        QTimer::singleShot(0, [&, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            message = box->text();
            buttons.clear();
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                buttons << b->text();
                if (b->text() == press) chosen = b;
            }
            saveScreenshot(box, QStringLiteral("history-delete-confirmation"));
            ASSERT_TRUE(chosen);
            chosen->click();
        });
    };
    answer(QStringLiteral("Cancel"));
    EXPECT_FALSE(view.confirmDelete(2));
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Delete")}));
    EXPECT_EQ(message, TranscriptionHistoryView::deleteConfirmationMessage(2));
    answer(QStringLiteral("Delete"));
    EXPECT_TRUE(view.confirmDelete(2));
}

TEST_F(HistoryBrowserDialogs, AFailedExportIsToldToTheUser) {
    add(QStringLiteral("entry"), 1);
    HistoryActions actions;
    int exports = 0;
    actions.exportToCSV = [&](const QList<Transcription>& entries, std::function<void(const QString&)> done) {
        ++exports;
        EXPECT_EQ(entries.size(), 1);
        done(exports == 1 ? QString() : QStringLiteral("Permission denied"));
    };
    TranscriptionHistoryView view(*store, nullptr, actions);
    view.resize(1000, 700);
    view.show();
    view.selectAllTranscriptions();
    QToolButton* exportButton = nullptr;
    for (auto* b : view.findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("Export")) exportButton = b;
    ASSERT_TRUE(exportButton);
    exportButton->click();  // written, or cancelled: nothing to say
    EXPECT_FALSE(view.exportErrorAlert());
    exportButton->click();
    ASSERT_TRUE(view.exportErrorAlert());
    EXPECT_EQ(view.exportErrorAlert()->windowTitle(), QStringLiteral("Export Failed"));
    EXPECT_EQ(view.exportErrorAlert()->text(), QStringLiteral("The CSV file could not be written: Permission denied"));
}

}  // namespace
}  // namespace quillsong::test
