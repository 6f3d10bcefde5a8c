// The request path of the enhancement service against a loopback chat server, with
// the real AI service, key store and store file.
#include "enhancement_fixture.h"

#include "cloud/cloud_http.h"
#include "enhancement/chat_request.h"
#include "enhancement/enhancement_prompts.h"
#include "model/presets/built_in_preset_ids.h"
#include "support/async.h"
#include "support/raw_http_server.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <thread>

using namespace quillsong;
using namespace quillsong::test;

namespace {

AIEnhancementError::Case failureOf(QCoro::Task<EnhancementResult>&& task) {
    try {
        await(std::move(task));
    } catch (const AIEnhancementError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no failure";
    return AIEnhancementError::Case::customError;
}

TEST(EnhancementService, SendsThePromptsAndReturnsTheFilteredAnswer) {
    EnhancementFixture f;
    ASSERT_TRUE(f.service->isConfigured());
    f.addWord(QStringLiteral("Zeta"));
    f.addWord(QStringLiteral("alpha"));
    const RewritePreset preset = f.addPreset(QStringLiteral("Mine"), QStringLiteral("Say it in 100% plain words."));
    f.service->selectPreset(preset);
    f.service->setUseClipboardContext(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("clip text"));
    f.service->captureClipboardContext();
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("<think>hmm</think>\n<answer>Clean text.</answer> ")),
                        "application/json");
    });

    const EnhancementResult result = await(f.service->enhance(QStringLiteral("uh clean text")));
    EXPECT_EQ(result.text, QStringLiteral("Clean text."));
    EXPECT_EQ(result.presetName, QStringLiteral("Mine"));

    ASSERT_EQ(f.server.requestCount(), 1u);
    const HttpRequestRecord request = f.server.lastRequest();
    EXPECT_EQ(request.header("Authorization"), "Bearer " + f.key.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonObject body = jsonBody(request);
    const QString expectedSystem =
        EnhancementPrompts::fillTemplate(QStringLiteral("Say it in 100% plain words.")) +
        EnhancementPrompts::contextBlocks({std::nullopt, QStringLiteral("clip text"), std::nullopt,
                                           QStringLiteral("Important Vocabulary: alpha, Zeta")});
    ASSERT_TRUE(expectedSystem.contains(
        QStringLiteral("\n\n<CLIPBOARD_CONTEXT>\nclip text\n</CLIPBOARD_CONTEXT>\n\n[WARNING]")));
    const QString expectedUser = QStringLiteral("\n<TRANSCRIPT>\nuh clean text\n</TRANSCRIPT>");
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("test-model"));
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value("content").toString(), expectedSystem)
        << messages[0].toObject().value("content").toString().toStdString() << "\n----\n"
        << expectedSystem.toStdString();
    EXPECT_EQ(messages[1].toObject().value("role").toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject().value("content").toString(), expectedUser);
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
    EXPECT_EQ(body.value("stream"), QJsonValue(false));
    EXPECT_FALSE(body.contains("reasoning_effort"));
    EXPECT_EQ(f.service->lastSystemMessageSent(), expectedSystem);
    EXPECT_EQ(f.service->lastUserMessageSent(), expectedUser);

    // The clipboard switch off: the captured text stays out of the prompt.
    f.service->setUseClipboardContext(false);
    await(f.service->enhance(QStringLiteral("again")));
    EXPECT_FALSE(f.service->lastSystemMessageSent()->contains(QStringLiteral("clip text")));
}

