// Which files are offered for transcription.
#include "file_fixture.h"
#include "file_transcription/supported_media.h"

using namespace quillsong;
using namespace quillsong::test;

TEST(SupportedMedia, ByExtensionAloneElseByTheFilesType) {
    const QString wav = homeFile(QStringLiteral("real-audio"));  // no extension, WAV contents
    ASSERT_TRUE(writeWav(wav, QByteArray(3200, '\0')));
    const QString text = homeFile(QStringLiteral("readme"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("plain words\n");
    f.close();
    const QString m4v = homeFile(QStringLiteral("clip.m4v"));
    QFile::copy(wav, m4v);

    const struct {
        QString path;
        bool supported;
    } cases[] = {
        {homeFile(QStringLiteral("Talk.WAV")), true},  // the case of the extension does not matter
        {homeFile(QStringLiteral("memo.M4A")), true},
        {homeFile(QStringLiteral("clip.3gp")), true},  // listed: the file need not exist
        {homeFile(QStringLiteral("voice.opus")), true},
        {homeFile(QStringLiteral("song.oga")), true},
        {text + QStringLiteral(".mp3"), true},  // never looks inside
        {wav, true},                            // typed as audio by its contents
        {m4v, true},                            // typed as video by the desktop
        {text, false},
        {homeFile(QStringLiteral("missing.m4v")), false},  // not listed and not there
        {homeFile(QStringLiteral("notes.txt")), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSupportedMediaFile(QUrl::fromLocalFile(c.path)), c.supported) << c.path.toStdString();
    EXPECT_FALSE(isSupportedMediaFile(QUrl(QStringLiteral("https://example.com/talk.wav"))));
}
