// The Ollama client against a loopback server speaking Ollama's model lists and its
// OpenAI-style chat endpoint.
#include "ai_fixture.h"
#include "cloud/cloud_errors.h"
#include "enhancement/ollama_service.h"

#include <QJsonArray>

#include <chrono>
#include <thread>

using namespace quillsong;
using namespace quillsong::test;
using namespace quillsong::test::ai;
using LocalCase = LocalAIError::Case;

namespace {

const std::string kNativeList = R"({"models":[
  {"name":"llama3.2:latest","modified_at":"2025-01-02T03:04:05Z","size":2019393189,"digest":"a80c4f17",
   "details":{"format":"gguf","family":"llama","families":["llama"],"parameter_size":"3.2B","quantization_level":"Q4_K_M"}},
  {"name":"qwen3:8b","modified_at":"2025-02-01T00:00:00Z","size":5200000000,"digest":"b1",
   "details":{"format":"gguf","family":"qwen3","parameter_size":"8.2B","quantization_level":"Q4_K_M"}}]})";

class OllamaTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().set(QStringLiteral("ollamaBaseURL"), server.baseUrl()); }
    void TearDown() override { cloud::setRequestTimeoutOverride(std::nullopt); }

    // The failure of a chat, as its description ("" when it succeeded).
    QString chatFailure(OllamaService& ollama, std::optional<QString> system = QStringLiteral("sys")) {
        try {
            test::await(ollama.enhance(QStringLiteral("hello"), system));
        } catch (const LocalAIError& error) {
            return error.localizedDescription();
        } catch (const TranscriptionError& error) {
            return QStringLiteral("transport: ") + error.localizedDescription();
        }
        return {};
    }

    LoopbackHttpServer server;
};

}  // namespace

TEST(OllamaDefaults, NothingStored) {
    OllamaService ollama{UserDefaults::standard()};
    EXPECT_EQ(ollama.baseURL(), "http://localhost:11434");
    EXPECT_EQ(ollama.selectedModel(), "llama2");
    EXPECT_FALSE(ollama.isConnected());
    ollama.setSelectedModel(QStringLiteral("m"));
    ollama.setBaseURL(QStringLiteral("http://h:1"));
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("ollamaSelectedModel")), "m");
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("ollamaBaseURL")), "http://h:1");
}

TEST_F(OllamaTest, RefreshPrefersTheOpenAIStyleListAndAdoptsItsFirstModel) {
    server.handle("GET", "/v1/models", answer(200, R"({"object":"list","data":[{"id":"gemma3"},{"id":"phi4"}]})"));
    server.handle("GET", "/api/tags", answer(200, kNativeList));
    OllamaService ollama{UserDefaults::standard()};
    test::await(ollama.refreshModels());
    ASSERT_EQ(ollama.availableModels().size(), 2);
    const OllamaModel first = ollama.availableModels().first();
    EXPECT_EQ(first, (OllamaModel{QStringLiteral("gemma3"), {}, 0, {}, {}}));
    EXPECT_EQ(ollama.selectedModel(), "gemma3");  // "llama2" was not listed
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("ollamaSelectedModel")), "gemma3");
    EXPECT_FALSE(ollama.isLoadingModels());
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(OllamaTest, RefreshFallsBackToTheNativeListWithDetails) {
    server.handle("GET", "/v1/models", answer(503, "busy"));
    server.handle("GET", "/api/tags", answer(200, kNativeList));
    UserDefaults::standard().set(QStringLiteral("ollamaSelectedModel"), QStringLiteral("qwen3:8b"));
    OllamaService ollama{UserDefaults::standard()};
    test::await(ollama.refreshModels());
    ASSERT_EQ(ollama.availableModels().size(), 2);
    const OllamaModel llama = ollama.availableModels().first();
    EXPECT_EQ(llama.name, "llama3.2:latest");
    EXPECT_EQ(llama.size, 2019393189);
    EXPECT_EQ(llama.digest, "a80c4f17");
    EXPECT_EQ(llama.details.families, QStringList({"llama"}));
    EXPECT_EQ(llama.details.quantizationLevel, "Q4_K_M");
    EXPECT_FALSE(ollama.availableModels().last().details.families.has_value());
    EXPECT_EQ(ollama.selectedModel(), "qwen3:8b");  // listed: kept
}

TEST_F(OllamaTest, RefreshThatFindsNothingUsable) {
    OllamaService ollama{UserDefaults::standard()};
    server.handle("GET", "/v1/models", answer(200, R"({"data":[{"id":"a"}]})"));
    test::await(ollama.refreshModels());
    ASSERT_EQ(ollama.availableModels().size(), 1);

    // Both lists broken (the native one lacks "digest"): the old list is dropped.
    server.handle("GET", "/v1/models", answer(200, R"({"data":[{"name":"no id"}]})"));
    server.handle("GET", "/api/tags", answer(200, R"({"models":[{"name":"x","modified_at":"","size":1,
        "details":{"format":"","family":"","parameter_size":"","quantization_level":""}}]})"));
    testing::internal::CaptureStdout();
    test::await(ollama.refreshModels());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error fetching models: ", 0), 0u) << out;
    EXPECT_TRUE(ollama.availableModels().isEmpty());
    EXPECT_FALSE(ollama.isLoadingModels());
    EXPECT_EQ(ollama.selectedModel(), "a");

    // A size no qint64 holds (2^63) is a broken entry, not a converted one.
    server.handle("GET", "/api/tags", answer(200, R"({"models":[{"name":"x","modified_at":"","size":9223372036854775808,
        "digest":"d","details":{"format":"","family":"","parameter_size":"","quantization_level":""}}]})"));
    testing::internal::CaptureStdout();
    test::await(ollama.refreshModels());
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Error fetching models: ", 0), 0u);
    EXPECT_TRUE(ollama.availableModels().isEmpty());

    // An empty list is a success that changes no choice.
    server.handle("GET", "/v1/models", answer(200, R"({"data":[]})"));
    test::await(ollama.refreshModels());
    EXPECT_EQ(ollama.selectedModel(), "a");
}