TEST(EnhancementService, FallsBackToTheDefaultPresetAndTheAssistantInstructions) {
    EnhancementFixture f;
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("ok")), "application/json");
    });
    RewritePreset regular;
    regular.id = PresetIds::regular;
    regular.name = QStringLiteral("Regular");
    regular.systemPrompt = QStringLiteral("Regular rules");
    regular.isPredefined = true;
    ASSERT_TRUE(f.store->insert(regular));

    // Nothing selected: the default preset's prompt, and no preset name.
    EXPECT_EQ(await(f.service->enhance(QStringLiteral("a"))).presetName, std::nullopt);
    EXPECT_EQ(f.service->lastSystemMessageSent(), EnhancementPrompts::fillTemplate(QStringLiteral("Regular rules")));

    // The assistant: its instructions even though its record is missing; no tags.
    RewritePreset unwrapped = f.addPreset(QStringLiteral("Raw"), QStringLiteral("raw"), false, false);
    f.service->setSelectedPresetId(PresetIds::assistant);
    await(f.service->enhance(QStringLiteral("b")));
    EXPECT_EQ(f.service->lastSystemMessageSent(), EnhancementPrompts::assistantInstructions());
    f.service->selectPreset(unwrapped);
    await(f.service->enhance(QStringLiteral("c")));
    EXPECT_EQ(f.service->lastSystemMessageSent(), QStringLiteral("raw"));
    EXPECT_EQ(f.service->lastUserMessageSent(), QStringLiteral("\nc"));

    // A further rewrite with a preset: its prompt and the vocabulary, one line break.
    f.addWord(QStringLiteral("Quillsong"));
    f.service->setUseClipboardContext(true);
    RewritePreset assistant;
    assistant.id = PresetIds::assistant;
    const EnhancementResult variation = await(f.service->enhanceWithPreset(QStringLiteral("d"), assistant));
    EXPECT_EQ(variation.presetName, std::nullopt);
    EXPECT_EQ(f.service->lastSystemMessageSent(),
              EnhancementPrompts::assistantInstructions() +
                  EnhancementPrompts::vocabularyBlock(QStringLiteral("Important Vocabulary: Quillsong"), true));
}

TEST(EnhancementService, EmptyTextAndMissingConfigurationSendNothing) {
    EnhancementFixture f(/*withKey=*/false);
    EXPECT_FALSE(f.service->isConfigured());
    EXPECT_EQ(failureOf(f.service->enhance(QStringLiteral("text"))), AIEnhancementError::Case::notConfigured);
    EXPECT_EQ(f.server.requestCount(), 0u);

    // An override goes to its own endpoint, configured or not.
    f.server.handle("POST", "/other", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("from override")), "application/json");
    });
    RewritePreset preset;
    preset.systemPrompt = QStringLiteral("p");
    AIProviderOverride override{AIProvider::openAI, QStringLiteral("gpt-5-mini"), QStringLiteral("k2"),
                                f.server.url(QStringLiteral("/other")).toString()};
    EXPECT_EQ(await(f.service->enhanceWithPreset(QStringLiteral("t"), preset, override)).text,
              QStringLiteral("from override"));
    const QJsonObject body = jsonBody(f.server.lastRequest());
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("gpt-5-mini"));
    EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 1.0);
    EXPECT_EQ(body.value("reasoning_effort").toString(), QStringLiteral("minimal"));
    EXPECT_EQ(f.server.lastRequest().header("Authorization"), "Bearer k2");

    // Empty text: nothing sent, the last messages stay.
    const auto lastSystem = f.service->lastSystemMessageSent();
    EXPECT_EQ(await(f.service->enhanceWithPreset(QString(), preset, override)).text, QString());
    EXPECT_EQ(f.server.requestCount(), 1u);
    EXPECT_EQ(f.service->lastSystemMessageSent(), lastSystem);

    // An endpoint that is no URL.
    override.baseURL = QString();
    try {
        await(f.service->enhanceWithPreset(QStringLiteral("t"), preset, override));
        ADD_FAILURE();
    } catch (const AIEnhancementError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Invalid provider URL"));
    }
}

