// Local models against a loopback model hub: catalogue, detection of models on disk,
// downloads with their failures and cancellation, loads of unusable files, deletion and
// the remembered model. No real model is loaded here.
#include "ai_fixture.h"
#include "transcription/transcription_service.h"
#include "enhancement/llama_local_model_service.h"
#include "model/settings/settings_keys.h"
#include "tiny_gguf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

using namespace quillsong;
using namespace quillsong::test;
using namespace quillsong::test::ai;
using Kind = LocalModelState::Kind;

namespace {

const QString kQwen4 = QStringLiteral("qwen3-4b-4bit");
const QString kHubPath = QStringLiteral("/unsloth/Qwen3-4B-GGUF/resolve/main/Qwen3-4B-Q4_K_M.gguf");
const QString kActiveKey = settings::localAIActiveModelID;

class LocalModelTest : public ::testing::Test {
protected:
    void SetUp() override { defaults.set(settings::localModelHubBaseURL, hub.baseUrl()); }
    std::unique_ptr<LlamaLocalModelService> makeService() {
        return std::make_unique<LlamaLocalModelService>(defaults, root.path());
    }
    QString modelFile(LlamaLocalModelService& service, const QString& id) {
        for (const LlamaModelDefinition& model : LlamaLocalModelService::allModels())
            if (model.id == id) return service.modelDirectory(model) + QLatin1Char('/') + model.fileName;
        return {};
    }
    void putFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QString failureOf(LlamaLocalModelService& service) {
        try {
            test::await(service.enhanceWithLocalModel(QStringLiteral("sys"), QStringLiteral("user")));
        } catch (const LlamaLocalModelError& error) {
            return error.localizedDescription();
        }
        return QStringLiteral("(no failure)");
    }

    UserDefaults& defaults = UserDefaults::standard();
    QTemporaryDir root;
    LoopbackHttpServer hub;
};

}  // namespace

TEST_F(LocalModelTest, CatalogueAndModelsFoundOnDisk) {
    QStringList ids;
    for (const LlamaModelDefinition& model : LlamaLocalModelService::allModels()) ids.append(model.id);
    EXPECT_EQ(ids, QStringList({"qwen3-1.7b-4bit", "qwen3-4b-4bit", "qwen3-8b-4bit", "llama3.2-3b-4bit",
                                "phi4-mini-4bit", "gemma3n-e2b-4bit", "gemma3n-e4b-4bit"}));
    EXPECT_EQ(LlamaLocalModelService::allModels()[4].displayName, "Phi-4 Mini Q4");

    // A folder alone counts, even with nothing usable in it.
    QDir().mkpath(root.filePath(QStringLiteral("unsloth/Qwen3-4B-GGUF")));
    defaults.set(kActiveKey, kQwen4);
    const auto service = makeService();
    EXPECT_EQ(service->modelStates().size(), 1);
    EXPECT_EQ(service->state(kQwen4), LocalModelState::downloaded());
    EXPECT_EQ(service->state(QStringLiteral("qwen3-8b-4bit")), LocalModelState::notDownloaded());
    EXPECT_EQ(service->activeModelID(), kQwen4);
    EXPECT_FALSE(service->hasModelContainer());
}

TEST_F(LocalModelTest, GenerationWithoutALoadedModel) {
    {
        const auto service = makeService();
        EXPECT_EQ(failureOf(*service), "Local model is not loaded. Please download and load a model first.");
    }
    // Remembered, but its files are gone: nothing is restored, the id stays.
    defaults.set(kActiveKey, kQwen4);
    const auto service = makeService();
    test::await(service->restoreActiveModel());
    EXPECT_EQ(service->state(kQwen4), LocalModelState::notDownloaded());
    EXPECT_EQ(defaults.stringValue(kActiveKey), kQwen4);
    EXPECT_EQ(failureOf(*service), "Local model is loading into memory.\nPlease try again in a moment.");
}