TEST_F(OllamaTest, ConnectionCheck) {
    struct Row {
        int status;
        bool connected;
    };
    OllamaService ollama{UserDefaults::standard()};
    for (const Row& row : {Row{200, true}, Row{204, true}, Row{404, false}, Row{500, false}}) {
        server.handle("GET", "/", answer(row.status, ""));
        test::await(ollama.checkConnection());
        EXPECT_EQ(ollama.isConnected(), row.connected) << row.status;
    }
    EXPECT_EQ(server.lastRequest().path, "/");

    ollama.setBaseURL(server.baseUrl());
    server.handle("GET", "/", answer(200, ""));
    test::await(ollama.checkConnection());
    ASSERT_TRUE(ollama.isConnected());
    for (const char* url : {"not a url", "", "http://127.0.0.1:1"}) {  // unparseable, empty, refused
        ollama.setBaseURL(QString::fromLatin1(url));
        test::await(ollama.checkConnection());
        EXPECT_FALSE(ollama.isConnected()) << url;
    }
}

TEST_F(OllamaTest, ChatRequestAndAnswer) {
    server.handle("POST", "/v1/chat/completions",
                  answer(200, R"({"choices":[{"message":{"role":"assistant","content":"  Hi there.\n"}}]})"));
    UserDefaults::standard().set(QStringLiteral("ollamaSelectedModel"), QStringLiteral("llama3.2"));
    OllamaService ollama{UserDefaults::standard()};
    EXPECT_EQ(test::await(ollama.enhance(QStringLiteral("hello <b>"), QStringLiteral("be brief"))), "  Hi there.\n");

    const HttpRequestRecord request = server.lastRequest();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonObject body = jsonBody(request);
    EXPECT_EQ(body.keys(), QStringList({"messages", "model", "stream", "temperature"}));
    EXPECT_EQ(body["model"].toString(), "llama3.2");
    EXPECT_EQ(body["temperature"].toDouble(), 0.3);
    EXPECT_EQ(body["stream"], QJsonValue(false));
    EXPECT_EQ(body["messages"].toArray(), (QJsonArray{QJsonObject{{"role", "system"}, {"content", "be brief"}},
                                                      QJsonObject{{"role", "user"}, {"content", "hello <b>"}}}));
}

TEST_F(OllamaTest, ChatFailures) {
    struct Row {
        int status;
        std::string body;
        const char* failure;
    };
    const Row rows[] = {
        {404, "model not found", "Selected model not found"},
        {500, "boom", "Ollama server error"},
        {503, "", "Invalid response from Ollama server"},
        {201, R"({"choices":[{"message":{"content":"x"}}]})", "Invalid response from Ollama server"},
        {200, R"({"choices":[]})", "Invalid response from Ollama server"},
        {200, R"({"choices":[{"text":"x"}]})", "Invalid response from Ollama server"},
        {200, R"({"choices":[{"message":{"content":42}}]})", "Invalid response from Ollama server"},
        {200, R"({"choices":["x"]})", "Invalid response from Ollama server"},
        {200, "not json", "Invalid response from Ollama server"},
    };
    OllamaService ollama{UserDefaults::standard()};
    for (const Row& row : rows) {
        server.handle("POST", "/v1/chat/completions", answer(row.status, row.body));
        EXPECT_EQ(chatFailure(ollama), QString::fromLatin1(row.failure)) << row.status << " " << row.body;
    }
}

TEST_F(OllamaTest, ChatFailsBeforeSendingWithoutPromptOrAddress) {
    OllamaService ollama{UserDefaults::standard()};
    EXPECT_EQ(chatFailure(ollama, std::nullopt), "System prompt is required");
    ollama.setBaseURL(QStringLiteral("::"));
    EXPECT_EQ(chatFailure(ollama), "Invalid Ollama server URL");
    EXPECT_THROW(test::await(ollama.fetchOllamaModels()), LocalAIError);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OllamaTest, ChatTimeOutIsATransportError) {
    cloud::setRequestTimeoutOverride(kShortTimeoutMs);
    HeldAnswers held;  // the answer never comes before the client gives up
    server.handle("POST", "/v1/chat/completions", held.handler());
    OllamaService ollama{UserDefaults::standard()};
    try {
        test::await(ollama.enhance(QStringLiteral("hello"), QStringLiteral("sys")));
        FAIL() << "no time-out";
    } catch (const NetworkTransportError& error) {
        EXPECT_EQ(error.kind(), NetworkTransportError::Kind::timedOut);
    }
}
