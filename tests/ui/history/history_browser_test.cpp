#include "history_fixture.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"
#include "support/waits.h"

#include "history/retention_transcription_cleanup.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "ui/history/transcription_detail_view.h"
#include "ui/history/transcription_history_view.h"
#include "ui/history/transcription_list_item.h"
#include "ui/history/transcription_metadata_view.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <SQLiteCpp/Database.h>

namespace quillsong::test {
namespace {

using HistoryBrowser = HistoryStoreTest;

TEST_F(HistoryBrowser, PagesNewestFirstWithoutLosingEqualTimestampsOrListingEmptyTexts) {
    // 45 entries with text; every third shares its timestamp with the one before, so a
    // page boundary falls between equal timestamps. Two failed (empty) entries.
    for (int i = 0; i < 45; ++i) add(QStringLiteral("entry %1").arg(i), 100 - (i - i / 3));
    add(QString(), 0);
    add(QString(), 200);
    TranscriptionHistoryView view(*store, nullptr);
    EXPECT_EQ(view.displayedTranscriptions().size(), 20);
    EXPECT_TRUE(view.hasMoreContent());
    view.loadMoreTranscriptions();
    EXPECT_EQ(view.displayedTranscriptions().size(), 40);
    EXPECT_TRUE(view.hasMoreContent());
    view.loadMoreTranscriptions();
    EXPECT_EQ(view.displayedTranscriptions().size(), 45);
    EXPECT_FALSE(view.hasMoreContent());

    const QStringList listed = texts(view.displayedTranscriptions());
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()).size(), 45);
    EXPECT_FALSE(listed.contains(QString()));
    for (int i = 1; i < view.displayedTranscriptions().size(); ++i)
        EXPECT_GE(view.displayedTranscriptions()[i - 1].timestamp, view.displayedTranscriptions()[i].timestamp);
    EXPECT_EQ(view.list()->count(), 45);
}

TEST_F(HistoryBrowser, ExactlyOnePageThenLoadMoreFindsNothing) {
    for (int i = 0; i < 20; ++i) add(QStringLiteral("e%1").arg(i), i);
    TranscriptionHistoryView view(*store, nullptr);
    EXPECT_TRUE(view.hasMoreContent());
    view.loadMoreTranscriptions();
    EXPECT_EQ(view.displayedTranscriptions().size(), 20);
    EXPECT_FALSE(view.hasMoreContent());
}

TEST_F(HistoryBrowser, SearchMatchesTextEnhancedTextAndVariationsLiterally) {
    add(QStringLiteral("grew 100% in March"), 1);
    add(QStringLiteral("file_name.txt"), 2);
    add(QStringLiteral("filename and 100 percent"), 3);
    add(QStringLiteral("plain"), 4, QStringLiteral("Polished Enhanced text"));
    // Old entry (beyond the first page) found only by its variation's text; failed
    // entry whose variation matches is listed too.
    for (int i = 0; i < 25; ++i) add(QStringLiteral("filler %1").arg(i), 10 + i);
    Transcription old = add(QStringLiteral("ancient"), 500);
    TranscriptionVariation v;
    v.presetId = QStringLiteral("p");
    v.text = QStringLiteral("zebra crossing");
    ASSERT_TRUE(store->addVariation(old, v));

    TranscriptionHistoryView view(*store, nullptr);
    const struct {
        QString search;
        QStringList expected;
    } cases[] = {
        {QStringLiteral("%"), {QStringLiteral("grew 100% in March")}},
        {QStringLiteral("_"), {QStringLiteral("file_name.txt")}},
        {QStringLiteral("ENHANCED"), {QStringLiteral("plain")}},
        {QStringLiteral("zebra"), {QStringLiteral("ancient")}},
        {QStringLiteral("' OR 1=1 --"), {}},
    };
    for (const auto& c : cases) {
        view.findChild<QLineEdit*>(QStringLiteral("searchField"))->setText(c.search);
        EXPECT_EQ(texts(view.displayedTranscriptions()).join('|'), c.expected.join('|')) << c.search.toStdString();
    }
    view.setSearchText(QString());
    EXPECT_EQ(view.displayedTranscriptions().size(), 20);
}

