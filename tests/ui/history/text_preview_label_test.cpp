// The history rows' preview against the word-wrapped QLabel it stands in for: the same
// sizes where the layouts look (through a layout item, which bounds them) and the same
// pixels, for texts of every kind at widths from none to wider than the label measures.
#include "ui/history/text_preview_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QWidgetItem>

namespace quillsong::test {
namespace {

// The preview as the rows had it: a plain word-wrapped label cut at two lines.
void configureAsRowPreview(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.setMaximumHeight(2 * label.fontMetrics().lineSpacing());
    label.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString words(int count, int seed) {
    static const QStringList vocabulary = QStringLiteral(
                                              "the a to of meeting project weekly report budget client email draft "
                                              "schedule review notes café résumé Zürich été tomorrow follow up")
                                              .split(QLatin1Char(' '));
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i) text += QLatin1Char(' ');
        text += vocabulary.at((i * 7 + seed * 13 + i * i * seed) % vocabulary.size());
    }
    return text;
}

const QStringList& previewTexts() {
    static const QStringList texts = {
        QString(),
        QStringLiteral("a"),
        words(6, 1),
        words(14, 2),
        words(40, 3),
        words(70, 4).left(400),
        QStringLiteral("first paragraph\nsecond paragraph"),
        words(45, 5) + QStringLiteral("\nlate paragraph after the cut"),
        QStringLiteral("carriage\r\nreturns\r\nand line feeds ") + words(50, 6),
        QStringLiteral("Supercalifragilisticexpialidocious-without-any-space-for-a-long-long-while then ") +
            words(30, 7),
        QString::fromUtf8(
            "日本語のテキストは単語の間に空白がないので、どこでも改行できます。これは長い文章です。もっと長く、"
            "さらに長くします。"),
        QString::fromUtf8(
            "Emoji 😀 in the 🎉 middle of a 🚀 text that goes on for a while 👍🏽 and more 🎶 ") +
            words(20, 8),
        QString::fromUtf8(
            "שלום עולם זה טקסט בעברית שנמשך לאורך כמה שורות כדי לבדוק את הכיוון מימין לשמאל וגם את הגלישה"),
        // Direction decided only after the part the rules need.
        QStringLiteral("12345 67890 ").repeated(12) + QString::fromUtf8("שלום עולם"),
        QStringLiteral("tabs\tto\ttab\tstops\t").repeated(8),
        QString::fromUtf8("שלום\tעולם\tזה\tטקסט\tבעברית\t").repeated(5),
        QStringLiteral("     leading spaces ") + words(60, 9),
    };
    return texts;
}

constexpr int kWidths[] = {0, 1, 20, 60, 97, 103, 150, 230, 260, 330, 568, 640, 900};

// The preview and the plain label side by side, as children so that they are not hidden
// windows (which measure nothing).
struct Pair {
    explicit Pair(const QString& text) {
        configureAsRowPreview(plain);
        preview.setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

    void setText(const QString& text) {
        plain.setText(text);
        preview.setPreviewText(text);
    }

    void setFont(const QFont& font) {
        plain.setFont(font);
        preview.setFont(font);
    }

    int line() const { return plain.fontMetrics().lineSpacing(); }

    void expectSameSizes(const QString& what) {
        QWidgetItem a(&plain), b(&preview);
        ASSERT_FALSE(a.isEmpty() || b.isEmpty());
        EXPECT_EQ(a.sizeHint(), b.sizeHint()) << what.toStdString();
        EXPECT_EQ(a.minimumSize(), b.minimumSize()) << what.toStdString();
        for (int width : kWidths)
            EXPECT_EQ(a.heightForWidth(width), b.heightForWidth(width)) << what.toStdString() << " at " << width;
    }

    // Both painted at `width` by `height`, their maximum height lifted for it.
    void expectSamePixels(int width, int height, const QString& what) {
        const int maximum = plain.maximumHeight();
        plain.setMaximumHeight(QWIDGETSIZE_MAX);
        preview.setMaximumHeight(QWIDGETSIZE_MAX);
        plain.resize(width, height);
        preview.resize(width, height);
        EXPECT_TRUE(plain.grab().toImage() == preview.grab().toImage())
            << what.toStdString() << " at " << width << " x " << height;
        plain.setMaximumHeight(maximum);
        preview.setMaximumHeight(maximum);
    }

    QWidget host;
    QLabel plain{&host};
    TextPreviewLabel preview{2, &host};
};

TEST(TextPreviewLabel, SizesAndPaintsAsTheWordWrappedLabel) {
    for (int i = 0; i < previewTexts().size(); ++i) {
        const QString& text = previewTexts().at(i);
        const QString what = QStringLiteral("text %1").arg(i);
        Pair labels(text);
        EXPECT_EQ(labels.preview.maximumHeight(), labels.plain.maximumHeight());
        EXPECT_EQ(labels.preview.previewText(), text);
        labels.expectSameSizes(what);
        // Narrow to wide and back: the preview cuts its text again as it grows.
        QList<int> widths(std::begin(kWidths) + 1, std::end(kWidths));
        for (int w = int(widths.size()) - 2; w >= 0; --w) widths << widths.at(w);
        for (int width : std::as_const(widths))
            for (int height : {labels.line(), 22, 2 * labels.line()}) labels.expectSamePixels(width, height, what);
    }
}

// What the preview measured and cut for one text or font is not kept for the next.
TEST(TextPreviewLabel, FollowsANewTextAndANewFont) {
    const QString text = words(60, 11);
    Pair labels(text);
    ASSERT_LT(labels.preview.text().size(), text.size()) << "a long text is measured by its start";
    labels.expectSameSizes(QStringLiteral("first text"));
    labels.expectSamePixels(120, 2 * labels.line(), QStringLiteral("first text"));
    const QString laterEnd = text.left(300) + QStringLiteral(" and a different end");
    for (const QString& next : {laterEnd, words(3, 12), QString(), text}) {
        labels.setText(next);
        labels.expectSameSizes(next);
        labels.expectSamePixels(640, 2 * labels.line(), next);
        labels.expectSamePixels(120, 2 * labels.line(), next);
    }
    QFont smaller = labels.plain.font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.6);
    labels.setFont(smaller);
    labels.expectSameSizes(QStringLiteral("smaller font"));
    labels.expectSamePixels(300, 2 * labels.line(), QStringLiteral("smaller font"));
}

// Labels share what they measured for a text only within the same font and bounds.
TEST(TextPreviewLabel, SharesMeasuresOnlyAlike) {
    const QString text = words(60, 13);
    Pair first(text);
    first.expectSameSizes(QStringLiteral("first label"));
    first.expectSamePixels(200, 2 * first.line(), QStringLiteral("first label"));
    Pair smaller{QString()};
    QFont font = smaller.plain.font();
    font.setPointSizeF(font.pointSizeF() * 0.7);
    smaller.setFont(font);
    smaller.setText(text);
    smaller.expectSameSizes(QStringLiteral("smaller font"));
    smaller.expectSamePixels(200, 2 * smaller.line(), QStringLiteral("smaller font"));
    Pair narrower{QString()};
    narrower.plain.setMaximumWidth(150);
    narrower.preview.setMaximumWidth(150);
    narrower.setText(text);
    narrower.expectSameSizes(QStringLiteral("narrower bound"));
    // Bounds that change under a label hold for its next text.
    first.plain.setMaximumWidth(150);
    first.preview.setMaximumWidth(150);
    first.setText(words(60, 14));
    first.expectSameSizes(QStringLiteral("first label, narrowed"));
    Pair second(text);
    second.expectSameSizes(QStringLiteral("second label"));
    second.expectSamePixels(200, 2 * second.line(), QStringLiteral("second label"));
}

}  // namespace
}  // namespace quillsong::test
