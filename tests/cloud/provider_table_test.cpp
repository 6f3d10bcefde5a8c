// Every provider against a loopback peer speaking its wire format: the request bytes
// the format fixes, then each kind of answer the provider can give.
#include "cloud/cloud_transcription_service.h"
#include "cloud_fixture.h"
#include "model/credentials/api_key_manager.h"
#include "support/test_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <chrono>
#include <thread>

using namespace quillsong;
using namespace quillsong::test;
using Case = CloudTranscriptionError::Case;

namespace {

const QString kText = QStringLiteral("Hello, w\u00F6rld");
const QUuid kCustomID = QUuid::fromString(QStringLiteral("{6A1F7C2E-3B4D-4E5F-8A9B-0C1D2E3F4A5B}"));

enum class Answer {
    success,
    emptyTranscript,
    missingField,
    status401,
    status429,
    status500,
    status500Binary,
    stalled,
    dropped,
    notHTTP
};

struct Provider {
    const char* label;
    std::function<TranscriptionModel(const RawHttpServer&)> model;
    QByteArray answerPath;  // the request that gets the case's answer
    std::function<QByteArray(const QString&)> successBody;
    QByteArray missingFieldBody;
    bool emptyIsError;
    QString binaryFallback;
    int attemptsWhenRetryable;  // Groq retries
    std::function<void(const std::vector<RawRequest>&, const QString& server)> checkRequests;
};

QByteArray textJson(const QString& text) {
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
}

TranscriptionModel providerModel(const char* name, ModelProvider provider) {
    CloudModel m;
    m.name = QString::fromUtf8(name);
    m.displayName = m.name;
    m.provider = provider;
    return m;
}

QByteArray openAIStyleBody(const QByteArray& model) {
    return filePart() + field("model", model) + field("language", "de") +
           field("prompt", "Quillsong, Qt \xE2\x9C\x93") + field("response_format", "json") +
           field("temperature", "0") + closing();
}

void expectOne(const std::vector<RawRequest>& requests) { ASSERT_EQ(requests.size(), 1u); }

void checkOpenAIStyle(const RawRequest& r, const QByteArray& target, const QByteArray& auth, const QByteArray& model) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary.toUtf8());
    EXPECT_EQ(r.header("Authorization"), auth);
    EXPECT_EQ(r.body, openAIStyleBody(model));
}

