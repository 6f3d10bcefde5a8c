// A custom endpoint on this machine behind a company proxy (http_proxy set, the proxy
// on loopback): the recording goes straight to the endpoint, the proxy sees nothing.
#include "cloud/cloud_transcription_service.h"
#include "cloud_fixture.h"
#include "model/credentials/api_key_manager.h"
#include "support/test_services.h"

#include <QUuid>

using namespace quillsong;
using namespace quillsong::test;

namespace {

using LocalEndpointBehindProxy = CloudTest;

TEST_F(LocalEndpointBehindProxy, CustomEndpointOnLocalhostIsReachedDirectly) {
    RawHttpServer proxy;
    proxy.handle("POST", ".*", [](const RawRequest&, RawResponse& res) { res.body = R"({"text":"via the proxy"})"; });
    qputenv("http_proxy", proxy.baseUrl().toUtf8());
    const QUuid id = QUuid::createUuid();
    ASSERT_TRUE(testKeys().saveCustomModelAPIKey(QStringLiteral("local-key"), id));
    server.handle("POST", "/v1/audio/transcriptions",
                  [](const RawRequest&, RawResponse& res) { res.body = R"({"text":"from this machine"})"; });
    CustomCloudModel model;
    model.id = id;
    model.name = model.modelName = QStringLiteral("whisper-local");
    model.apiEndpoint = QString(server.baseUrl()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")) +
                        QStringLiteral("/v1/audio/transcriptions");
    CloudTranscriptionService service(testCloudServices());
    const Outcome out = run([&] { return service.transcribe(audioPath, model); });
    EXPECT_EQ(out.text, QStringLiteral("from this machine")) << out;
    EXPECT_TRUE(proxy.requests().empty());
    EXPECT_EQ(server.count("/v1/audio/transcriptions"), 1u);
    testKeys().deleteCustomModelAPIKey(id);
    qunsetenv("http_proxy");
}

}  // namespace