TEST_F(HistoryBrowser, SelectingByKeyboardShowsDetailAndMetadataAndCopies) {
    Transcription a = add(QStringLiteral("first raw"), 2, QStringLiteral("first enhanced"));
    a.transcriptionModelName = QStringLiteral("ggml-base");
    a.aiProviderName = QStringLiteral("OpenAI");
    ASSERT_TRUE(store->save(a));
    add(QStringLiteral("second"), 1);
    TranscriptionVariation older, newer;
    older.presetId = QStringLiteral("preset-a");
    older.presetDisplayName = QStringLiteral("Email");
    older.text = QStringLiteral("email text");
    older.createdAt = base.addSecs(-30);
    older.aiProviderName = QStringLiteral("Anthropic");
    newer.presetId = QStringLiteral("preset-b");
    newer.presetDisplayName = QStringLiteral("Notes");
    newer.text = QStringLiteral("notes text");
    newer.createdAt = base.addSecs(-10);
    ASSERT_TRUE(store->addVariation(a, newer));
    ASSERT_TRUE(store->addVariation(a, older));

    TranscriptionHistoryView view(*store, nullptr);
    view.resize(1100, 750);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_FALSE(view.detailView());
    view.list()->setFocus();
    QTest::keyClick(view.list(), Qt::Key_Down);  // the first row
    QTest::keyClick(view.list(), Qt::Key_Down);  // the second row: "first raw"
    ASSERT_TRUE(view.selectedTranscription());
    EXPECT_EQ(view.selectedTranscription()->text, QStringLiteral("first raw"));
    ASSERT_TRUE(view.detailView());
    // The newest variation is chosen on appearance; chips are oldest first.
    EXPECT_EQ(view.detailView()->selectedChipId(), QStringLiteral("preset-b"));
    EXPECT_EQ(view.detailView()->findChild<QPlainTextEdit*>(QStringLiteral("detailText"))->toPlainText(),
              QStringLiteral("notes text"));
    ASSERT_EQ(view.detailView()->sortedVariations().size(), 2);
    EXPECT_EQ(view.detailView()->sortedVariations().first().presetId, QStringLiteral("preset-a"));

    // The older variation's chip: its text, and the metadata pane shows its provider.
    view.detailView()->findChild<QPushButton*>(QStringLiteral("chip:preset-a"))->click();
    EXPECT_EQ(view.selectedChipId(), QStringLiteral("preset-a"));
    auto* provider = view.metadataView()->findChild<QLabel*>(QStringLiteral("value:AI Provider"));
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->text(), QStringLiteral("Anthropic"));
    view.detailView()->findChild<QPushButton*>(QStringLiteral("chip:original"))->click();
    provider = view.metadataView()->findChild<QLabel*>(QStringLiteral("value:AI Provider"));
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->text(), QStringLiteral("OpenAI"));

    // Ctrl+C in the list copies the row text (the enhanced one); the detail's copy
    // button copies the chosen chip's text.
    view.list()->setFocus();
    QTest::keyClick(view.list(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first enhanced"));
    view.detailView()->findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first raw"));

    // Ctrl+F goes to the search field.
    QTest::keyClick(view.list(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(view.findChild<QLineEdit*>(QStringLiteral("searchField"))->hasFocus());
}

// A search that matches nothing shows no note; long detail values are cut in the middle, row previews
// stop at whole lines, and ticking rows keeps the list's width.
TEST_F(HistoryBrowser, NoStaleNoteAndNothingCutOff) {
    Transcription a = add(QString("word ").repeated(60), 2);
    a.transcriptionModelName = QStringLiteral("ggml-large-v3-turbo-q5_0 with a long name");
    a.aiProviderName = QStringLiteral("A Transcription Provider with a Long Name");
    ASSERT_TRUE(store->save(a));
    add(QStringLiteral("second"), 1);
    TranscriptionHistoryView view(*store, nullptr);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.list()->setFocus();
    QTest::keyClick(view.list(), Qt::Key_Down);
    QTest::keyClick(view.list(), Qt::Key_Down);
    ASSERT_TRUE(view.selectedTranscription());
    ASSERT_TRUE(view.metadataView());
    QCoreApplication::processEvents();
    // Labels whole; a value too long for the pane is cut in its middle with the whole
    // value as its tooltip.
    EXPECT_TRUE(showsEveryTextWhole(view.metadataView()));
    auto* model = view.metadataView()->findChild<ElidedLabel*>(QStringLiteral("value:Transcription Model"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->text(), a.transcriptionModelName);
    if (model->isElided()) {
        EXPECT_TRUE(model->toolTip().contains(*a.transcriptionModelName));
    }
    for (auto* item : view.findChildren<TranscriptionListItem*>()) {
        for (QLabel* preview : item->findChildren<QLabel*>()) {
            if (!preview->wordWrap() || preview->maximumHeight() == QWIDGETSIZE_MAX) continue;
            EXPECT_EQ(preview->maximumHeight() % preview->fontMetrics().lineSpacing(), 0) << "whole lines only";
        }
    }
    saveScreenshot(&view, QStringLiteral("history-details-long-values"));

    const int listWidth = view.list()->width();
    for (auto* item : view.findChildren<TranscriptionListItem*>()) {
        Q_EMIT item->toggleCheckRequested();
        break;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view.list()->width(), listWidth) << "ticking a row does not widen the list";

    view.findChild<QLineEdit*>(QStringLiteral("searchField"))->setText(QStringLiteral("matches nothing at all"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.list()->count() == 0; }, kEventWaitMs));
    EXPECT_FALSE(view.selectedTranscription()) << "no note is shown for an empty result";
    EXPECT_FALSE(view.detailView());
    saveScreenshot(&view, QStringLiteral("history-search-no-match"));
}

TEST_F(HistoryBrowser, RowsShowingAnotherPageActOnTheEntriesTheyShowNow) {
    add(QStringLiteral("apple one"), 3);
    add(QStringLiteral("banana"), 2);
    add(QStringLiteral("apple two"), 1);
    TranscriptionHistoryView view(*store, nullptr);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto rowTexts = [&] {
        QStringList shown;
        for (int i = 0; i < view.list()->count(); ++i) shown << view.row(i)->transcription().text;
        return shown.join('|');
    };
    ASSERT_EQ(rowTexts(), QStringLiteral("apple two|banana|apple one"));
    view.row(0)->copyText();
    ASSERT_TRUE(view.row(0)->showsCopied());

    view.setSearchText(QStringLiteral("banana"));
    ASSERT_EQ(rowTexts(), QStringLiteral("banana"));
    EXPECT_FALSE(view.row(0)->showsCopied()) << "the copy feedback was another entry's";
    Q_EMIT view.row(0)->selectRequested();
    ASSERT_TRUE(view.selectedTranscription());
    EXPECT_EQ(view.selectedTranscription()->text, QStringLiteral("banana"));
    Q_EMIT view.row(0)->toggleCheckRequested();
    EXPECT_TRUE(view.row(0)->isChecked());

    view.setSearchText(QStringLiteral("apple"));
    ASSERT_EQ(rowTexts(), QStringLiteral("apple two|apple one"));
    EXPECT_FALSE(view.row(0)->isChecked()) << "the tick was banana's";
    EXPECT_EQ(view.list()->currentRow(), -1) << "the selected entry is not listed";
    EXPECT_EQ(view.list()->verticalScrollBar()->value(), 0);
    Q_EMIT view.row(1)->deleteRequested();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowTexts() == QStringLiteral("apple two"); }, kEventWaitMs));
    EXPECT_EQ(texts(store->transcriptions({})).join('|'), QStringLiteral("apple two|banana"));

    // Rows the list let go come back for the next page.
    view.setSearchText(QStringLiteral("matches nothing"));
    ASSERT_EQ(view.list()->count(), 0);
    view.setSearchText(QString());
    ASSERT_EQ(rowTexts(), QStringLiteral("apple two|banana"));
    EXPECT_TRUE(view.row(1)->isChecked());
    EXPECT_EQ(view.list()->currentRow(), -1) << "the empty result let the selection go";
    Q_EMIT view.row(0)->selectRequested();
    EXPECT_EQ(view.selectedTranscription()->text, QStringLiteral("apple two"));
    EXPECT_EQ(view.findChildren<TranscriptionListItem*>().size(), 2) << "no row of an earlier page in the window";
}