TEST(EnhancementService, AnswersMapToErrorsAndOnlyPassingFailuresAreRetried) {
    EnhancementFixture f;
    ManualRequestClock clock(*f.service, true);
    std::mutex mutex;
    std::vector<std::pair<int, std::string>> script;  // status and body, one per request
    std::vector<int> arrivals;
    f.server.handle("POST", "/v1/chat/completions", [&](const HttpRequestRecord&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        const auto [status, body] = script.empty() ? std::pair{200, chatAnswer("ok")} : script.front();
        if (!script.empty()) script.erase(script.begin());
        arrivals.push_back(status);
        res.status = status;
        res.set_content(body, "application/json");
    });
    auto run = [&](std::vector<std::pair<int, std::string>> answers) -> std::pair<std::optional<QString>, QString> {
        {
            std::lock_guard lock(mutex);
            script = std::move(answers);
            arrivals.clear();
        }
        clock.advance(60000);  // past the rate limit of the run before
        clock.clearWaits();
        try {
            return {await(f.service->enhance(QStringLiteral("text"))).text, {}};
        } catch (const AIEnhancementError& error) {
            return {std::nullopt, error.description()};
        }
    };

    auto [ok, none] = run({{503, "busy"}, {200, chatAnswer("second")}});
    EXPECT_EQ(ok, QStringLiteral("second"));
    EXPECT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(clock.waits(), std::vector<int>{1000});

    const std::string echoed = "bad key " + f.key.toStdString();
    auto [unauthorised, message] = run({{401, echoed}});
    EXPECT_FALSE(unauthorised);
    EXPECT_EQ(message, QStringLiteral("HTTP 401: bad key ••••"));  // the echoed key is masked
    EXPECT_EQ(arrivals.size(), 1u);

    EXPECT_EQ(run({{201, chatAnswer("created")}}).second,
              QStringLiteral("HTTP 201: ") + QString::fromStdString(chatAnswer("created")));
    EXPECT_EQ(run({{200, "not json"}}).second, QStringLiteral("AI enhancement failed to process the text."));
    EXPECT_EQ(run({{200, R"({"choices":[{"message":{"content":""}}]})"}}).second,
              QStringLiteral("AI enhancement failed to process the text."));
    EXPECT_EQ(run({{400, "\xff\xfe"}}).second, QStringLiteral("HTTP 400: Could not decode error response."));

    // The provider's own message reaches the user, not its JSON; an exhausted quota is
    // not retried.
    const std::string quota =
        R"({"error":{"message":"You exceeded your current quota, please check your plan and billing details.",)"
        R"("type":"insufficient_quota","param":null,"code":"insufficient_quota"}})";
    EXPECT_EQ(
        run({{429, quota}}).second,
        QStringLiteral("The AI provider's quota or credit is used up (HTTP 429): You exceeded your current quota, "
                       "please check your plan and billing details."));
    EXPECT_EQ(arrivals.size(), 1u);
    const std::string overloaded = R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
    EXPECT_EQ(
        run({{529, overloaded}, {529, overloaded}, {529, overloaded}}).second,
        QStringLiteral(
            "The AI provider's server encountered an error. Please try again later. The provider said: Overloaded"));
    EXPECT_EQ(arrivals.size(), 3u);
    EXPECT_EQ(run({{400, "[]"}}).second, QStringLiteral("HTTP 400: []"));
    EXPECT_EQ(run({{403, R"({"type":"error","error":{"type":"permission_error"}})"}}).second,
              QStringLiteral("HTTP 403: permission_error"));
    EXPECT_EQ(run({{404, R"({"error":{"message":"The model `x` does not exist","code":"model_not_found"}})"}}).second,
              QStringLiteral("HTTP 404: The model `x` does not exist"));

    EXPECT_EQ(run({{429, R"({"error":{"message":"Slow down.","type":"rate_limit_error"}})"},
                   {429, R"({"error":{"message":"Slow down.","type":"rate_limit_error"}})"},
                   {429, R"({"error":{"message":"Slow down.","type":"rate_limit_error"}})"}})
                  .second,
              QStringLiteral("Rate limit exceeded. Please try again later. The provider said: Slow down."));
    ASSERT_EQ(arrivals.size(), 3u);
    // Each retry waits twice as long as the one before; the retries need no other wait
    // for the rate limit.
    EXPECT_EQ(clock.waits(), (std::vector<int>{1000, 2000}));
}

