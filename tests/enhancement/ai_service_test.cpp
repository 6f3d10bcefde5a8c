// The AI service over real settings, a real Secret Service and a loopback server for
// every provider: start-up and persistence of the choices, key state, key verification
// requests and answers, and the fetched model lists.
#include "ai_fixture.h"
#include "enhancement/ollama_service.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QTimer>

#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace quillsong;
using namespace quillsong::test;
using namespace quillsong::test::ai;

namespace {
const QString kSelected = QStringLiteral("selectedAIProvider");
}  // namespace

TEST_F(AIServiceTest, StartUpProviderFromSettings) {
    struct Row {
        std::optional<const char*> stored;
        AIProvider expected;
        std::optional<const char*> storedAfter;
    };
    const Row rows[] = {
        {std::nullopt, AIProvider::gemini, std::nullopt},
        {"GROQ", AIProvider::groq, "Groq"},
        {"groq", AIProvider::gemini, "groq"},
        {"Grok (xAI)", AIProvider::grok, "Grok (xAI)"},
        {"MLX Local", AIProvider::mlxLocal, "MLX Local"},
        {"Local (MLX)", AIProvider::gemini, "Local (MLX)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(absent)"));
        if (row.stored) defaults.set(kSelected, QString::fromUtf8(*row.stored));
        else defaults.removeObject(kSelected);
        PostCounter posts(Notifications::appSettingsDidChange);
        const auto service = makeService();
        EXPECT_EQ(service->selectedProvider(), row.expected);
        EXPECT_EQ(defaults.stringValue(kSelected),
                  row.storedAfter ? std::optional<QString>(QString::fromUtf8(*row.storedAfter)) : std::nullopt);
        EXPECT_EQ(posts.count(), 0);
    }
}

TEST_F(AIServiceTest, ChoicesPersistAcrossInstances) {
    // Raw value + "SelectedModel", spaces and parentheses included.
    const struct {
        AIProvider provider;
        const char* model;
        const char* key;
    } rows[] = {
        {AIProvider::openAI, "gpt-4.1", "OpenAISelectedModel"},
        {AIProvider::kimi, "kimi-k2", "Kimi (Moonshot)SelectedModel"},
        {AIProvider::grok, "grok-4", "Grok (xAI)SelectedModel"},
        {AIProvider::custom, "anything", "CustomSelectedModel"},
    };
    {
        const auto service = makeService();
        PostCounter posts(Notifications::appSettingsDidChange);
        for (const auto& row : rows) {
            service->setSelectedProvider(row.provider);
            service->selectModel(QString::fromUtf8(row.model));
            EXPECT_EQ(defaults.stringValue(QString::fromUtf8(row.key)), QString::fromUtf8(row.model));
        }
        EXPECT_EQ(posts.count(), 8);
        service->selectModel(QString());                   // nothing happens
        service->setSelectedProvider(AIProvider::custom);  // the same provider again still posts
        EXPECT_EQ(posts.count(), 9);
        service->setCustomBaseURL(QStringLiteral("https://c.example/v1/chat/completions"));
        service->setCustomModel(QStringLiteral("c-model"));
        service->setSelectedProvider(AIProvider::kimi);
    }
    const auto service = makeService();
    EXPECT_EQ(service->selectedProvider(), AIProvider::kimi);
    EXPECT_EQ(defaults.stringValue(kSelected), "Kimi (Moonshot)");
    EXPECT_EQ(service->currentModel(), "kimi-k2");
    for (const auto& row : rows) EXPECT_EQ(service->selectedModels().at(row.provider), QString::fromUtf8(row.model));
    EXPECT_EQ(service->customBaseURL(), "https://c.example/v1/chat/completions");
    EXPECT_EQ(service->customModel(), "c-model");
}

