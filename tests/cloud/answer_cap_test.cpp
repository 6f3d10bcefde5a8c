// Peers that send too much or hold the exchange open: a huge answer is refused while it
// arrives instead of filling memory (and the views) with it, however it is framed, and
// one peer that holds its request open neither blocks the others nor outlives a cancel.
#include <gtest/gtest.h>

#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "support/async.h"
#include "support/loopback_http.h"
#include "support/pulse_rig.h"
#include "support/waits.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace quillsong;
using namespace quillsong::test;

namespace {

// Lets handlers that hold their request open go once the test is done with them.
class Gate {
public:
    void waitOpen() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return m_open; });
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

}  // namespace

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

// A chunked answer announces no length: the reading must stop at the cap while the peer
// still keeps the socket full, long before the peer runs out of bytes to send.
TEST(CloudAnswers, AChunkedFloodIsCutOffAtTheCapWhileItArrives) {
    constexpr qint64 offered = qint64(256) << 20;
    std::atomic<qint64> sent{0};
    std::atomic<bool> peerStopped{false};
    LoopbackHttpServer server;
    server.handle(QStringLiteral("POST"), QStringLiteral("/flood"), [&](const auto&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t, httplib::DataSink& sink) {
            static const std::string slice(64 * 1024, 'x');
            if (sent < offered && sink.write(slice.data(), slice.size())) {
                sent += qint64(slice.size());
                return true;
            }
            if (sent >= offered) sink.done();
            peerStopped = true;
            return sent >= offered;
        });
    });
    try {
        await(cloud::send("POST", cloud::makeRequest(server.url(QStringLiteral("/flood")), 120000), "{}", {}));
        ADD_FAILURE() << "the flood was accepted";
    } catch (const NetworkTransportError& error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The server's answer is larger than 8 MiB."));
    }
    ASSERT_TRUE(waitUntil([&] { return peerStopped.load(); }, kEventWaitMs));
    // The cap plus what the sockets' buffers hold; all of it had Qt's reader been used.
    EXPECT_LT(sent.load(), qint64(64) << 20) << "the peer got rid of " << sent.load() << " bytes";
}

TEST(CloudAnswers, APeerHoldingItsRequestOpenBlocksNeitherOthersNorACancel) {
    Gate gate;
    std::atomic<int> held{0};
    LoopbackHttpServer server;
    server.handle(QStringLiteral("POST"), QStringLiteral("/held"), [&](const auto&, httplib::Response& res) {
        ++held;
        gate.waitOpen();
        res.set_content(R"({"text":"late"})", "application/json");
    });
    server.handle(QStringLiteral("POST"), QStringLiteral("/fine"), [](const auto&, httplib::Response& res) {
        res.set_content(R"({"text":"hello"})", "application/json");
    });
    CancellationToken token;
    // Ten minutes of budget: only the cancel can end the held exchange within the test.
    QCoro::Task<HttpAnswer> heldExchange =
        cloud::send("POST", cloud::makeRequest(server.url(QStringLiteral("/held")), 600000), "{}", token);
    ASSERT_TRUE(waitUntil([&] { return held.load() == 1; }, kEventWaitMs));
    const HttpAnswer other =
        await(cloud::send("POST", cloud::makeRequest(server.url(QStringLiteral("/fine")), 30000), "{}", {}));
    EXPECT_EQ(other.body, QByteArray(R"({"text":"hello"})"));

    token.cancel();
    try {
        await(std::move(heldExchange));
        ADD_FAILURE() << "the cancelled exchange gave an answer";
    } catch (const TranscriptionError& error) {
        EXPECT_TRUE(error.isCancellation()) << error.localizedDescription().toStdString();
    }
    gate.open();
}
