// Dispatch, Groq's retries, Soniox's job and polling, the settings that shape the
// bodies, custom endpoints and keys kept out of what is shown and logged.
#include "cloud/cloud_transcription_service.h"
#include "cloud/groq_transcription_service.h"
#include "cloud/openai_compatible_transcription_service.h"
#include "cloud/provider_clients.h"
#include "cloud_fixture.h"
#include "platform/log/log.h"
#include "support/test_services.h"
#include "support/waits.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <atomic>

using namespace quillsong;
using namespace quillsong::test;
using Case = CloudTranscriptionError::Case;

namespace {

TranscriptionModel model(ModelProvider provider, const char* name = "m-1") {
    CloudModel m;
    m.name = QString::fromLatin1(name);
    m.provider = provider;
    return m;
}

RawHttpServer::Handler json(QByteArray body, int status = 200) {
    return [body, status](const RawRequest&, RawResponse& res) {
        res.status = status;
        res.body = body;
    };
}

using CloudBehaviour = CloudTest;

TEST_F(CloudBehaviour, ProvidersWithoutCloudClientSendNothing) {
    CloudTranscriptionService service(testCloudServices());
    CloudModel customKind;
    customKind.provider = ModelProvider::custom;
    LocalModel local;
    ParakeetModel parakeet;
    NativeAppleModel apple;
    for (const TranscriptionModel& m : {TranscriptionModel(local), TranscriptionModel(parakeet),
                                        TranscriptionModel(apple), TranscriptionModel(customKind)}) {
        const Outcome out = run([&] { return service.transcribe(audioPath, m); });
        EXPECT_TRUE(out.isCloudError(Case::unsupportedProvider)) << out;
        EXPECT_EQ(out.description, "The model provider is not supported by this service.");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudBehaviour, OneClientPerProviderCreatedOnFirstUse) {
    server.handle("POST", "/v1/audio/transcriptions", json(R"({"text":"a"})"));
    CloudTranscriptionService service(testCloudServices());
    EXPECT_FALSE(service.hasClient(ModelProvider::openAI));
    auto* first = &service.openAIService();
    EXPECT_EQ(run([&] { return service.transcribe(audioPath, model(ModelProvider::openAI)); }).text, "a");
    EXPECT_EQ(&service.openAIService(), first);
    for (ModelProvider p : {ModelProvider::groq, ModelProvider::deepgram, ModelProvider::soniox, ModelProvider::custom})
        EXPECT_FALSE(service.hasClient(p));
    EXPECT_EQ(service.groqService().maxRetries(), 2);
    EXPECT_EQ(service.groqService().initialRetryDelayMs(), 1000);
    EXPECT_EQ(service.groqService().baseTimeoutSeconds(), 120);
}

TEST_F(CloudBehaviour, GroqRetriesAfterOneThenTwoSeconds) {
    QElapsedTimer clock;
    std::vector<qint64> at;
    server.handle("POST", "/openai/v1/audio/transcriptions", [&](const RawRequest&, RawResponse& res) {
        at.push_back(clock.elapsed());
        if (at.size() < 3) {
            res.status = 503;
            res.body = "busy";
        } else {
            res.body = R"({"text":"third time"})";
        }
    });
    clock.start();
    GroqTranscriptionService groq(testCloudServices());  // the real schedule: 1 s, then 2 s
    EXPECT_EQ(run([&] { return groq.transcribe(audioPath, model(ModelProvider::groq)); }).text, "third time");
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - at[0], 950);
    EXPECT_GE(at[2] - at[1], 1950);
}

TEST_F(CloudBehaviour, GroqWaitEndsOnCancellation) {
    server.handle("POST", "/openai/v1/audio/transcriptions", json("busy", 500));
    GroqTranscriptionService groq(testCloudServices(), 120, 2, 60000);  // a wait that would last a minute
    CancellationToken token;
    // Cancelled during the wait, that is once the first attempt got its answer.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (server.count("/openai/v1/audio/transcriptions") > 0) token.cancel();
    });
    poll.start(10);
    const Outcome out = run([&] { return groq.transcribe(audioPath, model(ModelProvider::groq), token); });
    EXPECT_EQ(out.domain, TranscriptionError::cancelled().domain()) << out;
    EXPECT_EQ(server.count("/openai/v1/audio/transcriptions"), 1u);
}

