#include "support/screenshots.h"
#include "support/waits.h"
#include "ui/common/copy_save_buttons.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

namespace quillsong::test {
namespace {

TEST(SaveButton, SuggestsANameFromTheFirstWords) {
    const struct {
        QString text;
        QString name;
    } cases[] = {
        {QStringLiteral("Hello, World! This is a test."), QStringLiteral("hello-world-this-is-a-test")},
        {QStringLiteral("one two three four five six seven eight nine ten eleven twelve"),
         QStringLiteral("one-two-three-four-five-six-seven-eight")},
        {QString(), QStringLiteral("transcription")},
        {QStringLiteral("  \n\t "), QStringLiteral("transcription")},
        {QStringLiteral("?!"), QStringLiteral("transcription")},
        {QStringLiteral("¿Qué tal?"), QStringLiteral("qu-tal")},
        {QString(60, QLatin1Char('a')), QString(50, QLatin1Char('a'))},
        {QStringLiteral("NASA Report"), QStringLiteral("nasa-report")},
        {QStringLiteral("line one\r\nline two"), QStringLiteral("line-one-line-two")},
        {QStringLiteral("- dash - words -"), QStringLiteral("dash-words")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnimatedSaveButton::suggestedFileName(c.text), c.name) << c.text.toStdString();
}

class SaveToFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        button.setChooseSavePath([this](QWidget*, const QString& title, const QString& name, const QString& filter) {
            asked << QStringList{title, name, filter};
            return answer ? *answer : dir.filePath(name);
        });
    }
    QByteArray read(const QString& name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dir;
    QString text = QStringLiteral("Grüße aus Köln.\nZweite Zeile ✓");
    AnimatedSaveButton button{text};
    QList<QStringList> asked;
    std::optional<QString> answer;
};

TEST_F(SaveToFolder, WritesTxtAndMarkdownAsUtf8AndConfirms) {
    EXPECT_EQ(button.formatMenu()->actions().at(0)->text(), QStringLiteral("Save as TXT"));
    EXPECT_EQ(button.formatMenu()->actions().at(1)->text(), QStringLiteral("Save as MD"));
    button.formatMenu()->actions().at(0)->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().at(0), QStringLiteral("Save Transcription"));
    EXPECT_EQ(asked.first().at(1), QStringLiteral("gre-aus-kln-zweite-zeile.txt"));
    EXPECT_EQ(read(QStringLiteral("gre-aus-kln-zweite-zeile.txt")), text.toUtf8());
    EXPECT_TRUE(button.isSaved());
    EXPECT_EQ(button.text(), QStringLiteral("Saved"));
    saveScreenshot(&button, QStringLiteral("save-button-saved"));

    const QDateTime before = QDateTime::currentDateTime();
    button.formatMenu()->actions().at(1)->trigger();
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray md = read(QStringLiteral("gre-aus-kln-zweite-zeile.md"));
    EXPECT_TRUE(md == AnimatedSaveButton::markdownDocument(text, before).toUtf8() ||
                md == AnimatedSaveButton::markdownDocument(text, after).toUtf8())
        << md.toStdString();
    EXPECT_TRUE(md.startsWith("# Transcription\n\n**Date:** "));
    EXPECT_TRUE(md.endsWith("\n\n" + text.toUtf8()));

    // Replacing a file replaces it whole.
    button.setTextToSave(QStringLiteral("short"));
    answer = dir.filePath(QStringLiteral("gre-aus-kln-zweite-zeile.txt"));
    EXPECT_TRUE(button.saveText(AnimatedSaveButton::Format::txt));
    EXPECT_EQ(read(QStringLiteral("gre-aus-kln-zweite-zeile.txt")), QByteArray("short"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.isSaved(); }, kEventWaitMs));
    EXPECT_EQ(button.text(), QStringLiteral("Save"));
}

TEST_F(SaveToFolder, ACancelledChoiceWritesNothingAndAFailedWriteIsTold) {
    answer = QString();  // cancelled
    EXPECT_FALSE(button.saveText(AnimatedSaveButton::Format::txt));
    EXPECT_FALSE(button.isSaved());
    EXPECT_FALSE(button.errorAlert());

    answer = dir.filePath(QStringLiteral("no such folder/out.txt"));
    EXPECT_FALSE(button.saveText(AnimatedSaveButton::Format::md));
    EXPECT_FALSE(button.isSaved());
    EXPECT_EQ(button.text(), QStringLiteral("Save"));
    ASSERT_TRUE(button.errorAlert());
    EXPECT_EQ(button.errorAlert()->windowTitle(), QStringLiteral("Failed to Save File"));
    EXPECT_TRUE(button.errorAlert()->text().contains(QStringLiteral("out.txt")));
}

TEST(CopyButton, CopiesItsTextAndConfirmsForAWhile) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    auto* copy = new AnimatedCopyButton(QStringLiteral("first"), &row);
    layout->addWidget(copy);
    layout->addWidget(new AnimatedSaveButton(QStringLiteral("first"), &row));
    saveScreenshot(&row, QStringLiteral("copy-save-buttons-idle"));
    copy->setTextToCopy(QStringLiteral("copied text"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied text"));
    EXPECT_TRUE(copy->isCopied());
    EXPECT_EQ(copy->text(), QStringLiteral("Copied"));
    saveScreenshot(&row, QStringLiteral("copy-save-buttons-copied"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !copy->isCopied(); }, kEventWaitMs));
    EXPECT_EQ(copy->text(), QStringLiteral("Copy"));
}

}  // namespace
}  // namespace quillsong::test
