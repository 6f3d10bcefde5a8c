// Key checks against a loopback server: the request each provider's key travels in,
// and how answers, silence and refusals are judged.
#include "credentials_support.h"

#include "model/credentials/ai_service_key_check.h"
#include "model/credentials/key_check.h"
#include "model/credentials/model_provider_key_check.h"
#include "support/async.h"
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quillsong;
using quillsong::test::HttpRequestRecord;
using quillsong::test::StatusServer;

namespace {

const std::string kGoodKey = "good-key/+=?&#";  // characters a URL would mangle

struct Expected {
    std::string path;
    std::map<std::string, std::string> headers;  // must be present with this value
    std::vector<std::string> absent;             // must not be present
};

Expected bearer(std::string path) {
    return {std::move(path), {{"authorization", "Bearer " + kGoodKey}}, {"x-api-key", "xi-api-key"}};
}

// The server accepts exactly the expected credential form.
int judge(const Expected& expected, const HttpRequestRecord& request) {
    if (request.method != "GET" || request.path.toStdString() != expected.path || request.target.contains('?'))
        return 404;
    for (const auto& [name, value] : expected.headers)
        if (request.header(QByteArray::fromStdString(name)).toStdString() != value) return 401;
    for (const auto& name : expected.absent)
        if (request.hasHeader(QByteArray::fromStdString(name))) return 400;
    return 200;
}

class KeyCheckTest : public ::testing::Test {
protected:
    // Answers may be slow on a loaded machine; only the stall test wants a short bound.
    void SetUp() override { KeyCheckSettings::setTimeout(std::chrono::seconds(30)); }
    void TearDown() override { KeyCheckSettings::setBaseURLOverride(QUrl()); }
};

void expectOneRequest(const StatusServer& server, const Expected& expected, const char* label) {
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << label;
    EXPECT_EQ(judge(expected, requests[0]), 200) << label << " path " << requests[0].path.toStdString();
}

}  // namespace

TEST_F(KeyCheckTest, SpeechProvidersSendTheirKeyInTheirHeader) {
    const std::vector<std::pair<ModelProvider, Expected>> table = {
        {ModelProvider::groq, bearer("/openai/v1/models")},
        {ModelProvider::elevenLabs, {"/v1/user", {{"xi-api-key", kGoodKey}}, {"authorization"}}},
        {ModelProvider::deepgram, {"/v1/auth/token", {{"authorization", "Token " + kGoodKey}}, {}}},
        {ModelProvider::mistral, bearer("/v1/models")},
        {ModelProvider::gemini, {"/v1/models", {{"x-goog-api-key", kGoodKey}}, {"authorization"}}},
        {ModelProvider::soniox, bearer("/v1/files")},
        {ModelProvider::openAI, bearer("/v1/models")},
    };
    for (const auto& [provider, expected] : table) {
        const std::string label = toText(provider).toStdString();
        StatusServer server([&](const HttpRequestRecord& r) { return judge(expected, r); });
        KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));

        const auto request = verifyAPIKeyRequest(QString::fromStdString(kGoodKey), provider);
        ASSERT_TRUE(request) << label;
        EXPECT_EQ(request->second, 200);
        EXPECT_FALSE(request->first.url().hasQuery()) << label;

        EXPECT_TRUE(test::await(verifyAPIKey(QString::fromStdString(kGoodKey), provider))) << label;
        expectOneRequest(server, expected, label.c_str());
        server.clearRequests();
        EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("wrong-key"), provider))) << label;
        EXPECT_EQ(server.requests().size(), 1u) << label;
    }
}