TEST_F(CloudBehaviour, MissingKeyIsReportedBeforeTheFileIsRead) {
    for (const auto& [variable, key] : providerKeys()) qunsetenv(variable);
    CloudTranscriptionService service(testCloudServices());
    for (ModelProvider p :
         {ModelProvider::openAI, ModelProvider::groq, ModelProvider::deepgram, ModelProvider::elevenLabs,
          ModelProvider::gemini, ModelProvider::mistral, ModelProvider::soniox}) {
        const Outcome out = run([&] { return service.transcribe(QStringLiteral("/nonexistent.wav"), model(p)); });
        EXPECT_TRUE(out.isCloudError(Case::missingAPIKey)) << toText(p).toStdString() << ": " << out;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CloudBehaviour, UnreadableAudioSendsNothing) {
    CloudTranscriptionService service(testCloudServices());
    for (ModelProvider p : {ModelProvider::openAI, ModelProvider::deepgram, ModelProvider::gemini,
                            ModelProvider::mistral, ModelProvider::soniox}) {
        const Outcome out = run([&] { return service.transcribe(QStringLiteral("/nonexistent.wav"), model(p)); });
        EXPECT_TRUE(out.isCloudError(Case::audioFileNotFound)) << toText(p).toStdString() << ": " << out;
    }
    const Outcome eleven =
        run([&] { return service.transcribe("/nonexistent.wav", model(ModelProvider::elevenLabs)); });
    EXPECT_EQ(eleven.domain, "AudioFile") << eleven;  // the file layer's own error
    EXPECT_TRUE(server.requests().empty());
}

// Language and prompt settings decide which parts go out.
TEST_F(CloudBehaviour, AutomaticLanguageAndNoPromptSendNoSuchParts) {
    server.handle("POST", ".*",
                  json(R"({"text":"ok","results":{"channels":[{"alternatives":[{"transcript":"ok"}]}]}})"));
    CloudTranscriptionService service(testCloudServices());
    defaults().removeObject(QStringLiteral("TranscriptionPrompt"));
    for (const QVariant& language : {QVariant(), QVariant(QStringLiteral("auto")), QVariant(QString())}) {
        defaults().set(QStringLiteral("SelectedLanguage"), language);
        server.handle("POST", ".*",
                      json(R"({"text":"ok","results":{"channels":[{"alternatives":[{"transcript":"ok"}]}]}})"));
        const size_t before = server.requests().size();
        for (ModelProvider p : {ModelProvider::openAI, ModelProvider::elevenLabs, ModelProvider::deepgram})
            EXPECT_EQ(run([&] { return service.transcribe(audioPath, model(p)); }).text, "ok");
        const auto rs = server.requests();
        ASSERT_EQ(rs.size(), before + 3);
        EXPECT_EQ(rs[before].body, filePart() + field("model", "m-1") + field("response_format", "json") +
                                       field("temperature", "0") + closing());
        EXPECT_EQ(rs[before + 1].body, filePart() + field("model_id", "m-1") + field("temperature", "0.0") +
                                           field("tag_audio_events", "false") + closing());
        EXPECT_EQ(rs[before + 2].target, "/v1/listen?model=m-1&smart_format=true&punctuate=true&paragraphs=true");
    }
}

TEST_F(CloudBehaviour, FileNameCannotBreakTheMultipartHeader) {
    const QString odd = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("a\"b\r\nX-Injected: 1.wav"));
    ASSERT_TRUE(QFile::copy(audioPath, odd));
    server.handle("POST", "/v1/audio/transcriptions", json(R"({"text":"ok"})"));
    CloudTranscriptionService service(testCloudServices());
    ASSERT_EQ(run([&] { return service.transcribe(odd, model(ModelProvider::mistral)); }).text, "ok");
    EXPECT_EQ(server.requests().at(0).body,
              field("model", "m-1") + filePart("a%22b%0D%0AX-Injected: 1.wav") + closing());
}

