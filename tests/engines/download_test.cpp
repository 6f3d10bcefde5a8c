#include <QCryptographicHash>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/model_download.h"
#include "engines/model_file_verifier.h"
#include "engines/vad_model_manager.h"
#include "engines_fixture.h"
#include "platform/defaults/user_defaults.h"
#include "support/async.h"
#include "support/raw_http_server.h"
#include "support/test_services.h"

using namespace quillsong;
using namespace quillsong::test;

TEST(ProgressThrottle, PublishesHundredthsAtMostTwiceASecond) {
    ProgressThrottle throttle(0);
    EXPECT_EQ(throttle.offer(0.3, 100), std::nullopt);    // too early
    EXPECT_EQ(throttle.offer(1.0, 400), std::nullopt);    // a transfer done within 0.4 s publishes nothing
    EXPECT_EQ(throttle.offer(0.004, 600), std::nullopt);  // rounds to 0.00: no change
    EXPECT_EQ(throttle.offer(0.994, 700), 0.99);
    EXPECT_EQ(throttle.offer(0.996, 1100), std::nullopt);  // within 0.5 s of the last publication
    EXPECT_EQ(throttle.offer(0.996, 1200), 1.0);
    ProgressThrottle halves(0);
    EXPECT_EQ(halves.offer(0.125, 600), 0.13);  // half away from zero
}

namespace {

// Serves `size` bytes in 16 slices spread over ~1.6 s.
void serveSlowly(LoopbackHttpServer& server, const QString& path, std::string body) {
    server.handle("GET", path, [body](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [body](size_t offset, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     const size_t slice = std::min<size_t>(body.size() / 16, body.size() - offset);
                                     return sink.write(body.data() + offset, slice);
                                 });
    });
}

}  // namespace

class Downloads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        body = std::string(160000, '\0');
        for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 31);
        serveSlowly(http, "/model.bin", body);
        http.handle("GET", "/missing.bin", [](const auto&, auto& res) {
            res.status = 404;
            res.set_content("no", "text/plain");
        });
        http.handle("GET", "/moved.bin", [](const auto&, auto& res) { res.set_redirect("/model.bin"); });
        http.handle("GET", "/moved-twice.bin", [](const auto&, auto& res) { res.set_redirect("/moved.bin"); });
        http.handle("GET", "/loop.bin", [](const auto&, auto& res) { res.set_redirect("/loop.bin"); });
        http.handle("GET", "/short.bin", [](const auto&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("only-part", 9);
                return false;  // the connection closes early
            });
        });
        dir = QDir(QDir::homePath()).filePath(QStringLiteral("dl"));
        QDir().mkpath(dir);
    }
    QStringList leftovers() const { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }

    std::string body;
    LoopbackHttpServer http;
    QString dir;
    QNetworkAccessManager network;
};

TEST_F(Downloads, StreamsToTheDestinationWithThrottledProgress) {
    // When the values are published is the throttle's (ProgressThrottle above, on its
    // own times); here: what a slow transfer publishes.
    std::vector<double> published;
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    const DownloadOutcome outcome =
        await(downloadToFile(network, QUrl(http.url("/model.bin")), target, [&](double v) { published.push_back(v); }));
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), body);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("model.bin")});
    // The body's last slice comes 1.5 s after its first: it is read past the throttle's
    // first half second, whatever the load.
    ASSERT_GE(published.size(), 1u);
    for (size_t i = 0; i < published.size(); ++i) {
        EXPECT_DOUBLE_EQ(published[i], std::round(published[i] * 100) / 100);
        EXPECT_GE(published[i], 0.01);
        EXPECT_LE(published[i], 1.0);
        if (i > 0) {
            EXPECT_GE(published[i] - published[i - 1], 0.0099);
        }
    }
}

