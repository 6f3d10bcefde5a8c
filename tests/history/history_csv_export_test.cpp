#include "history/history_csv_export.h"
#include "history/ui/history_csv_save_dialog.h"
#include "maintenance_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QPointer>
#include <QTemporaryDir>

namespace quillsong::test {
namespace {

TranscriptionVariation variation(const char* preset, const char* label, const char* text) {
    TranscriptionVariation v;
    v.presetId = QString::fromUtf8(preset);
    v.presetDisplayName = QString::fromUtf8(label);
    v.text = QString::fromUtf8(text);
    return v;
}

const QByteArray kHeader =
    "Original Transcript,Enhanced Transcript,AI Processing Model,Preset Name,Transcription Model,Mode,"
    "AI Processing Time,Transcription Time,Timestamp,Duration";

// Texts that break naive writers, with the exact bytes they must become. A field that
// starts like a formula (=, +, -, @, tab, CR) gets a leading apostrophe, so a
// spreadsheet shows a transcript from a peer instead of running it.
TEST(HistoryCsv, BytesForTrickyTexts) {
    ExportedTranscription first;
    first.transcription.text = QStringLiteral("Hello, world");
    first.transcription.enhancedText = QStringLiteral("She said \"hi\"");
    first.transcription.aiEnhancementModelName = QStringLiteral("=SUM(A1:A9)");
    first.transcription.promptName = QStringLiteral("+1 555");
    first.transcription.transcriptionModelName = QStringLiteral("-minus");
    first.transcription.powerModeEmoji = QStringLiteral("🚀");
    first.transcription.powerModeName = QStringLiteral(" Launch\n");
    first.transcription.transcriptionDuration = 2.5;
    first.transcription.timestamp = QDateTime::fromString(QStringLiteral("2025-03-04T06:06:07+01:00"), Qt::ISODate);
    first.transcription.audioDuration = 3;
    first.variations = {variation("custom_A", "Formal", "Line one\nLine two"),
                        variation("regular", "Regular", "no column"),
                        variation("custom_A", "Formal again", "second A is ignored")};

    ExportedTranscription second;
    second.transcription.text = QStringLiteral("@mention\r\nnext");
    second.transcription.powerModeEmoji = QStringLiteral("✨");
    second.transcription.powerModeName = QStringLiteral("   ");
    second.transcription.enhancementDuration = 12.3456789;
    second.transcription.timestamp =
        QDateTime::fromString(QStringLiteral("2025-12-31T23:59:59.750Z"), Qt::ISODateWithMs);
    second.transcription.audioDuration = 0.1;
    second.variations = {variation("custom_B", "Notes, short", "b text"), variation("enhanced", "Old", "no column")};

    ExportedTranscription third;
    third.transcription.text = QStringLiteral("bare\rreturn");
    third.transcription.enhancedText = QStringLiteral("\t=HYPERLINK(\"x\")");
    third.transcription.powerModeName = QStringLiteral("Work");
    third.transcription.timestamp = QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05Z"), Qt::ISODate);
    third.transcription.audioDuration = 100000;

    const QByteArray expected =
        kHeader +
        ",Formal,\"Notes, short\"\n"
        "\"Hello, world\",\"She said \"\"hi\"\"\",'=SUM(A1:A9),'+1 555,'-minus,\xF0\x9F\x9A\x80 Launch,0.0,2.5,"
        "2025-03-04T05:06:07Z,3.0,\"Line one\nLine two\",\n"
        "\"'@mention\r\nnext\",,,,,\xE2\x9C\xA8,12.3456789,0.0,2025-12-31T23:59:59Z,0.1,,b text\n"
        "\"bare\rreturn\",\"'\t=HYPERLINK(\"\"x\"\")\",,,,Work,0.0,0.0,2024-01-02T03:04:05Z,100000.0,,\n";
    EXPECT_EQ(QuillsongCSVExportService::generateCSV({first, second, third}).toUtf8(), expected);

    EXPECT_EQ(QuillsongCSVExportService::generateCSV(QList<ExportedTranscription>{}).toUtf8(), kHeader + "\n");
    third.transcription.powerModeName.reset();
    EXPECT_EQ(QuillsongCSVExportService::generateCSV({third}).toUtf8(),
              kHeader + "\n\"bare\rreturn\",\"'\t=HYPERLINK(\"\"x\"\")\",,,,,0.0,0.0,2024-01-02T03:04:05Z,100000.0\n")
        << "no preset columns without custom variations";
}

class HistoryCsvExport : public MaintenanceTest {};

TEST_F(HistoryCsvExport, WritesWhatWasChosenAndNothingOnCancel) {
    Transcription t = addTranscription(60);
    TranscriptionVariation brief = variation("custom_C", "Brief", "short");
    ASSERT_TRUE(store->addVariation(t, brief));
    const QList<Transcription> selection{t};
    const QByteArray expected = QuillsongCSVExportService::generateCSV(selection, *store).toUtf8();
    ASSERT_TRUE(expected.endsWith(",short\n"));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("history.csv"));
    writeFile(target, "an older export that is replaced whole");
    std::optional<QString> answer;
    QStringList proposed;
    QuillsongCSVExportService exporter([&](const QString& name, std::function<void(std::optional<QString>)> reply) {
        proposed.append(name);
        reply(answer);
    });

    answer = std::nullopt;
    exporter.exportToCSV(selection, *store);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "an older export that is replaced whole");
    file.close();

    answer = target;
    exporter.exportToCSV(selection, *store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
    file.close();
    EXPECT_EQ(proposed, (QStringList{"Quillsong-transcription.csv", "Quillsong-transcription.csv"}));

    answer = dir.filePath(QStringLiteral("no-such-folder/history.csv"));
    testing::internal::CaptureStdout();
    std::optional<QString> failure;
    exporter.exportToCSV(selection, *store, [&](const QString& error) { failure = error; });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error writing CSV file: ", 0), 0u) << out;
    // The reason reaches the caller, who tells the user.
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(*answer));
}

TEST_F(HistoryCsvExport, SaveDialogProposesTheNameAndAnswersOnce) {
    QTemporaryDir dir;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir(documents).removeRecursively();
    for (bool accept : {true, false}) {
        // Without a documents folder the dialog opens at home; with one, there.
        if (!accept) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        SCOPED_TRACE(accept ? "saved" : "cancelled");
        QList<std::optional<QString>> answers;
        QPointer<QFileDialog> dialog = openCSVSaveDialog(nullptr, QuillsongCSVExportService::defaultFileName,
                                                         [&](std::optional<QString> path) { answers.append(path); });
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).fileName(),
                  QStringLiteral("Quillsong-transcription.csv"));
        // Never the process's working folder: the documents folder, else home.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString start = QFileInfo(documents).isDir() ? documents : QDir::homePath();
        EXPECT_EQ(QFileInfo(dialog->selectedFiles().value(0)).absolutePath(), QDir(start).absolutePath());
        const QString chosen = dir.filePath(QStringLiteral("export.csv"));
        if (accept) {
            dialog->selectFile(chosen);
            static_cast<QDialog*>(dialog.data())->accept();
        } else {
            dialog->reject();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog) << "the dialog goes away once answered";
        ASSERT_EQ(answers.size(), 1);
        EXPECT_EQ(answers.constFirst(), accept ? std::optional<QString>(chosen) : std::nullopt);
    }
}

}  // namespace
}  // namespace quillsong::test