namespace {
// The bytes of the generated tiny GGUF model: a download must load to be kept.
QByteArray tinyModelBytes() {
    const QString path = QDir::home().filePath(QStringLiteral("tiny-download.gguf"));
    if (!test::ai::writeTinyLlamaModel(path)) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST_F(LocalModelTest, DownloadFromTheHub) {
    const QByteArray model = tinyModelBytes();
    ASSERT_FALSE(model.isEmpty());
    hub.handle("GET", kHubPath, answer(200, model.toStdString(), "application/octet-stream"));
    const auto service = makeService();
    QList<LocalModelState> seen;
    QObject::connect(service.get(), &LlamaLocalModelService::changed, [&] { seen.append(service->state(kQwen4)); });

    service->downloadModel(kQwen4);
    service->downloadModel(kQwen4);  // already downloading: ignored
    service->downloadModel(QStringLiteral("no-such-model"));
    EXPECT_EQ(service->state(kQwen4), LocalModelState::downloading(0));
    spinUntil([&] { return !service->isDownloadRunning(kQwen4); });
    EXPECT_EQ(service->state(kQwen4), LocalModelState::downloaded());
    EXPECT_EQ(hub.requestCount(), 1u);
    QFile file(modelFile(*service, kQwen4));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), model);
    EXPECT_FALSE(QFile::exists(file.fileName() + QStringLiteral(".part")));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), LocalModelState::downloading(0));
    EXPECT_EQ(seen.last(), LocalModelState::downloaded());

    service->downloadModel(kQwen4);  // on disk: ignored
    EXPECT_EQ(hub.requestCount(), 1u);
}

TEST_F(LocalModelTest, FailedDownloadsCanBeRetried) {
    const auto service = makeService();
    struct Row {
        int status;
        std::string body;
        const char* message;
    };
    const Row rows[] = {
        {404, "Entry not found", "The model hub answered with HTTP status 404."},
        {200, "<html>not a model</html>",
         "The downloaded file is not a usable GGUF model: it does not start like a gguf model."},
        {200, "GGUF....", "The downloaded file is not a usable GGUF model: "},  // then why
    };
    for (const Row& row : rows) {
        hub.handle("GET", kHubPath, answer(row.status, row.body, "text/plain"));
        service->downloadModel(kQwen4);  // after an error a new download starts
        spinUntil([&] { return !service->isDownloadRunning(kQwen4); });
        EXPECT_EQ(service->state(kQwen4).kind(), Kind::error);
        EXPECT_TRUE(service->state(kQwen4).message().startsWith(QString::fromLatin1(row.message)))
            << service->state(kQwen4).message().toStdString();
        EXPECT_FALSE(QFile::exists(modelFile(*service, kQwen4)));
    }
    EXPECT_EQ(hub.requestCount(), 3u);

    hub.handle("GET", kHubPath, answer(200, tinyModelBytes().toStdString(), "application/octet-stream"));
    service->downloadModel(kQwen4);
    spinUntil([&] { return !service->isDownloadRunning(kQwen4); });
    EXPECT_EQ(service->state(kQwen4), LocalModelState::downloaded());
}

TEST_F(LocalModelTest, CancelledDownload) {
    hub.handle("GET", kHubPath, [](const HttpRequestRecord&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        res.set_content("GGUF", "application/octet-stream");
    });
    const auto service = makeService();
    service->downloadModel(kQwen4);
    spinUntil([&] { return hub.requestCount() == 1; });
    const QString directory = QFileInfo(modelFile(*service, kQwen4)).path();
    EXPECT_TRUE(QFileInfo::exists(directory));
    service->cancelDownload(kQwen4);
    EXPECT_FALSE(service->isDownloadRunning(kQwen4));
    EXPECT_EQ(service->state(kQwen4), LocalModelState::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(directory));
    spinUntil([] { return false; }, 1200);  // the aborted transfer winds down
    EXPECT_EQ(service->state(kQwen4), LocalModelState::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(directory));
}