TEST(EnhancementService, TransportFailuresTimeOutsAndCancellation) {
    EnhancementFixture f;
    ManualRequestClock clock(*f.service, true);
    cloud::setRequestTimeoutOverride(300);
    HeldAnswers held;
    f.server.handle("POST", "/v1/chat/completions", held.handler(chatAnswer("late")));
    // Three time-outs end in a network error.
    EXPECT_EQ(failureOf(f.service->enhance(QStringLiteral("t"))), AIEnhancementError::Case::networkError);
    EXPECT_EQ(held.arrived(), 3);
    cloud::setRequestTimeoutOverride(std::nullopt);

    // Cancelled while the answer is held back: the cancellation ends it, not a time-out.
    CancellationToken token;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (held.arrived() == 4) token.cancel();
    });
    poll.start(10);
    clock.advance(60000);
    EXPECT_EQ(failureOf(f.service->enhance(QStringLiteral("t"), token)), AIEnhancementError::Case::cancelled);
    EXPECT_EQ(held.arrived(), 4);
    poll.stop();

    // Nothing listens there: the transport's own error at once, no retry.
    UserDefaults::standard().set(QStringLiteral("customProviderBaseURL"), QStringLiteral("http://127.0.0.1:1/v1"));
    try {
        await(f.service->enhance(QStringLiteral("t")));
        ADD_FAILURE();
    } catch (const AIEnhancementError& error) {
        EXPECT_EQ(error.errorCase(), AIEnhancementError::Case::transportError);
        EXPECT_EQ(error.urlErrorCode(), -1004);
    }
}

TEST(EnhancementService, RedirectIsNeverFollowedWithTheKeyOrTheText) {
    EnhancementFixture f;
    RawHttpServer elsewhere("127.0.0.2");
    elsewhere.handle("POST", ".*", [](const RawRequest&, RawResponse& res) { res.body = "{}"; });
    for (const int status : {302, 307}) {
        SCOPED_TRACE(status);
        f.server.handle("POST", "/v1/chat/completions", [&](const HttpRequestRecord&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", (elsewhere.baseUrl() + QStringLiteral("/v1/chat/completions")).toStdString());
        });
        try {
            await(f.service->enhance(QStringLiteral("private words")));
            ADD_FAILURE() << "the redirect was followed";
        } catch (const AIEnhancementError& error) {
            EXPECT_EQ(error.errorCase(), AIEnhancementError::Case::transportError);
            EXPECT_TRUE(error.description().contains(QStringLiteral("redirected the request to 127.0.0.2")))
                << error.description().toStdString();
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(EnhancementService, CloudRequestStartsAreSpacedBySecond) {
    EnhancementFixture f;
    ManualRequestClock clock(*f.service, false);
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer("ok"), "application/json");
    });
    auto sent = [&] {
        std::vector<QString> texts;
        for (const HttpRequestRecord& request : f.server.requests())
            texts.push_back(jsonBody(request)["messages"].toArray().last()["content"].toString());
        return texts;
    };
    // Three calls at once: the first starts now, the others are given starts a second
    // apart and none is sent before its wait ends.
    const QStringList words{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    auto a = f.service->enhance(words[0]);
    auto b = f.service->enhance(words[1]);
    auto c = f.service->enhance(words[2]);
    await(std::move(a));
    EXPECT_EQ(clock.waits(), (std::vector<int>{1000, 2000}));
    EXPECT_EQ(sent().size(), 1u);
    clock.fireNext();
    await(std::move(b));
    EXPECT_EQ(sent().size(), 2u);
    ASSERT_EQ(clock.pendingCount(), 1u);
    clock.fireNext();
    await(std::move(c));
    const std::vector<QString> texts = sent();
    ASSERT_EQ(texts.size(), 3u);
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_TRUE(texts[i].contains(words[int(i)])) << texts[i].toStdString();

    // A start a second after the last one is made at once.
    clock.advance(1000);
    clock.clearWaits();
    await(f.service->enhance(QStringLiteral("d")));
    EXPECT_TRUE(clock.waits().empty());
}

TEST(ChatRequest, BodiesOfBothFormats) {
    struct Case {
        const char* model;
        double temperature;
        const char* effort;
    };
    const Case cases[] = {
        {"GPT-5", 1.0, nullptr},          {"gpt-5-mini", 1.0, "minimal"},        {"gpt-5-nano", 1.0, "minimal"},
        {"gemini-2.5-flash", 0.3, "low"}, {"gemini-2.5-flash-lite", 0.3, "low"}, {"Gemini-2.5-Flash", 0.3, nullptr},
        {"gpt-oss-120b", 0.3, "low"},     {"openai/gpt-oss-120b", 0.3, nullptr},
    };
    for (const Case& c : cases) {
        const QJsonObject body = chatRequestBody(ChatWireFormat::chatCompletions, QString::fromUtf8(c.model),
                                                 QStringLiteral("s"), QStringLiteral("u"));
        EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), c.temperature) << c.model;
        EXPECT_EQ(body.value("reasoning_effort").toString(), c.effort ? QString::fromUtf8(c.effort) : QString())
            << c.model;
        EXPECT_EQ(body.contains("reasoning_effort"), c.effort != nullptr) << c.model;
    }
    const QJsonObject anthropic = chatRequestBody(ChatWireFormat::anthropicMessages, QStringLiteral("claude"),
                                                  QStringLiteral("s"), QStringLiteral("u"));
    EXPECT_EQ(anthropic.value("max_tokens").toInt(), 8192);
    EXPECT_EQ(anthropic.value("system").toString(), QStringLiteral("s"));
    EXPECT_EQ(anthropic.value("messages").toArray(), (QJsonArray{QJsonObject{{"role", "user"}, {"content", "u"}}}));
    EXPECT_FALSE(anthropic.contains("temperature") || anthropic.contains("stream"));
}