TEST_F(CloudBehaviour, CustomEndpointWithoutKeyAndWithBadURL) {
    server.handle("POST", "/v1/transcribe", json(R"({"text":"ok","language":"en","duration":2.5})"));
    OpenAICompatibleTranscriptionService client(testCloudServices());
    CustomCloudModel m;  // a fresh id: no key stored for it
    m.modelName = QStringLiteral("local-whisper");
    m.apiEndpoint = server.baseUrl() + QStringLiteral("/v1/transcribe");
    EXPECT_EQ(run([&] { return client.transcribe(audioPath, m); }).text, "ok");
    EXPECT_FALSE(server.requests().at(0).hasHeader("Authorization"));

    for (const char* endpoint : {"not a url", "file:///etc/passwd", "ftp://example.com/x", ""}) {
        m.apiEndpoint = QString::fromLatin1(endpoint);
        const Outcome out = run([&] { return client.transcribe(audioPath, m); });
        EXPECT_TRUE(out.domain == OpenAICompatibleTranscriptionService::errorDomain && out.code == -1) << out;
        EXPECT_EQ(out.description, "Invalid API endpoint URL");
    }
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(DeepgramRequest, MultilingualIsNova3WithLanguageMulti) {
    for (const std::optional<QString>& language :
         {std::optional<QString>(QStringLiteral("de")), std::optional<QString>()})
        EXPECT_EQ(DeepgramTranscriptionService::requestURL(QStringLiteral("https://api.deepgram.com"),
                                                           QStringLiteral("nova-3-multilingual"), language)
                      .toString(QUrl::FullyEncoded),
                  QStringLiteral("https://api.deepgram.com/v1/listen?model=nova-3&smart_format=true&punctuate=true&"
                                 "paragraphs=true&language=multi"));
}

TEST_F(CloudBehaviour, EchoedKeyIsMaskedInErrorAndLog) {
    LogSink::install();
    server.handle("POST", "/v1/audio/transcriptions", json("invalid key sk-openai-test for project", 401));
    CloudTranscriptionService service(testCloudServices());
    const Outcome out = run([&] { return service.transcribe(audioPath, model(ModelProvider::openAI)); });
    ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
    EXPECT_FALSE(out.description.contains("sk-openai-test")) << out;
    EXPECT_TRUE(out.description.contains("invalid key")) << out;
    bool logged = false;
    for (const LogEntry& entry : LogSink::readRecentRuns(1)) {
        EXPECT_FALSE(entry.message.contains("sk-openai-test")) << entry.message.toStdString();
        logged |= entry.message.contains("OpenAI API request failed with status 401");
    }
    EXPECT_TRUE(logged);
}

// Soniox ---------------------------------------------------------------------------

class SonioxJob : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        server.handle("POST", "/v1/files", json(R"({"id":"f-1"})"));
        server.handle("POST", "/v1/transcriptions", json(R"({"id":"j-1"})"));
        server.handle("GET", "/v1/transcriptions/j-1/transcript", json(R"({"text":" done "})"));
    }
    Outcome transcribe(SonioxTranscriptionService& client) {
        return run([&] { return client.transcribe(audioPath, model(ModelProvider::soniox, "stt-async-v4")); });
    }
};

TEST_F(SonioxJob, PollsUntilCompletedInAnyCaseWithVocabularyAndNoLanguage) {
    defaults().set(QStringLiteral("SelectedLanguage"), QStringLiteral("auto"));
    std::atomic<int> polls{0};
    server.handle("GET", "/v1/transcriptions/j-1", [&](const RawRequest&, RawResponse& res) {
        static const char* states[] = {R"({"status":"queued"})", R"({"oops":1})", R"({"status":"Completed"})"};
        res.body = states[std::min(polls++, 2)];
    });
    SonioxTranscriptionService client(
        testCloudServices(),
        [] {
            return QStringList{" Qt ", "quillsong", "qt", "   ", "Quillsong"};
        },
        50);
    EXPECT_EQ(transcribe(client).text, " done ");
    EXPECT_EQ(polls.load(), 3);
    const QJsonObject job = QJsonDocument::fromJson(server.requests().at(1).body).object();
    EXPECT_EQ(job.value("context").toObject().value("terms").toArray().size(), 2);
    EXPECT_FALSE(job.contains("language_hints"));
    EXPECT_FALSE(job.contains("language_hints_strict"));
    EXPECT_TRUE(job.value("enable_language_identification").toBool());
    EXPECT_EQ(SonioxTranscriptionService::vocabularyTerms({"Zebra", "qt", " Qt ", "", "  \n"}),
              (QStringList{"Qt", "Zebra"}));
}

TEST_F(SonioxJob, FailedJobEndsAtOnceWithTheServersReason) {
    server.handle("GET", "/v1/transcriptions/j-1",
                  json(R"({"status":"error","error_message":"Audio is not decodable"})"));
    SonioxTranscriptionService client(testCloudServices(), {}, 50);
    const Outcome out = transcribe(client);
    ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
    EXPECT_EQ(out.message, "Audio is not decodable");
    // Polled once. The job's deletion runs on by itself and may already have arrived.
    EXPECT_EQ(server.count("/v1/transcriptions/j-1", "GET"), 1u);
    EXPECT_EQ(server.count("/v1/transcriptions/j-1/transcript"), 0u);
}

TEST_F(SonioxJob, JobThatNeverCompletesTimesOutAnd500EndsTheWait) {
    server.handle("GET", "/v1/transcriptions/j-1", json(R"({"status":"processing"})"));
    SonioxTranscriptionService client(testCloudServices(), {}, 20, 200);
    const Outcome out = transcribe(client);
    EXPECT_EQ(out.description, "The API request failed with status code 504: Transcription timed out") << out;

    server.handle("GET", "/v1/transcriptions/j-1", json("down", 500));
    const Outcome failed = transcribe(client);
    EXPECT_EQ(failed.statusCode, 500) << failed;
}