TEST_F(AIServiceTest, CurrentModelFallsBackWithoutErasingTheChoice) {
    defaults.set(QStringLiteral("OpenAISelectedModel"), QStringLiteral("gpt-3"));
    defaults.set(QStringLiteral("OllamaSelectedModel"), QStringLiteral("whatever:7b"));
    defaults.set(QStringLiteral("customProviderModel"), QStringLiteral("c-model"));
    defaults.set(QStringLiteral("CustomSelectedModel"), QStringLiteral("ignored"));
    defaults.set(QStringLiteral("openRouterModels"), QStringList({"a/one", "b/two"}));
    defaults.set(QStringLiteral("vercelAIGatewayModels"), QVariantList({QStringLiteral("x"), 3}));  // mixed: dropped
    defaults.set(kSelected, QStringLiteral("OpenAI"));
    const auto service = makeService();
    EXPECT_EQ(service->currentModel(), "gpt-5.2");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("OpenAISelectedModel")), "gpt-3");
    service->setSelectedProvider(AIProvider::ollama);
    EXPECT_EQ(service->currentModel(), "whatever:7b");  // Ollama's choice is not checked against a list
    service->setSelectedProvider(AIProvider::custom);
    EXPECT_EQ(service->currentModel(), "c-model");
    EXPECT_EQ(service->availableModels(AIProvider::openRouter), QStringList({"a/one", "b/two"}));
    EXPECT_TRUE(service->vercelModels().isEmpty());
    service->setSelectedProvider(AIProvider::openRouter);
    EXPECT_EQ(service->currentModel(), "openai/gpt-oss-120b");
    service->selectModel(QStringLiteral("b/two"));
    EXPECT_EQ(service->currentModel(), "b/two");
}

TEST_F(AIServiceTest, KeyStateFollowsTheSelectedProvider) {
    ASSERT_TRUE(keys->saveAPIKey(QStringLiteral("sk-stored"), QStringLiteral("Anthropic")));
    qputenv("GROQ_API_KEY", "gsk-env");
    server.handle("POST", "/openai/v1/chat/completions", answer(200, "{}"));
    defaults.set(kSelected, QStringLiteral("Anthropic"));
    const auto service = makeService();
    EXPECT_EQ(service->apiKey(), "sk-stored");
    EXPECT_TRUE(service->isAPIKeyValid());

    service->setSelectedProvider(AIProvider::openAI);  // no key anywhere
    EXPECT_EQ(service->apiKey(), "");
    EXPECT_FALSE(service->isAPIKeyValid());

    service->setSelectedProvider(AIProvider::ollama);  // no key needed, even unreachable
    EXPECT_TRUE(service->isAPIKeyValid());
    EXPECT_FALSE(service->connectedProviders().contains(AIProvider::ollama));

    // An environment key counts only once its test passed.
    service->setSelectedProvider(AIProvider::groq);
    EXPECT_EQ(service->apiKey(), "gsk-env");
    EXPECT_FALSE(service->isAPIKeyValid());
    EXPECT_TRUE(service->isVerifyingEnvKey());
    spinUntil([&] { return !service->isVerifyingEnvKey(); });
    EXPECT_FALSE(service->isVerifyingEnvKey());
    EXPECT_TRUE(service->isAPIKeyValid());
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer gsk-env");

    const QList<AIProvider> usable = service->connectedProviders();
    EXPECT_TRUE(usable.contains(AIProvider::anthropic));
    EXPECT_FALSE(usable.contains(AIProvider::groq));  // the key store's own start-up check has not run
    EXPECT_FALSE(usable.contains(AIProvider::mlxLocal));
    EXPECT_FALSE(usable.contains(AIProvider::apple));
    qunsetenv("GROQ_API_KEY");
}