// What QScrollBar itself hands its style to paint (not under the pointer).
struct ScrollBarOption : QScrollBar {
    static QStyleOptionSlider of(const QScrollBar& bar) {
        QStyleOptionSlider option;
        (bar.*(&ScrollBarOption::initStyleOption))(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        return option;
    }
};

// The list's scroll bar paints what its style draws for it in one piece, at the top, in
// the middle and at the end of a long list, in a short and a tall window.
TEST_F(HistoryBrowser, ListScrollBarPaintsWhatItsStyleDraws) {
    for (int i = 0; i < 45; ++i) add(QStringLiteral("entry %1 ").arg(i).repeated(1 + i % 9), i);
    TranscriptionHistoryView view(*store, nullptr);
    view.loadMoreTranscriptions();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar* bar = view.list()->verticalScrollBar();
    for (const QSize window : {QSize(900, 420), QSize(1000, 900)}) {
        view.resize(window);
        QCoreApplication::processEvents();
        ASSERT_TRUE(bar->isVisible());
        for (const int at : {bar->minimum(), (bar->minimum() + bar->maximum()) / 3, bar->maximum()}) {
            bar->setValue(at);
            QImage painted(bar->size(), QImage::Format_ARGB32_Premultiplied);
            painted.fill(Qt::transparent);
            QImage drawn = painted;
            bar->render(&painted, QPoint(), QRegion(), QWidget::DrawChildren);
            {
                QPainter p(&drawn);
                const QStyleOptionSlider option = ScrollBarOption::of(*bar);
                bar->style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, bar);
            }
            EXPECT_TRUE(painted == drawn)
                << "at " << at << " of " << bar->maximum() << ", " << bar->height() << " high";
        }
    }
}