const std::vector<Provider>& providers() {
    static const std::vector<Provider> table = {
        {"OpenAI", [](auto&) { return providerModel("gpt-4o-transcribe", ModelProvider::openAI); },
         "/v1/audio/transcriptions", textJson, R"({"transcript":"x"})", false, "No error message", 1,
         [](const auto& rs, auto&) {
             expectOne(rs);
             checkOpenAIStyle(rs[0], "/v1/audio/transcriptions", "Bearer sk-openai-test", "gpt-4o-transcribe");
         }},
        {"Groq", [](auto&) { return providerModel("whisper-large-v3-turbo", ModelProvider::groq); },
         "/openai/v1/audio/transcriptions",
         [](const QString& t) {
             return QJsonDocument(QJsonObject{{"text", t},
                                              {"language", "de"},
                                              {"duration", 1.5},
                                              {"x_groq", QJsonObject{{"id", "req_1"}}}})
                 .toJson(QJsonDocument::Compact);
         },
         R"({"language":"de"})", false, "No error message", 3,
         [](const auto& rs, auto&) {
             expectOne(rs);
             checkOpenAIStyle(rs[0], "/openai/v1/audio/transcriptions", "Bearer gsk-groq-test",
                              "whisper-large-v3-turbo");
         }},
        {"Custom",
         [](const RawHttpServer& s) -> TranscriptionModel {
             CustomCloudModel m;
             m.id = kCustomID;
             m.name = QStringLiteral("my-local");
             m.displayName = QStringLiteral("My local server");
             m.modelName = QStringLiteral("whisper-1-local");
             m.apiEndpoint = s.baseUrl() + QStringLiteral("/my/own/path");
             return m;
         },
         "/my/own/path", textJson, R"({"segments":[]})", false, "No error message", 1,
         [](const auto& rs, auto&) {
             expectOne(rs);
             checkOpenAIStyle(rs[0], "/my/own/path", "Bearer custom-secret-key", "whisper-1-local");
         }},
        {"Deepgram", [](auto&) { return providerModel("nova-3", ModelProvider::deepgram); }, "/v1/listen",
         [](const QString& t) {
             return QJsonDocument(
                        QJsonObject{
                            {"results",
                             QJsonObject{{"channels",
                                          QJsonArray{QJsonObject{
                                              {"alternatives",
                                               QJsonArray{QJsonObject{{"transcript", t}, {"confidence", 0.9}}}}}}}}}})
                 .toJson(QJsonDocument::Compact);
         },
         R"({"results":{"channels":[{"alternatives":[{"confidence":0.5}]}]}})", true, "No error message", 1,
         [](const auto& rs, auto&) {
             expectOne(rs);
             const auto& r = rs[0];
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.target,
                       "/v1/listen?model=nova-3&smart_format=true&punctuate=true&paragraphs=true&language=de");
             EXPECT_EQ(r.header("Authorization"), "Token dg-test-key");
             EXPECT_EQ(r.header("Content-Type"), "audio/wav");
             EXPECT_EQ(r.body, audioFixture());
         }},
        {"ElevenLabs", [](auto&) { return providerModel("scribe_v1", ModelProvider::elevenLabs); },
         "/v1/speech-to-text", textJson, R"({"words":[]})", false, "No error message", 1,
         [](const auto& rs, auto&) {
             expectOne(rs);
             const auto& r = rs[0];
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.target, "/v1/speech-to-text");
             EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary.toUtf8());
             EXPECT_EQ(r.header("Accept"), "application/json");
             EXPECT_EQ(r.header("xi-api-key"), "xi-test-key");
             EXPECT_FALSE(r.hasHeader("Authorization"));
             EXPECT_EQ(r.body, filePart() + field("model_id", "scribe_v1") + field("temperature", "0.0") +
                                   field("tag_audio_events", "false") + field("language_code", "de") + closing());
         }},
        {"Gemini", [](auto&) { return providerModel("gemini-2.5-flash", ModelProvider::gemini); },
         "/v1beta/models/gemini-2.5-flash:generateContent",
         [](const QString& t) {
             return QJsonDocument(
                        QJsonObject{{"candidates",
                                     QJsonArray{QJsonObject{
                                         {"content", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", t}}}}}}}}}})
                 .toJson(QJsonDocument::Compact);
         },
         R"({"candidates":[{"content":{"parts":[{"inlineData":{}}]}}]})", true, "No error message", 1,
         [](const auto& rs, auto&) {
             expectOne(rs);
             const auto& r = rs[0];
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.target, "/v1beta/models/gemini-2.5-flash:generateContent");
             EXPECT_EQ(r.header("Content-Type"), "application/json");
             EXPECT_EQ(r.header("x-goog-api-key"), "gem-test-key");
             const QJsonObject expected{
                 {"contents",
                  QJsonArray{QJsonObject{
                      {"parts", QJsonArray{QJsonObject{{"text",
                                                        "Please transcribe this audio file. Provide only the "
                                                        "transcribed text."}},
                                           QJsonObject{{"inlineData",
                                                        QJsonObject{{"mimeType", "audio/wav"},
                                                                    {"data", QString::fromLatin1(
                                                                                 audioFixture().toBase64())}}}}}}}}}};
             EXPECT_EQ(QJsonDocument::fromJson(r.body).object(), expected);
             EXPECT_FALSE(r.body.contains('\n'));  // compact
         }},
        {"Mistral", [](auto&) { return providerModel("voxtral-mini-latest", ModelProvider::mistral); },
         "/v1/audio/transcriptions", textJson, R"({"model":"voxtral"})", false, "No response body", 1,
         [](const auto& rs, auto&) {
             expectOne(rs);
             const auto& r = rs[0];
             EXPECT_EQ(r.method, "POST");
             EXPECT_EQ(r.target, "/v1/audio/transcriptions");
             EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + kBoundary.toUtf8());
             EXPECT_EQ(r.header("x-api-key"), "mis-test-key");
             EXPECT_EQ(r.body, field("model", "voxtral-mini-latest") + filePart() + closing());
         }},
        {"Soniox", [](auto&) { return providerModel("stt-async-v4", ModelProvider::soniox); },
         "/v1/transcriptions/job-7/transcript", textJson, R"({"tokens":[]})", true, "No error message", 1,
         [](const auto& rs, auto&) {
             ASSERT_GE(rs.size(), 4u);  // the deletes that follow are checked on their own
             for (const auto& r : rs) EXPECT_EQ(r.header("Authorization"), "Bearer snx-test-key");
             EXPECT_EQ(rs[0].method, "POST");
             EXPECT_EQ(rs[0].target, "/v1/files");
             EXPECT_EQ(rs[0].header("Content-Type"), "multipart/form-data; boundary=" + kBoundary.toUtf8());
             EXPECT_EQ(rs[0].body, filePart() + closing());
             EXPECT_EQ(rs[1].method, "POST");
             EXPECT_EQ(rs[1].target, "/v1/transcriptions");
             EXPECT_EQ(rs[1].header("Content-Type"), "application/json");
             const QJsonObject job{{"file_id", "file-3"},
                                   {"model", "stt-async-v4"},
                                   {"enable_speaker_diarization", false},
                                   {"language_hints", QJsonArray{"de"}},
                                   {"language_hints_strict", true},
                                   {"enable_language_identification", true}};
             EXPECT_EQ(QJsonDocument::fromJson(rs[1].body).object(), job);
             EXPECT_EQ(rs[2].method, "GET");
             EXPECT_EQ(rs[2].target, "/v1/transcriptions/job-7");
             EXPECT_EQ(rs[3].method, "GET");
             EXPECT_EQ(rs[3].target, "/v1/transcriptions/job-7/transcript");
         }},
    };
    return table;
}

void answer(Answer kind, const Provider& p, RawResponse& res) {
    switch (kind) {
    case Answer::success: res.body = p.successBody(kText); break;
    case Answer::emptyTranscript: res.body = p.successBody(QString()); break;
    case Answer::missingField: res.body = p.missingFieldBody; break;
    case Answer::status401:
        res.status = 401;
        res.contentType = "text/plain";
        res.body = "Unauthorized";
        break;
    case Answer::status429:
        res.status = 429;
        res.contentType = "text/plain";
        break;
    case Answer::status500:
        res.status = 500;
        res.contentType = "text/plain";
        res.body =
            "\xC3\x9C"
            "berlastet \xE2\x9C\x93";
        break;
    case Answer::status500Binary:
        res.status = 500;
        res.contentType = "application/octet-stream";
        res.body = "\xFF\xFE\xC3(";
        break;
    case Answer::stalled:
        res.delayMs = kShortTimeoutMs * 3;
        res.body = p.successBody(kText);
        break;
    case Answer::dropped:
        res.drop = true;
        res.body = "{\"te";
        break;  // headers and a little, then the connection closes
    case Answer::notHTTP: res.raw = "SSH-2.0-OpenSSH_9.2p1\r\n"; break;
    }
}

class ProviderTable : public CloudTest, public ::testing::WithParamInterface<std::tuple<size_t, Answer>> {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testKeys().saveCustomModelAPIKey(QStringLiteral("custom-secret-key"), kCustomID));
    }
    void TearDown() override {
        testKeys().deleteCustomModelAPIKey(kCustomID);
        CloudTest::TearDown();
    }
};

