#pragma once
// Shared pieces of the credentials tests: the log capture, and a loopback HTTP server
// that answers with the status a test picks and records what it receives.
#include "support/log_capture.h"
#include "support/loopback_http.h"
#include "support/rigs.h"

#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillsong::test {

// A service name no other test process uses.
inline QString uniqueService() {
    return QStringLiteral("com.quellstone.Quillsong.test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A loopback server (support/loopback_http.h) that answers every GET with the status
// `status` picks for the request (a 302 points at /elsewhere) and an empty JSON body.
class StatusServer : public LoopbackHttpServer {
public:
    explicit StatusServer(std::function<int(const HttpRequestRecord&)> status)
        : LoopbackHttpServer(Connections::closedAfterEachAnswer) {
        handle(QStringLiteral("GET"), QStringLiteral(".*"),
               [status = std::move(status)](const HttpRequestRecord& request, httplib::Response& response) {
                   response.status = status(request);
                   if (response.status == 302) response.set_header("Location", "/elsewhere");
                   response.set_content("{}", "application/json");
               });
    }
};

}  // namespace quillsong::test