TEST_F(HistoryBrowser, DeleteRemovesRecordAndOnlyRecordingsInsideTheFolder) {
    const QString inside = makeRecording(QStringLiteral("A.wav"));
    Transcription a = add(QStringLiteral("with audio"), 1);
    a.audioFileName = QStringLiteral("A.wav");
    ASSERT_TRUE(store->save(a));
    // A name that escapes the recordings folder never leads to a file removal.
    const QString outside = AppPaths::applicationSupport() + QStringLiteral("/keep.wav");
    QFile(outside).open(QIODevice::WriteOnly);
    Transcription b = add(QStringLiteral("escaping name"), 2);
    b.audioFileName = QStringLiteral("../keep.wav");
    ASSERT_TRUE(store->save(b));
    Transcription c = add(QStringLiteral("audio gone"), 3);
    c.audioFileName = QStringLiteral("missing.wav");
    ASSERT_TRUE(store->save(c));
    add(QStringLiteral("stays"), 4);

    int deletedPosts = 0;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(Notifications::transcriptionDeleted, &observer,
                                                    [&](const Notification&) { ++deletedPosts; });
    TranscriptionHistoryView view(*store, nullptr);
    view.show();
    view.selectTranscription(view.displayedTranscriptions().first());
    view.list()->setFocus();
    QTest::keyClick(view.list(), Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(inside));
    EXPECT_FALSE(view.selectedTranscription());
    EXPECT_FALSE(view.detailView());
    EXPECT_EQ(deletedPosts, 1);

    view.toggleCheck(view.displayedTranscriptions().at(0));  // escaping name
    view.toggleCheck(view.displayedTranscriptions().at(1));  // audio gone
    int asked = 0;
    view.confirmDelete = [&](int count) {
        asked = count;
        return true;
    };
    view.deleteSelectedTranscriptions();
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(view.checkedTranscriptions().isEmpty());
    EXPECT_EQ(texts(view.displayedTranscriptions()).join('|'), QStringLiteral("stays"));
    EXPECT_EQ(store->transcriptionCount(), 1);
    EXPECT_EQ(deletedPosts, 2);

    // Reopening the store file: the deletions were saved.
    store.reset();
    store = DataStore::open(AppPaths::storeFile());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->transcriptionCount(), 1);
}

