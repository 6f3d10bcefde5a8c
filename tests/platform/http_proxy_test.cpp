// A company proxy on loopback with http_proxy set: this machine's own servers (a local
// Ollama, a key check on localhost) are reached directly, whatever no_proxy holds; a
// remote host name goes to the proxy, which only records the request and answers.
#include "model/credentials/key_check.h"
#include "model/credentials/model_provider_key_check.h"
#include "platform/http/http_exchange.h"
#include "support/async.h"
#include "support/raw_http_server.h"

#include <gtest/gtest.h>

using namespace quillsong;
using namespace quillsong::test;

namespace {

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("http_proxy", proxy.baseUrl().toUtf8());
        qunsetenv("no_proxy");
        qunsetenv("NO_PROXY");
        for (RawHttpServer* s : {&proxy, &local})
            s->handle("GET", ".*", [](const RawRequest&, RawResponse& res) { res.body = "{}"; });
    }
    void TearDown() override { qunsetenv("http_proxy"); }

    int get(const QString& url) {
        http::Request request;
        request.url = QUrl(url);
        request.stallMs = 10000;
        return await(http::exchange(request, {})).status;
    }
    QString port() const { return QString::number(QUrl(local.baseUrl()).port()); }

    RawHttpServer proxy;
    RawHttpServer local;
};

TEST_F(ProxyTest, OwnMachineDirectRemoteThroughTheProxy) {
    struct Case {
        const char* noProxy;
        QString url;
        bool viaProxy;
    };
    const QString here = QStringLiteral("/api/tags");
    const std::vector<Case> cases = {
        {nullptr, QStringLiteral("http://127.0.0.1:") + port() + here, false},
        {nullptr, QStringLiteral("http://localhost:") + port() + here, false},
        {"intranet.example", QStringLiteral("http://localhost:") + port() + here, false},
        {nullptr, QStringLiteral("http://api.example.invalid/v1/models"), true},
        {"intranet.example", QStringLiteral("http://api.example.invalid/v1/models"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString() + " no_proxy=" + (c.noProxy ? c.noProxy : "(unset)"));
        if (c.noProxy) qputenv("no_proxy", c.noProxy);
        else qunsetenv("no_proxy");
        const size_t proxied = proxy.requests().size();
        const size_t direct = local.requests().size();
        EXPECT_EQ(get(c.url), 200);
        EXPECT_EQ(proxy.requests().size() - proxied, c.viaProxy ? 1u : 0u);
        EXPECT_EQ(local.requests().size() - direct, c.viaProxy ? 0u : 1u);
        if (c.viaProxy) {
            EXPECT_EQ(proxy.requests().back().target, c.url.toUtf8());  // the proxy's request line
        }
    }
}

TEST_F(ProxyTest, KeyCheckOnLocalhostIsReachedDirectly) {
    // The key checks go through Qt's network stack: the same rule holds there.
    KeyCheckSettings::setBaseURLOverride(QUrl(QStringLiteral("http://localhost:") + port()));
    EXPECT_TRUE(await(verifyAPIKey(QStringLiteral("k"), ModelProvider::soniox)));
    KeyCheckSettings::setBaseURLOverride(QUrl());
    EXPECT_EQ(local.requests().size(), 1u);
    EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
