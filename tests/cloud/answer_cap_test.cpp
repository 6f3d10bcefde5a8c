// A peer that answers with a huge body: the answer is refused while it arrives instead
// of filling memory (and the views) with it.
#include <gtest/gtest.h>

#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "support/async.h"
#include "support/loopback_http.h"

using namespace quillsong;
using namespace quillsong::test;

TEST(CloudAnswers, ABodyOverTheCapIsATransportErrorNotAnAnswer) {
    LoopbackHttpServer server;
    const std::string huge(size_t(cloud::kMaxAnswerBytes) + 4096, 'x');
    server.handle(QStringLiteral("POST"), QStringLiteral("/huge"), [&](const auto&, httplib::Response& res) {
        res.set_content("{\"text\":\"" + huge + "\"}", "application/json");
    });
    server.handle(QStringLiteral("POST"), QStringLiteral("/fine"), [](const auto&, httplib::Response& res) {
        res.set_content(R"({"text":"hello"})", "application/json");
    });
    const auto post = [&](const char* path) {
        return cloud::send("POST", cloud::makeRequest(server.url(QString::fromLatin1(path)), 30000), "{}", {});
    };
    try {
        await(post("/huge"));
        ADD_FAILURE() << "a huge answer was accepted";
    } catch (const NetworkTransportError& error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The server's answer is larger than 8 MiB."));
    }
    EXPECT_EQ(await(post("/fine")).body, QByteArray(R"({"text":"hello"})"));
}