TEST_F(HistoryBrowser, SelectAllChecksUnloadedMatchesAndConfirmationCountsThem) {
    for (int i = 0; i < 30; ++i) add(QStringLiteral("note %1").arg(i), i);
    add(QString(), 40);
    TranscriptionHistoryView view(*store, nullptr);
    view.selectAllTranscriptions();
    EXPECT_EQ(view.checkedTranscriptions().size(), 30);
    EXPECT_EQ(TranscriptionHistoryView::deleteConfirmationMessage(1),
              QStringLiteral("This action cannot be undone. Are you sure you want to delete 1 item?"));
    EXPECT_EQ(TranscriptionHistoryView::deleteConfirmationMessage(30),
              QStringLiteral("This action cannot be undone. Are you sure you want to delete 30 items?"));
    view.deselectAll();
    view.setSearchText(QStringLiteral("note 2"));  // note 2, note 20..29
    view.selectAllTranscriptions();
    EXPECT_EQ(view.checkedTranscriptions().size(), 11);
}

TEST_F(HistoryBrowser, FollowsTheStoreNewEntriesResetAndEditsRefreshInPlace) {
    for (int i = 0; i < 25; ++i) add(QStringLiteral("n%1").arg(i), 10 + i);
    TranscriptionHistoryView view(*store, nullptr);
    view.loadMoreTranscriptions();
    ASSERT_EQ(view.displayedTranscriptions().size(), 25);
    Transcription listed = view.displayedTranscriptions().at(3);
    view.selectTranscription(listed);

    listed.text = QStringLiteral("edited elsewhere");
    ASSERT_TRUE(store->save(listed));
    EXPECT_EQ(view.displayedTranscriptions().size(), 25);  // no reset for an edit
    EXPECT_EQ(view.displayedTranscriptions().at(3).text, QStringLiteral("edited elsewhere"));
    EXPECT_EQ(view.detailView()->currentText(), QStringLiteral("edited elsewhere"));

    add(QStringLiteral("brand new dictation"), 0);
    EXPECT_EQ(view.displayedTranscriptions().size(), 20);
    EXPECT_EQ(view.displayedTranscriptions().first().text, QStringLiteral("brand new dictation"));
    ASSERT_TRUE(view.selectedTranscription());  // the current entry stays
    EXPECT_EQ(view.selectedTranscription()->text, QStringLiteral("edited elsewhere"));
}

// The store keeps its reads' prepared statements: a reload of the first page or of a
// search after each kind of write shows the history as it is then.
TEST_F(HistoryBrowser, ReloadsShowEveryKindOfWrite) {
    for (int i = 0; i < 3; ++i) add(QStringLiteral("old note %1").arg(i), 600 + i);
    const Transcription recent = add(QStringLiteral("recent note"), 5);
    add(QStringLiteral("kept note"), 1);
    TranscriptionHistoryView view(*store, nullptr);
    // The list for `search`, loaded again after another search in between.
    const auto reloaded = [&](const QString& search) {
        view.setSearchText(QStringLiteral("zqxj"));
        view.setSearchText(search);
        return texts(view.displayedTranscriptions());
    };
    const QStringList searches{QString(), QStringLiteral("note"), QStringLiteral("no")};
    for (const QString& search : searches) EXPECT_EQ(reloaded(search).size(), 5) << search.toStdString();

    const Transcription fresh = add(QStringLiteral("fresh note"), 0);
    for (const QString& search : searches) {
        const QStringList shown = reloaded(search);
        ASSERT_FALSE(shown.isEmpty()) << search.toStdString();
        EXPECT_EQ(shown.first(), QStringLiteral("fresh note")) << search.toStdString();
    }
    view.deleteTranscriptions({fresh});
    ASSERT_TRUE(store->remove(recent));  // elsewhere in the application
    for (const QString& search : searches) {
        const QStringList shown = reloaded(search);
        EXPECT_FALSE(shown.contains(QStringLiteral("fresh note"))) << search.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("recent note"))) << search.toStdString();
        EXPECT_EQ(shown.size(), 4) << search.toStdString();
    }

    UserDefaults defaults(AppPaths::settingsDir() + QStringLiteral("/retention.json"));
    defaults.set(settings::isTranscriptionCleanupEnabled, true);
    defaults.set(settings::transcriptionRetentionMinutes, 60);
    TranscriptionAutoCleanupService retention(defaults, [this] { return base; });
    retention.cleanupOldTranscriptions(*store);
    for (const QString& search : searches)
        EXPECT_EQ(reloaded(search), QStringList{QStringLiteral("kept note")}) << search.toStdString();

    {
        // Another process's write: no change signal, seen at the next reload.
        SQLite::Database other(AppPaths::storeFile().toStdString(), SQLite::OPEN_READWRITE);
        other.exec("DELETE FROM Transcription");
    }
    for (const QString& search : searches) EXPECT_TRUE(reloaded(search).isEmpty()) << search.toStdString();
}