TEST_F(KeyCheckTest, ProvidersWithoutKeyCheckSendNothing) {
    StatusServer server([](const HttpRequestRecord&) { return 200; });
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
    for (ModelProvider provider :
         {ModelProvider::local, ModelProvider::parakeet, ModelProvider::custom, ModelProvider::nativeApple}) {
        EXPECT_FALSE(verifyAPIKeyRequest(QStringLiteral("k"), provider));
        EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("k"), provider)));
    }
    // A key that would smuggle a header line is refused before anything is sent.
    EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("k\r\nX-Injected: 1"), ModelProvider::groq)));
    EXPECT_FALSE(test::await(validateKeyAtEndpoint(QStringLiteral("k\nx"), AIProvider::openAI)));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(KeyCheckTest, LanguageModelProvidersEnvironmentCheck) {
    const std::vector<std::pair<AIProvider, Expected>> table = {
        {AIProvider::cerebras, bearer("/v1/models")},
        {AIProvider::groq, bearer("/openai/v1/models")},
        {AIProvider::gemini, {"/v1/models", {{"x-goog-api-key", kGoodKey}}, {"authorization"}}},
        {AIProvider::anthropic,
         {"/v1/models", {{"x-api-key", kGoodKey}, {"anthropic-version", "2023-06-01"}}, {"authorization"}}},
        {AIProvider::openAI, bearer("/v1/models")},
        {AIProvider::openRouter, bearer("/api/v1/key")},  // its model list is public: it proves nothing
        {AIProvider::vercelAIGateway, bearer("/v1/credits")},
        {AIProvider::mistral, bearer("/v1/models")},
        {AIProvider::elevenLabs, {"/v1/user", {{"xi-api-key", kGoodKey}}, {"authorization"}}},
        {AIProvider::grok, bearer("/v1/models")},
        {AIProvider::zai, bearer("/api/paas/v4/models")},
        {AIProvider::kimi, bearer("/v1/models")},
        {AIProvider::huggingFace, bearer("/api/whoami-v2")},
    };
    for (const auto& [provider, expected] : table) {
        const std::string label = toText(provider).toStdString();
        StatusServer server([&](const HttpRequestRecord& r) { return judge(expected, r); });
        KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
        test::LogCapture logs;
        EXPECT_TRUE(test::await(validateKeyAtEndpoint(QString::fromStdString(kGoodKey), provider))) << label;
        expectOneRequest(server, expected, label.c_str());
        EXPECT_TRUE(logs.contains(QStringLiteral("ENV key validation started for %1 → http://127.0.0.1%2")
                                      .arg(toText(provider), QString::fromStdString(expected.path))))
            << label;
        EXPECT_TRUE(
            logs.contains(QStringLiteral("ENV key validation succeeded for %1 (HTTP 200)").arg(toText(provider))));
        for (const QString& line : logs.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("good-key"))) << line.toStdString();

        server.clearRequests();
        EXPECT_FALSE(test::await(validateKeyAtEndpoint(QStringLiteral("wrong"), provider))) << label;
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(KeyCheckTest, RetiredEndpointFallsBackAndAMissingPermissionIsNoRefusal) {
    test::LoopbackHttpServer server(test::LoopbackHttpServer::Connections::closedAfterEachAnswer);
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
    server.handle(QStringLiteral("GET"), QStringLiteral("/v1/auth/token"),
                  [](const HttpRequestRecord&, httplib::Response& res) { res.status = 404; });
    server.handle(QStringLiteral("GET"), QStringLiteral("/v1/projects"),
                  [](const HttpRequestRecord& r, httplib::Response& res) {
                      res.status = r.header("Authorization") == "Token dg-key" ? 200 : 401;
                      res.set_content(R"({"projects":[]})", "application/json");
                  });
    EXPECT_TRUE(test::await(verifyAPIKey(QStringLiteral("dg-key"), ModelProvider::deepgram)));
    EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("dg-other"), ModelProvider::deepgram)));
    EXPECT_TRUE(test::await(validateKeyAtEndpoint(QStringLiteral("dg-key"), AIProvider::deepgram)));
    EXPECT_EQ(server.requestCount(), 6u);  // each check: the retired path, then the projects

    // ElevenLabs refuses /v1/user to a key made for speech-to-text only.
    server.handle(QStringLiteral("GET"), QStringLiteral("/v1/user"),
                  [](const HttpRequestRecord& r, httplib::Response& res) {
                      res.status = 401;
                      if (r.header("xi-api-key") == "scoped")
                          res.set_content(R"({"detail":{"status":"missing_permissions","message":"The API key you )"
                                          R"(used is missing the permission user_read to execute this operation."}})",
                                          "application/json");
                      else
                          res.set_content(R"({"detail":{"status":"invalid_api_key","message":"Invalid API key"}})",
                                          "application/json");
                  });
    const APIKeyCheckResult scoped = test::await(checkAPIKey(QStringLiteral("scoped"), ModelProvider::elevenLabs));
    EXPECT_TRUE(scoped.isValid);
    EXPECT_EQ(scoped.reason,
              QStringLiteral("The key works for transcription; the key check needs the user_read permission."));
    EXPECT_TRUE(test::await(validateKeyAtEndpoint(QStringLiteral("scoped"), AIProvider::elevenLabs)));
    const APIKeyCheckResult wrong = test::await(checkAPIKey(QStringLiteral("wrong"), ModelProvider::elevenLabs));
    EXPECT_FALSE(wrong.isValid);
    EXPECT_EQ(wrong.reason, QStringLiteral("The provider refused the key (HTTP 401)"));
}