// Nothing the user said stays on the service: after every call that uploaded the
// file, the job (when one was made) and then the file are deleted.
TEST_F(SonioxJob, TheJobAndTheUploadAreDeletedWhateverTheOutcome) {
    LogSink::install();
    const auto deletes = [this] {
        QList<QByteArray> targets;
        for (const RawRequest& r : server.requests())
            if (r.method == "DELETE") targets.append(r.target);
        return targets;
    };
    const QString failedDelete = QStringLiteral("Could not delete transcriptions/j-1 from Soniox: HTTP status 500");
    struct Row {
        const char* name;
        std::function<void()> setUp;
        bool succeeds;
        QList<QByteArray> deleted;
    } rows[] = {
        {"success",
         [&] { server.handle("GET", "/v1/transcriptions/j-1", json(R"({"status":"completed"})")); },
         true,
         {"/v1/transcriptions/j-1", "/v1/files/f-1"}},
        {"failed job",
         [&] { server.handle("GET", "/v1/transcriptions/j-1", json(R"({"status":"error"})")); },
         false,
         {"/v1/transcriptions/j-1", "/v1/files/f-1"}},
        {"no job", [&] { server.handle("POST", "/v1/transcriptions", json("full", 500)); }, false, {"/v1/files/f-1"}},
        {"no upload", [&] { server.handle("POST", "/v1/files", json("full", 500)); }, false, {}},
        // The job cannot be deleted: logged; the file still goes.
        {"delete refused",
         [&] {
             server.handle("POST", "/v1/files", json(R"({"id":"f-1"})"));
             server.handle("POST", "/v1/transcriptions", json(R"({"id":"j-1"})"));
             server.handle("GET", "/v1/transcriptions/j-1", json(R"({"status":"completed"})"));
             server.handle("DELETE", "/v1/transcriptions/j-1", json("snx-test-key is not allowed", 500));
         },
         true,
         {"/v1/transcriptions/j-1", "/v1/files/f-1"}},
    };
    server.handle("DELETE", "/v1/transcriptions/j-1", json("", 204));
    server.handle("DELETE", "/v1/files/f-1", json("", 204));
    SonioxTranscriptionService client(testCloudServices(), {}, 20);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.setUp();
        const qsizetype before = deletes().size();
        const Outcome out = transcribe(client);
        EXPECT_EQ(out.text.has_value(), row.succeeds) << out;
        const qsizetype wanted = before + row.deleted.size();
        ASSERT_TRUE(QTest::qWaitFor([&] { return deletes().size() >= wanted; }, kEventWaitMs));
        EXPECT_EQ(deletes().mid(before), row.deleted);
        for (const RawRequest& r : server.requests()) {
            if (r.method == "DELETE") {
                EXPECT_EQ(r.header("Authorization"), "Bearer snx-test-key");
            }
        }
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const LogEntry& entry : LogSink::readRecentRuns(1))
                if (entry.message.contains(failedDelete)) return true;
            return false;
        },
        kEventWaitMs));
    for (const LogEntry& entry : LogSink::readRecentRuns(1))
        EXPECT_FALSE(entry.message.contains("snx-test-key")) << entry.message.toStdString();
}

TEST_F(SonioxJob, TranscriptAnswers) {
    server.handle("GET", "/v1/transcriptions/j-1", json(R"({"status":"completed"})"));
    struct Row {
        QByteArray contentType, body;
        std::optional<QString> text;
    };
    const Row rows[] = {
        {"text/plain", "plain words\n", QStringLiteral("plain words\n")},
        {"text/html", "<html><body>Bad gateway</body></html>", std::nullopt},
        {"text/plain", "<!DOCTYPE html><p>x</p>", std::nullopt},
        {"application/json", R"({"tokens":[{"text":"a"}]})", std::nullopt},
        {"application/json", R"({"text":" \n "})", std::nullopt},
        {"text/plain", "", std::nullopt},
    };
    SonioxTranscriptionService client(testCloudServices(), {}, 20);
    for (const Row& row : rows) {
        server.handle("GET", "/v1/transcriptions/j-1/transcript", [row](const RawRequest&, RawResponse& res) {
            res.contentType = row.contentType;
            res.body = row.body;
        });
        const Outcome out = transcribe(client);
        if (row.text) EXPECT_EQ(out.text, row.text) << out;
        else EXPECT_TRUE(out.isCloudError(Case::noTranscriptionReturned)) << row.body.toStdString() << ": " << out;
    }
}

}  // namespace