TEST(EnhancementService, AnthropicMessagesOnTheMovedHost) {
    EnhancementFixture f;
    ASSERT_TRUE(f.keys.saveAPIKey(QStringLiteral("ant-key"), QStringLiteral("Anthropic")));
    UserDefaults::standard().set(aiProviderBaseURLSettingKey(AIProvider::anthropic), f.server.baseUrl());
    f.ai->setSelectedProvider(AIProvider::anthropic);
    f.server.handle("POST", "/v1/messages", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(R"({"content":[{"type":"text","text":"  <p>Done</p>\n"}]})", "application/json");
    });
    EXPECT_EQ(await(f.service->enhance(QStringLiteral("t"))).text, QStringLiteral("Done"));
    const HttpRequestRecord request = f.server.lastRequest();
    EXPECT_EQ(request.header("x-api-key"), "ant-key");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(jsonBody(request).value("model").toString(), f.ai->currentModel());
    EXPECT_EQ(f.service->providerDisplayName(), QStringLiteral("Anthropic"));
}

}  // namespace

namespace {

TEST(EnhancementService, ContextBlocksFollowTheSwitchesInTheirOrder) {
    EnhancementFixture f;
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("ok")), "application/json");
    });
    const RewritePreset preset = f.addPreset(QStringLiteral("P"), QStringLiteral("p"), false);
    f.service->selectPreset(preset);
    f.addWord(QStringLiteral("Qt"));
    f.service->setSelectedTextReader([]() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("sel"); });
    int captures = 0;
    f.service->setWindowTextCapture([&captures]() -> QCoro::Task<std::optional<QString>> {
        ++captures;
        co_return QStringLiteral("window");
    });
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    f.service->captureClipboardContext();

    // Window context off: no window is read, and neither captured text is sent.
    await(f.service->captureScreenContext());
    EXPECT_EQ(captures, 0);
    await(f.service->enhance(QStringLiteral("t")));
    const QString vocabulary = EnhancementPrompts::vocabularyBlock(QStringLiteral("Important Vocabulary: Qt"), false);
    const QString outsideWarning =
        EnhancementPrompts::contextBlocks({QStringLiteral("x"), {}, {}, {}})
            .mid(QStringLiteral("\n\n<CURRENTLY_SELECTED_TEXT>\nx\n</CURRENTLY_SELECTED_TEXT>").size());
    EXPECT_EQ(f.service->lastSystemMessageSent(),
              QStringLiteral("p\n\n<CURRENTLY_SELECTED_TEXT>\nsel\n</CURRENTLY_SELECTED_TEXT>") + outsideWarning +
                  vocabulary);

    f.service->setUseClipboardContext(true);
    f.service->setUseScreenCaptureContext(true);
    await(f.service->captureScreenContext());
    EXPECT_EQ(captures, 1);
    await(f.service->enhance(QStringLiteral("t")));
    EXPECT_EQ(f.service->lastSystemMessageSent(),
              QStringLiteral("p\n\n<CURRENTLY_SELECTED_TEXT>\nsel\n</CURRENTLY_SELECTED_TEXT>"
                             "\n\n<CLIPBOARD_CONTEXT>\nclip\n</CLIPBOARD_CONTEXT>"
                             "\n\n<CURRENT_WINDOW_CONTEXT>\nwindow\n</CURRENT_WINDOW_CONTEXT>") +
                  outsideWarning + vocabulary);

    // A capture that finds nothing keeps the earlier text; dismissing the recorder drops both.
    f.service->setWindowTextCapture([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    await(f.service->captureScreenContext());
    EXPECT_EQ(f.service->lastCapturedWindowText(), QStringLiteral("window"));
    f.service->clearCapturedContext();
    EXPECT_EQ(f.service->lastCapturedClipboard(), std::nullopt);
    EXPECT_EQ(f.service->lastCapturedWindowText(), std::nullopt);
    QGuiApplication::clipboard()->clear();
    f.service->captureClipboardContext();
    EXPECT_EQ(f.service->lastCapturedClipboard(), std::nullopt);
}

TEST(EnhancementService, AnOllamaOverrideUsesTheServersOwnSettings) {
    EnhancementFixture f;
    f.ai->updateOllamaBaseURL(f.server.baseUrl());
    f.ai->updateSelectedOllamaModel(QStringLiteral("llama-local"));
    f.server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(chatAnswer(QStringLiteral("<think>x</think>local answer")), "application/json");
    });
    RewritePreset preset;
    preset.systemPrompt = QStringLiteral("p");
    const AIProviderOverride override{AIProvider::ollama, QStringLiteral("other-model"), QStringLiteral("k"),
                                      QStringLiteral("http://192.0.2.1/unused")};
    EXPECT_EQ(await(f.service->enhanceWithPreset(QStringLiteral("t"), preset, override)).text,
              QStringLiteral("local answer"));
    EXPECT_EQ(jsonBody(f.server.lastRequest()).value("model").toString(), QStringLiteral("llama-local"));

    // A failing local back-end is reported with its own message and not retried.
    f.server.handle("POST", "/v1/chat/completions",
                    [](const HttpRequestRecord&, httplib::Response& res) { res.status = 500; });
    f.server.clearRequests();
    EXPECT_EQ(failureOf(f.service->enhanceWithPreset(QStringLiteral("t"), preset, override)),
              AIEnhancementError::Case::customError);
    EXPECT_EQ(f.server.requestCount(), 1u);

    // A local model that is not loaded: its own message, at once.
    const AIProviderOverride local{AIProvider::mlxLocal, {}, {}, {}};
    try {
        await(f.service->enhanceWithPreset(QStringLiteral("t"), preset, local));
        ADD_FAILURE();
    } catch (const AIEnhancementError& error) {
        EXPECT_EQ(error.errorCase(), AIEnhancementError::Case::customError);
        EXPECT_FALSE(error.description().isEmpty());
    }
    EXPECT_EQ(f.server.requestCount(), 1u);
}

}  // namespace