TEST_F(KeyCheckTest, RedirectsAreNotFollowed) {
    StatusServer server([](const HttpRequestRecord& r) { return r.path == "/elsewhere" ? 200 : 302; });
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
    EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("k"), ModelProvider::openAI)));
    EXPECT_FALSE(test::await(validateKeyAtEndpoint(QStringLiteral("k"), AIProvider::openAI)));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(KeyCheckTest, NoListenerIsInvalid) {
    // A bound socket that never listens: the port refuses connections and no other
    // test can take it meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    KeyCheckSettings::setBaseURLOverride(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    test::LogCapture logs;
    EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("k"), ModelProvider::deepgram)));
    EXPECT_FALSE(test::await(validateKeyAtEndpoint(QStringLiteral("k"), AIProvider::gemini)));
    EXPECT_TRUE(logs.contains(QStringLiteral("ENV key validation error for Gemini: ")));
    ::close(fd);
}

TEST_F(KeyCheckTest, StalledAnswerTimesOutAsInvalid) {
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    StatusServer server([&](const HttpRequestRecord&) {
        std::unique_lock lock(mutex);
        release.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        return 200;
    });
    KeyCheckSettings::setTimeout(std::chrono::milliseconds(400));
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
    EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("k"), ModelProvider::soniox)));
    EXPECT_FALSE(test::await(validateKeyAtEndpoint(QStringLiteral("k"), AIProvider::huggingFace)));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    release.notify_all();
}

TEST_F(KeyCheckTest, AcceptedStatusLineWithoutTheRestOfTheAnswerIsNoValidKey) {
    // "200" comes, then the answer stops: silent until the time limit, or cut off.
    struct Case {
        const char* label;
        int trickleMs;
        bool drop;
    };
    for (const Case& c : {Case{"silent after the status line", 3000, false}, Case{"connection dropped", 0, true}}) {
        SCOPED_TRACE(c.label);
        test::RawHttpServer server;
        server.handle("GET", ".*", [&](const test::RawRequest&, test::RawResponse& res) {
            res.body = R"({"models":[]})";
            res.trickleMs = c.trickleMs;
            res.drop = c.drop;
        });
        KeyCheckSettings::setTimeout(std::chrono::milliseconds(400));
        KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));
        EXPECT_FALSE(test::await(verifyAPIKey(QStringLiteral("k"), ModelProvider::soniox)));
        EXPECT_EQ(server.requests().size(), 1u);
    }
}