TEST_F(Downloads, FailuresLeaveNothingBehind) {
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    for (const char* path : {"/missing.bin", "/short.bin"}) {
        const DownloadOutcome outcome =
            await(downloadToFile(network, QUrl(http.url(QString::fromLatin1(path))), target));
        EXPECT_FALSE(outcome.ok) << path;
        EXPECT_TRUE(leftovers().isEmpty()) << path << ": " << leftovers().join(u',').toStdString();
    }
    // A failed download does not touch a model already in place.
    writeFile(QStringLiteral("dl/model.bin"), "old");
    EXPECT_FALSE(await(downloadToFile(network, QUrl(http.url("/missing.bin")), target)).ok);
    QFile f(target);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

TEST_F(Downloads, FollowsRedirectsWithTheProgressOfTheFinalAnswer) {
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    for (const char* path : {"/moved.bin", "/moved-twice.bin"}) {
        SCOPED_TRACE(path);
        QFile::remove(target);
        QList<double> published;
        const DownloadOutcome outcome = await(downloadToFile(network, QUrl(http.url(QString::fromLatin1(path))), target,
                                                             [&](double v) { published << v; }));
        EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(QFileInfo(target).size(), qint64(body.size()));
        ASSERT_FALSE(published.isEmpty());
        for (double v : published) EXPECT_TRUE(v > 0.0 && v <= 1.0) << v;
    }
    // A server that redirects for ever is given up on, and nothing is left behind.
    QFile::remove(target);
    const DownloadOutcome looped = await(downloadToFile(network, QUrl(http.url("/loop.bin")), target));
    EXPECT_FALSE(looped.ok);
    EXPECT_EQ(looped.error, QStringLiteral("The server redirected the download too many times."));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(u',').toStdString();
}

TEST_F(Downloads, AnswersThatAreNoModelAreRefused) {
    http.handle("GET", "/no-length.bin", [](const auto&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 64000) {
                sink.done();
                return true;
            }
            const std::string part(16000, 'm');
            return sink.write(part.data(), part.size());
        });
    });
    http.handle("GET", "/html.bin", [](const auto&, httplib::Response& res) {
        res.set_content("<html><body>Please sign in</body></html>", "text/html; charset=utf-8");
    });
    http.handle("GET", "/sniffed.bin", [](const auto&, httplib::Response& res) {
        res.set_content("\n  <!DOCTYPE html><html>Not found</html>", "application/octet-stream");
    });
    const struct {
        const char* path;
        qint64 cap;
        const char* error;
    } cases[] = {
        {"/no-length.bin", 0, "The server did not say how large the download is."},
        {"/html.bin", 0, "The server sent a web page, not a model."},
        {"/sniffed.bin", 0, "The server sent a web page, not a model."},
        {"/model.bin", 100000, "The download is larger than the model can be."},
    };
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    for (const auto& c : cases) {
        const DownloadOutcome outcome = await(downloadToFile(network, QUrl(http.url(QString::fromLatin1(c.path))),
                                                             target, {}, {}, DownloadChecks{std::nullopt, c.cap, {}}));
        EXPECT_FALSE(outcome.ok) << c.path;
        EXPECT_EQ(outcome.error, QString::fromLatin1(c.error)) << c.path;
        EXPECT_TRUE(leftovers().isEmpty()) << c.path << ": " << leftovers().join(u',').toStdString();
    }
    EXPECT_EQ(downloadCapForShownSize(QStringLiteral("142 MB")), qint64(142e6 * 1.25) + (16 << 20));
    EXPECT_EQ(downloadCapForShownSize(QStringLiteral("1.5 GB")), qint64(1.5e9 * 1.25) + (16 << 20));
    EXPECT_EQ(downloadCapForShownSize(QStringLiteral("large")), 0);
}

TEST_F(Downloads, AModelThatFailsItsCheckIsNeverPutInPlace) {
    QFile source(testModel("ggml-test-tiny.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    http.handle("GET", "/tiny.bin", [good](const auto&, httplib::Response& res) {
        res.set_content(good.toStdString(), "application/octet-stream");
    });
    // A 16-byte "model": once kept as the default model, it aborted every start.
    http.handle("GET", "/stub.bin", [good](const auto&, httplib::Response& res) {
        res.set_content(good.left(16).toStdString(), "application/octet-stream");
    });
    const QString target = QDir(dir).filePath(QStringLiteral("ggml-large-v3-turbo.bin"));
    const DownloadChecks whisper{ModelFileKind::whisper, 0, {}};
    DownloadOutcome outcome = await(downloadToFile(network, QUrl(http.url("/stub.bin")), target, {}, {}, whisper));
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("The downloaded file is not a usable model: ")))
        << outcome.error.toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
    outcome = await(downloadToFile(network, QUrl(http.url("/tiny.bin")), target, {}, {}, whisper));
    EXPECT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("ggml-large-v3-turbo.bin")});
    EXPECT_TRUE(ModelFileVerifier::isVerified(target));  // the check went with the file
}