TEST_F(LocalModelTest, UnusableFilesFailToLoadAndDeletionForgetsTheActiveModel) {
    defaults.set(kActiveKey, kQwen4);
    putFile(root.filePath(QStringLiteral("unsloth/Qwen3-4B-GGUF/Qwen3-4B-Q4_K_M.gguf")), "GGUF but nothing else");
    putFile(root.filePath(QStringLiteral("unsloth/Qwen3-8B-GGUF/notes.txt")), "partial");
    const auto service = makeService();

    // Cancelling the active model's id leaves its files alone.
    service->cancelDownload(kQwen4);
    EXPECT_TRUE(QFile::exists(modelFile(*service, kQwen4)));

    test::await(service->loadModel(kQwen4));
    EXPECT_EQ(service->state(kQwen4).kind(), Kind::error);
    EXPECT_TRUE(service->state(kQwen4).message().startsWith(QStringLiteral("The model file is not usable: ")))
        << service->state(kQwen4).message().toStdString();
    test::await(service->loadModel(QStringLiteral("qwen3-8b-4bit")));  // folder without the model file
    EXPECT_EQ(service->state(QStringLiteral("qwen3-8b-4bit")), LocalModelState::error("The model file is missing."));
    EXPECT_EQ(service->state(kQwen4), LocalModelState::downloaded());  // the previous active one is let go
    EXPECT_EQ(service->activeModelID(), kQwen4);
    EXPECT_EQ(defaults.stringValue(kActiveKey), kQwen4);
    EXPECT_FALSE(service->hasModelContainer());

    service->deleteModel(kQwen4);
    EXPECT_FALSE(service->activeModelID().has_value());
    EXPECT_FALSE(defaults.hasStoredValue(kActiveKey));
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("unsloth/Qwen3-4B-GGUF"))));
    EXPECT_EQ(service->state(kQwen4), LocalModelState::notDownloaded());
    EXPECT_EQ(failureOf(*service), "Local model is not loaded. Please download and load a model first.");
}

TEST_F(LocalModelTest, LoadsAndRunsAModel) {
    const auto service = makeService();
    const QString qwen8 = QStringLiteral("qwen3-8b-4bit");
    QDir().mkpath(QFileInfo(modelFile(*service, kQwen4)).path());
    QDir().mkpath(QFileInfo(modelFile(*service, qwen8)).path());
    ASSERT_TRUE(writeTinyLlamaModel(modelFile(*service, kQwen4)));
    ASSERT_TRUE(writeTinyLlamaModel(modelFile(*service, qwen8), 11));

    test::await(service->loadModel(kQwen4));
    ASSERT_EQ(service->state(kQwen4), LocalModelState::loaded()) << service->state(kQwen4).message().toStdString();
    EXPECT_TRUE(service->hasModelContainer());
    EXPECT_EQ(defaults.stringValue(kActiveKey), kQwen4);

    // Two requests at once share the model one after the other; answers come trimmed.
    auto first = service->enhanceWithLocalModel(QStringLiteral("Rewrite."), QStringLiteral("hello world"));
    auto second = service->enhanceWithLocalModel(QStringLiteral("Rewrite."), QString());  // empty is still sent
    for (QString answer : {test::await(std::move(first)), test::await(std::move(second))})
        EXPECT_EQ(answer, answer.trimmed());

    // A cancelled request ends with the cancellation.
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(test::await(service->enhanceWithLocalModel(QStringLiteral("s"), QStringLiteral("u"), token)),
                 TranscriptionError);

    // Using another model lets the first one go.
    test::await(service->loadModel(qwen8));
    EXPECT_EQ(service->state(kQwen4), LocalModelState::downloaded());
    EXPECT_EQ(service->state(qwen8), LocalModelState::loaded());
    EXPECT_EQ(defaults.stringValue(kActiveKey), qwen8);

    // The next launch restores it.
    const auto relaunched = makeService();
    test::await(relaunched->restoreActiveModel());
    EXPECT_EQ(relaunched->state(qwen8), LocalModelState::loaded());
    test::await(relaunched->restoreActiveModel());  // loaded already: nothing more
    EXPECT_EQ(relaunched->state(qwen8), LocalModelState::loaded());
}