// Made while the login shell is still being read, the service does not wait for it;
// the key from the shell arrives once the read is done.
TEST_F(AIServiceTest, KeyFromTheLoginShellArrivesWithoutAWait) {
    QTemporaryDir dir;
    const QString gate = dir.filePath(QStringLiteral("gate"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    const QString script = dir.filePath(QStringLiteral("shell.sh"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nread line < \"$QS_GATE\"\nexport GROQ_API_KEY=gsk-from-shell\nexec /bin/sh \"$@\"\n");
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("QS_GATE", gate.toUtf8());
    ShellEnvironmentReader::Options options;
    options.shellPath = script;
    options.timeout = std::chrono::seconds(60);
    ShellEnvironmentReader slowShell(options);
    APIKeyManager slowKeys(keychain, defaults, slowShell);
    server.handle("POST", "/openai/v1/chat/completions", answer(200, "{}"));
    defaults.set(kSelected, QStringLiteral("Groq"));
    slowShell.startLoading();
    AIService service(defaults, slowKeys);  // the shell still waits at its gate
    EXPECT_EQ(service.apiKey(), "");
    EXPECT_FALSE(service.isAPIKeyValid());
    QFile opener(gate);
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("go\n");
    opener.close();
    spinUntil([&] { return service.apiKey() == QStringLiteral("gsk-from-shell"); }, 30000);
    EXPECT_EQ(service.apiKey(), "gsk-from-shell");
    spinUntil([&] { return !service.isVerifyingEnvKey(); }, 30000);
    EXPECT_TRUE(service.isAPIKeyValid());
}

TEST_F(AIServiceTest, TestRequestsPerProvider) {
    defaults.set(QStringLiteral("OpenAISelectedModel"), QStringLiteral("gpt-4.1"));
    const auto service = makeService();
    service->setCustomBaseURL(server.baseUrl() + QStringLiteral("/my/chat"));
    struct Row {
        AIProvider provider;
        const char* method;
        const char* path;
        std::vector<std::pair<const char*, const char*>> headers;
        const char* bodyJSON;  // nullptr: no body
    };
    const Row rows[] = {
        {AIProvider::anthropic,
         "POST",
         "/v1/messages",
         {{"Content-Type", "application/json"}, {"x-api-key", "K-1"}, {"anthropic-version", "2023-06-01"}},
         R"({"model":"claude-sonnet-4-5","max_tokens":1024,"system":"You are a test system.",
             "messages":[{"role":"user","content":"test"}]})"},
        {AIProvider::openAI,
         "POST",
         "/v1/chat/completions",
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer K-1"}},
         R"({"model":"gpt-4.1","messages":[{"role":"user","content":"test"}]})"},
        {AIProvider::gemini,
         "POST",
         "/v1beta/openai/chat/completions",
         {{"Authorization", "Bearer K-1"}},
         R"({"model":"gemini-2.5-flash-lite","messages":[{"role":"user","content":"test"}]})"},
        {AIProvider::custom,
         "POST",
         "/my/chat",
         {{"Authorization", "Bearer K-1"}},
         R"({"model":"","messages":[{"role":"user","content":"test"}]})"},
        {AIProvider::mistral, "GET", "/v1/models", {{"Authorization", "Bearer K-1"}}, nullptr},
        {AIProvider::elevenLabs,
         "GET",
         "/v1/user",
         {{"Content-Type", "application/json"}, {"xi-api-key", "K-1"}},
         nullptr},
        {AIProvider::deepgram, "GET", "/v1/auth/token", {{"Authorization", "Token K-1"}}, nullptr},
        {AIProvider::soniox,
         "GET",
         "/v1/files",
         {{"Authorization", "Bearer K-1"}, {"Accept", "application/json"}},
         nullptr},
    };
    server.handle("GET", ".*", answer(200, "{}"));
    server.handle("POST", ".*", answer(200, "{}"));
    for (const Row& row : rows) {
        SCOPED_TRACE(toText(row.provider).toStdString());
        server.clearRequests();
        service->setSelectedProvider(row.provider);
        const KeyVerification result = test::await(service->testKey(QStringLiteral("K-1")));
        EXPECT_TRUE(result.isValid);
        ASSERT_EQ(server.requestCount(), 1u);
        const HttpRequestRecord request = server.lastRequest();
        EXPECT_EQ(request.method, row.method);
        EXPECT_EQ(request.target, row.path);
        for (const auto& [name, value] : row.headers) EXPECT_EQ(request.header(name), value) << name;
        if (row.bodyJSON) {
            EXPECT_EQ(jsonBody(request), QJsonDocument::fromJson(row.bodyJSON).object());
        } else {
            EXPECT_TRUE(request.body.isEmpty());
        }
        if (row.provider != AIProvider::anthropic && row.provider != AIProvider::elevenLabs) {
            EXPECT_FALSE(request.hasHeader("x-api-key"));
        }
    }
}

TEST_F(AIServiceTest, VerificationAnswers) {
    defaults.set(kSelected, QStringLiteral("OpenAI"));
    const auto service = makeService();
    struct Row {
        const char* label;
        LoopbackHttpServer::Handler handler;
        bool valid;
        std::optional<QString> message;
        bool shortTimeOut = false;  // the client gives up on an answer held back
    };
    HeldAnswers held;
    const Row rows[] = {
        {"201", answer(201, "{}"), false, QString("{}")},
        {"204", answer(204, ""), false, QString("")},
        // The server echoes the key: it is masked before anyone sees it.
        {"401", answer(401, R"({"error":"Incorrect API key provided: sk-typed-key-123"})"), false,
         QString(R"({"error":"Incorrect API key provided: ••••"})")},
        {"not UTF-8", answer(403, std::string("\xff\xfe\x00", 3)), false, std::nullopt},
        {"time-out", held.handler(), false, QString("The request timed out."), true},
    };
    PostCounter keyPosts(Notifications::aiProviderKeyChanged);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        server.handle("POST", "/v1/chat/completions", row.handler);
        cloud::setRequestTimeoutOverride(row.shortTimeOut ? std::optional<int>(kShortTimeoutMs) : std::nullopt);
        const KeyVerification result = test::await(service->verifyAPIKeyAsync(QStringLiteral("sk-typed-key-123")));
        EXPECT_EQ(result.isValid, row.valid);
        EXPECT_EQ(result.message, row.message);
        EXPECT_FALSE(service->isAPIKeyValid());
    }
    EXPECT_EQ(keyPosts.count(), 0);
    EXPECT_FALSE(keys->getAPIKey(QStringLiteral("OpenAI")).has_value());

    // ElevenLabs reports no transport failure text.
    service->setSelectedProvider(AIProvider::elevenLabs);
    server.handle("GET", "/v1/user", held.handler());
    const KeyVerification eleven = test::await(service->verifyAPIKeyAsync(QStringLiteral("xi")));
    EXPECT_FALSE(eleven.isValid);
    EXPECT_FALSE(eleven.message.has_value());
    cloud::setRequestTimeoutOverride(std::nullopt);
    held.release();

    // Success through the callback form: stored in the key store, announced.
    service->setSelectedProvider(AIProvider::openAI);
    server.handle("POST", "/v1/chat/completions", answer(200, "whatever"));
    std::optional<std::pair<bool, std::optional<QString>>> completed;
    service->verifyAPIKey(QStringLiteral("sk-good"), [&](bool ok, std::optional<QString> message) {
        completed = {ok, message};
    });
    spinUntil([&] { return completed.has_value(); });
    ASSERT_TRUE(completed);
    EXPECT_TRUE(completed->first);
    EXPECT_EQ(service->apiKey(), "sk-good");
    EXPECT_TRUE(service->isAPIKeyValid());
    EXPECT_EQ(keys->getAPIKey(QStringLiteral("OpenAI")), "sk-good");
    EXPECT_EQ(keyPosts.count(), 1);
    EXPECT_TRUE(service->connectedProviders().contains(AIProvider::openAI));

    service->clearAPIKey();
    EXPECT_EQ(service->apiKey(), "");
    EXPECT_FALSE(service->isAPIKeyValid());
    EXPECT_FALSE(keys->getAPIKey(QStringLiteral("OpenAI")).has_value());
    EXPECT_EQ(keyPosts.count(), 2);
}

// Deepgram's token path is gone from its current reference: a 404 there asks the
// projects path, as the transcription side's check does.
TEST_F(AIServiceTest, DeepgramKeyTestAsksTheProjectsWhenTheTokenPathIsGone) {
    const auto service = makeService();
    service->setSelectedProvider(AIProvider::deepgram);
    server.handle("GET", "/v1/auth/token", answer(404, R"({"err_code":"NOT_FOUND"})"));
    struct Row {
        int projectsStatus;
        bool valid;
    };
    for (const Row row : {Row{200, true}, Row{401, false}}) {
        SCOPED_TRACE(row.projectsStatus);
        server.clearRequests();
        server.handle("GET", "/v1/projects", answer(row.projectsStatus, R"({"projects":[]})"));
        const KeyVerification result = test::await(service->testKey(QStringLiteral("dg-key")));
        EXPECT_EQ(result.isValid, row.valid);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].target, "/v1/auth/token");
        EXPECT_EQ(requests[1].target, "/v1/projects");
        EXPECT_EQ(requests[1].header("Authorization"), "Token dg-key");
    }
}