TEST(HistoryMetadata, RowsFollowTheVariationAndTheModeRules) {
    Transcription t;
    t.audioDuration = 0;
    t.aiEnhancementModelName = QStringLiteral("gpt");
    t.promptName = QStringLiteral("Default");
    auto labels = [](const QList<TranscriptionMetadataView::Row>& rows) {
        QStringList out;
        for (const auto& r : rows) out << (r.symbol.isEmpty() ? QStringLiteral("-") : r.label + '=' + r.value);
        return out;
    };
    // A model but no provider: no second divider.
    EXPECT_EQ(labels(TranscriptionMetadataView::rows(t, std::nullopt)).mid(1),
              (QStringList{"-", "Audio Duration=0ms", "AI Model=gpt", "Preset=Default"}));
    TranscriptionVariation v;
    v.presetDisplayName = QString();
    t.aiProviderName = QStringLiteral("Groq");
    EXPECT_EQ(labels(TranscriptionMetadataView::rows(t, v)).mid(3),
              (QStringList{"-", "AI Provider=Groq", "AI Model=gpt", "Preset="}));

    const struct {
        std::optional<QString> emoji, name, expected;
    } modes[] = {
        {QStringLiteral("🚀"), QStringLiteral("Work"), QStringLiteral("🚀 Work")},
        {QStringLiteral("🚀"), QStringLiteral("  "), QStringLiteral("🚀")},
        {QString(), QStringLiteral(" Work \n"), QStringLiteral("Work")},
        {QStringLiteral(" "), QStringLiteral(" "), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& m : modes) {
        t.powerModeEmoji = m.emoji;
        t.powerModeName = m.name;
        EXPECT_EQ(TranscriptionMetadataView::modeText(t), m.expected);
    }
    t.aiRequestUserMessage = QStringLiteral("hello");
    v.aiRequestSystemMessage = std::nullopt;
    const auto request = TranscriptionMetadataView::request(t, v);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->userMessage, QStringLiteral("hello"));
}

TEST(HistoryListRow, ShowsAndCopiesEnhancedTextEvenWhenEmpty) {
    Transcription t;
    t.text = QStringLiteral("raw");
    t.enhancedText = QString();
    TranscriptionListItem row(t);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    row.copyText();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_TRUE(row.showsCopied());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row.showsCopied(); }, kEventWaitMs));
    t.enhancedText.reset();
    EXPECT_EQ(TranscriptionListItem::displayText(t), QStringLiteral("raw"));
}

// The date and duration keep their last size answer; it follows each new text and
// font, as a plain label's would.
TEST(HistoryListRow, DateAndDurationSizeToWhatTheyShowNow) {
    Transcription t;
    t.text = QStringLiteral("words");
    t.timestamp = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
    t.audioDuration = 5;
    TranscriptionListItem row(t);
    const auto expectPlainSizes = [&](const char* when) {
        int checked = 0;
        for (QLabel* label : row.findChildren<QLabel*>()) {
            if (label->wordWrap() || label->isHidden()) continue;  // the text preview has tests of its own
            QLabel plain(label->text());
            plain.setFont(label->font());
            plain.setContentsMargins(label->contentsMargins());
            EXPECT_EQ(label->sizeHint(), plain.sizeHint()) << when << ": " << label->text().toStdString();
            EXPECT_EQ(label->minimumSizeHint(), plain.minimumSizeHint()) << when << ": " << label->text().toStdString();
            ++checked;
        }
        EXPECT_EQ(checked, 2) << when;
    };
    expectPlainSizes("first entry");
    t.timestamp = t.timestamp.addYears(-3);
    t.audioDuration = 3725;
    row.setTranscription(t);
    expectPlainSizes("longer texts");
    for (QLabel* label : row.findChildren<QLabel*>()) {
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.6);
        label->setFont(larger);
    }
    expectPlainSizes("a larger font");
}

}  // namespace
}  // namespace quillsong::test