// The pinned SHA-256 is taken while the body streams: a body that differs by one byte
// is refused and leaves nothing behind, not even over a file already in place.
TEST_F(Downloads, ABodyThatIsNotThePinnedFileIsRefused) {
    const QByteArray pin =
        QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();
    std::string altered = body;
    altered[altered.size() / 2] ^= 1;
    http.handle("GET", "/altered.bin", [altered](const auto&, httplib::Response& res) {
        res.set_content(altered, "application/octet-stream");
    });
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    const struct {
        const char* path;
        QByteArray pin;
        bool kept;
    } cases[] = {
        {"/altered.bin", pin, false},
        {"/model.bin", QByteArray(64, '0'), false},
        {"/model.bin", pin, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        writeFile(QStringLiteral("dl/model.bin"), "old");
        const DownloadOutcome outcome = await(downloadToFile(network, QUrl(http.url(QString::fromLatin1(c.path))),
                                                             target, {}, {}, DownloadChecks{std::nullopt, 0, c.pin}));
        EXPECT_EQ(outcome.ok, c.kept) << outcome.error.toStdString();
        EXPECT_EQ(leftovers(), QStringList{QStringLiteral("model.bin")}) << "no partial file is left";
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        if (c.kept) {
            EXPECT_EQ(f.readAll().toStdString(), body);
        } else {
            EXPECT_TRUE(outcome.error.startsWith(QStringLiteral("The downloaded file's checksum does not match")))
                << outcome.error.toStdString();
            EXPECT_EQ(f.readAll(), QByteArray("old")) << "the file in place is untouched";
        }
    }
}

TEST_F(Downloads, CancelAbortsTheTransfer) {
    CancellationToken token;
    QTimer::singleShot(400, [token] { token.cancel(); });
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    const DownloadOutcome outcome = await(downloadToFile(network, QUrl(http.url("/model.bin")), target, {}, token));
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Downloads, AServerThatGoesSilentIsGivenUpOn) {
    RawHttpServer stalling;
    stalling.handle("GET", "/model.bin", [](const RawRequest&, RawResponse& res) {
        res.contentType = "application/octet-stream";
        res.body = QByteArray(1000, 'm');
        res.trickleMs = 1500;  // the headers, then silence
    });
    DownloadChecks checks;
    checks.stallTimeoutMs = 300;
    const QString target = QDir(dir).filePath(QStringLiteral("model.bin"));
    const DownloadOutcome outcome =
        await(downloadToFile(network, QUrl(stalling.baseUrl() + QStringLiteral("/model.bin")), target, {}, {}, checks));
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.error, QStringLiteral("The download stalled: the server sent nothing for 0.3 s."));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(Downloads, ControllerDownloadAddsTheModelAndClearsItsProgress) {
    QFile source(testModel("ggml-test-tiny.bin"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    serveSlowly(http, "/good.bin", source.readAll().toStdString());
    UserDefaults::standard().set(QStringLiteral("WhisperModelBaseURL"), http.url(QStringLiteral("/")).toString());
    LocalModelLibrary library(UserDefaults::standard(), testModelSources());
    QList<double> seen;
    QObject::connect(&library, &LocalModelLibrary::downloadProgressChanged, [&] {
        if (library.downloadProgress().contains(QStringLiteral("good_main")))
            seen << library.downloadProgress().value(QStringLiteral("good_main"));
    });
    LocalModel model;
    model.name = QStringLiteral("good");
    await(library.downloadModel(model));
    EXPECT_TRUE(library.downloadProgress().isEmpty());
    ASSERT_EQ(library.availableModels().size(), 1);
    EXPECT_EQ(library.availableModels()[0].name, QStringLiteral("good"));
    EXPECT_TRUE(QFileInfo(library.availableModels()[0].url).isFile());
    EXPECT_FALSE(seen.isEmpty());

    LocalModel missing;
    missing.name = QStringLiteral("missing");
    await(library.downloadModel(missing));
    EXPECT_TRUE(library.downloadProgress().isEmpty());
    EXPECT_EQ(library.availableModels().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(library.modelsDirectory()).filePath(QStringLiteral("missing.bin"))));
}

// A library or a detector's model built without a fetcher (a program that only loads
// and transcribes) asks nobody: each download fails with its reason and leaves nothing.
TEST_F(Downloads, WithoutAFetcherNothingIsDownloaded) {
    int requests = 0;
    http.handle("GET", "/good.bin", [&](const auto&, auto& res) {
        ++requests;
        res.set_content("not reached", "application/octet-stream");
    });
    UserDefaults::standard().set(QStringLiteral("WhisperModelBaseURL"), http.url(QStringLiteral("/")).toString());
    UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"),
                                 http.url(QStringLiteral("/good.bin")).toString());
    LocalModelLibrary library(nullptr, UserDefaults::standard(), testModelSources());
    LocalModel model;
    model.name = QStringLiteral("good");
    const DownloadOutcome outcome = await(library.downloadModel(model));
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_FALSE(outcome.error.isEmpty());
    EXPECT_TRUE(library.downloadProgress().isEmpty());
    EXPECT_TRUE(library.availableModels().isEmpty());

    VADModelManager& vad = library.vad();
    vad.setResourceDirectories({});
    vad.setModelsDirectory(QDir::homePath() + QStringLiteral("/no-detector"));
    QSignalSpy done(&vad, &VADModelManager::downloadFinished);
    EXPECT_EQ(vad.getModelPath(), std::nullopt);
    ASSERT_EQ(done.count(), 1);
    EXPECT_FALSE(done.takeFirst().at(0).toBool());
    EXPECT_EQ(vad.state(), VADModelManager::State::failed);
    EXPECT_FALSE(vad.lastError().isEmpty());
    EXPECT_EQ(requests, 0);
}