TEST_F(AIServiceTest, VerificationThatSendsNothing) {
    const auto service = makeService();
    PostCounter keyPosts(Notifications::aiProviderKeyChanged);
    for (AIProvider keyless : {AIProvider::ollama, AIProvider::apple, AIProvider::mlxLocal}) {
        service->setSelectedProvider(keyless);
        const KeyVerification result = test::await(service->verifyAPIKeyAsync(QStringLiteral("k")));
        EXPECT_TRUE(result.isValid);
        service->clearAPIKey();  // nothing to clear
        EXPECT_TRUE(service->isAPIKeyValid());
    }
    service->setSelectedProvider(AIProvider::custom);  // no endpoint stored
    const KeyVerification custom = test::await(service->verifyAPIKeyAsync(QStringLiteral("k")));
    EXPECT_FALSE(custom.isValid);
    EXPECT_EQ(custom.message, "Invalid provider URL");

    service->setSelectedProvider(AIProvider::openAI);  // a key that would split the header
    const KeyVerification split = test::await(service->verifyAPIKeyAsync(QStringLiteral("k\r\nX-Evil: 1")));
    EXPECT_FALSE(split.isValid);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(keyPosts.count(), 0);
}

TEST_F(AIServiceTest, KeyIsStoredForTheProviderItWasTestedWith) {
    server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        res.set_content("{}", "application/json");
    });
    defaults.set(kSelected, QStringLiteral("OpenAI"));
    const auto service = makeService();
    auto verifying = service->verifyAPIKeyAsync(QStringLiteral("sk-openai"));
    service->setSelectedProvider(AIProvider::mistral);  // switched while the test runs
    EXPECT_TRUE(test::await(std::move(verifying)).isValid);
    EXPECT_EQ(keys->getAPIKey(QStringLiteral("OpenAI")), "sk-openai");
    EXPECT_FALSE(keys->getAPIKey(QStringLiteral("Mistral")).has_value());
    EXPECT_EQ(service->apiKey(), "");
    EXPECT_FALSE(service->isAPIKeyValid());
}