TEST_P(ProviderTable, AnswersAndRequestBytes) {
    const auto [index, kind] = GetParam();
    const Provider& p = providers()[index];
    // The Soniox job steps that precede the transcript.
    server.handle("POST", "/v1/files",
                  [](auto&, RawResponse& res) { res.body = R"({"id":"file-3","filename":"take 1.wav"})"; });
    server.handle("POST", "/v1/transcriptions",
                  [](auto&, RawResponse& res) { res.body = R"({"id":"job-7","status":"queued"})"; });
    server.handle("GET", "/v1/transcriptions/job-7",
                  [](auto&, RawResponse& res) { res.body = R"({"id":"job-7","status":"completed"})"; });
    for (const char* method : {"GET", "POST"})
        server.handle(method, p.answerPath.toStdString(),
                      [&p, kind = kind](auto&, RawResponse& res) { answer(kind, p, res); });

    CloudTranscriptionService service(testCloudServices());
    const TranscriptionModel model = p.model(server);
    const Outcome out = run([&] { return service.transcribe(audioPath, model); });
    const bool groq = p.attemptsWhenRetryable > 1;
    const QString fallback = p.binaryFallback;
    auto answered = [&] { return server.count(p.answerPath); };

    switch (kind) {
    case Answer::success:
        EXPECT_EQ(out.text, kText) << out;
        p.checkRequests(server.requests(), server.baseUrl());
        break;
    case Answer::emptyTranscript:
        if (p.emptyIsError) EXPECT_TRUE(out.isCloudError(Case::noTranscriptionReturned)) << out;
        else EXPECT_EQ(out.text, QString()) << out;
        break;
    case Answer::missingField:
        EXPECT_TRUE(out.isCloudError(Case::noTranscriptionReturned)) << out;
        EXPECT_EQ(out.description, "The API returned an empty or invalid response.");
        break;
    case Answer::status401:
        ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
        EXPECT_EQ(out.description, "The API request failed with status code 401: Unauthorized");
        EXPECT_EQ(answered(), 1u);
        break;
    case Answer::status429:
        ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
        EXPECT_EQ(out.description, "The API request failed with status code 429: ");
        EXPECT_EQ(answered(), size_t(p.attemptsWhenRetryable));
        break;
    case Answer::status500:
        ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
        EXPECT_EQ(out.statusCode, 500);
        EXPECT_EQ(out.message, QStringLiteral("\u00DCberlastet \u2713"));
        EXPECT_EQ(answered(), size_t(p.attemptsWhenRetryable));
        break;
    case Answer::status500Binary:
        ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
        EXPECT_EQ(out.statusCode, 500);
        EXPECT_EQ(out.message, fallback);
        break;
    case Answer::stalled:
    case Answer::dropped: {
        const auto k = kind == Answer::stalled ? NetworkTransportError::Kind::timedOut
                                               : NetworkTransportError::Kind::connectionLost;
        // Groq retries a lost connection and then reports it wrapped as a network
        // error; a time-out ends at once, passed on unchanged as by every provider.
        const bool retried = groq && kind == Answer::dropped;
        if (retried) {
            ASSERT_TRUE(out.isCloudError(Case::networkError)) << out;
            EXPECT_EQ(out.underlyingKind, int(k));
            EXPECT_TRUE(out.description.startsWith("A network error occurred: ")) << out;
        } else {
            EXPECT_TRUE(out.isTransport(k)) << out;
        }
        EXPECT_EQ(answered(), retried ? size_t(p.attemptsWhenRetryable) : 1u);
        break;
    }
    case Answer::notHTTP:
        if (p.label == std::string("Mistral")) {
            // Mistral reports an answer without a status as a server error.
            ASSERT_TRUE(out.isCloudError(Case::apiRequestFailed)) << out;
            EXPECT_EQ(out.statusCode, 500);
        } else {
            ASSERT_TRUE(out.isCloudError(Case::networkError)) << out;
            EXPECT_EQ(out.description, "A network error occurred: The server returned an invalid response.");
        }
        EXPECT_EQ(answered(), size_t(p.attemptsWhenRetryable));  // Groq retries a network error
        break;
    }
    // No key ever shows in what the user is told.
    for (const auto& [variable, key] : providerKeys()) EXPECT_FALSE(out.description.contains(key));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<size_t, Answer>>& info) {
    static const char* answers[] = {"Success",   "EmptyTranscript", "MissingField", "Status401", "Status429",
                                    "Status500", "Status500Binary", "Stalled",      "Dropped",   "NotHTTP"};
    return std::string(providers()[std::get<0>(info.param)].label) + "_" + answers[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Providers, ProviderTable,
    ::testing::Combine(::testing::Range<size_t>(0, 8),
                       ::testing::Values(Answer::success, Answer::emptyTranscript, Answer::missingField,
                                         Answer::status401, Answer::status429, Answer::status500,
                                         Answer::status500Binary, Answer::stalled, Answer::dropped, Answer::notHTTP)),
    caseName);

}  // namespace