TEST_F(AIServiceTest, FetchedModelLists) {
    const std::string list = R"({"data":[{"id":"zeta/b"},{"id":"Alpha/a"},{"name":"no id"},{"id":7},{"id":"beta/c"}]})";
    server.handle("GET", "/api/v1/models", answer(200, list));
    defaults.set(kSelected, QStringLiteral("OpenRouter"));
    const auto service = makeService();
    test::await(service->fetchOpenRouterModels());
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
    EXPECT_EQ(server.lastRequest().header("Content-Type"), "application/json");
    const QStringList sorted{"Alpha/a", "beta/c", "zeta/b"};
    EXPECT_EQ(service->openRouterModels(), sorted);
    EXPECT_EQ(defaults.stringArray(QStringLiteral("openRouterModels")), sorted);
    // The default model is not offered: the first fetched one becomes the choice.
    EXPECT_EQ(service->currentModel(), "Alpha/a");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("OpenRouterSelectedModel")), "Alpha/a");

    // Failures of every kind leave an empty, stored list.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {500, list}, {201, list}, {200, "[]"}, {200, R"({"data":{}})"}, {200, R"({"data":["x"]})"}}) {
        defaults.set(QStringLiteral("openRouterModels"), sorted);
        server.handle("GET", "/api/v1/models", answer(status, body));
        test::await(service->fetchOpenRouterModels());
        EXPECT_TRUE(service->openRouterModels().isEmpty()) << status << body;
        EXPECT_EQ(defaults.stringArray(QStringLiteral("openRouterModels")), QStringList()) << status << body;
    }

    // The keyed lists need a key; without one nothing is asked.
    server.clearRequests();
    test::await(service->fetchVercelAIGatewayModels());
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_TRUE(keys->saveAPIKey(QStringLiteral("hf-key"), QStringLiteral("HuggingFace")));
    server.handle("GET", "/v1/models", answer(200, R"({"data":[{"id":"m/b"},{"id":"m/a"}]})"));
    test::await(service->fetchHuggingFaceModels());
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer hf-key");
    EXPECT_EQ(service->huggingFaceModels(), QStringList({"m/a", "m/b"}));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("HuggingFaceSelectedModel")), std::nullopt);  // not selected
}

TEST_F(AIServiceTest, SelectingOllamaChecksAndListsTheServer) {
    defaults.set(QStringLiteral("ollamaBaseURL"), server.baseUrl());
    server.handle("GET", "/", answer(200, "Ollama is running", "text/plain"));
    server.handle("GET", "/v1/models", answer(200, R"({"data":[{"id":"llama3.2"}]})"));
    const auto service = makeService();
    QEventLoop loop;
    QObject::connect(&service->ollamaService(), &OllamaService::availableModelsChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    service->setSelectedProvider(AIProvider::ollama);
    loop.exec();
    EXPECT_TRUE(service->connectedProviders().contains(AIProvider::ollama));
    EXPECT_EQ(service->availableModels(AIProvider::ollama), QStringList({"llama3.2"}));
    EXPECT_EQ(service->ollamaService().selectedModel(), "llama3.2");

    service->selectModel(QStringLiteral("qwen3"));
    EXPECT_EQ(service->ollamaService().selectedModel(), "qwen3");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("ollamaSelectedModel")), "qwen3");
    EXPECT_EQ(defaultModel(AIProvider::ollama, defaults), "qwen3");

    service->updateOllamaBaseURL(QStringLiteral("http://127.0.0.1:1"));
    std::optional<bool> connected;
    service->checkOllamaConnection([&](bool c) { connected = c; });
    spinUntil([&] { return connected.has_value(); });
    EXPECT_EQ(connected, false);
    EXPECT_EQ(baseURL(AIProvider::ollama, defaults), "http://127.0.0.1:1");
}
