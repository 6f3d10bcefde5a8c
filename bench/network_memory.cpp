// Peak memory of the exchanges that take the most bytes from a peer: a cloud answer
// far over the answer cap (a 500 MB body, chunked or with a Content-Length; it is
// refused while it arrives), the update feed and the announcements polled at start
// (the same bodies, over their 1 MiB caps) and a model download (a 300 MB body
// streamed to a file). A
// local server thread sends the bytes as fast as the client takes them. Reports the rise
// of the process's peak resident memory (VmHWM, reset before each run through
// /proc/self/clear_refs) over the resident memory before the run; the goal is a rise of
// a few MiB over the answer cap (8 MiB) and of a few MiB for the download, whatever the
// size of the body.
//   QUILLSONG_BENCH_ANSWER_MB (default 500), QUILLSONG_BENCH_DOWNLOAD_MB (default 300)
#include "cloud/cloud_http.h"
#include "engines/model_download.h"
#include "platform/updater/update_checker.h"
#include "shell/announcements_service.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace quillsong;

namespace {

double statusMB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

int envMB(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Answers one connection with `bodyBytes` bytes, chunked or with Content-Length, and
// stops when the client goes.
class BulkServer {
public:
    BulkServer(qint64 bodyBytes, bool chunked) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, bodyBytes, chunked] { serve(bodyBytes, chunked); });
    }
    ~BulkServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    QUrl url(const char* path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

private:
    void serve(qint64 bodyBytes, bool chunked) {
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0) return;
        char request[65536];
        ::recv(client, request, sizeof request, 0);  // the request fits one read here
        QByteArray head =
            chunked ? "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                    : "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          QByteArray::number(bodyBytes) + "\r\n\r\n";
        send(client, head);
        const QByteArray slice(64 * 1024, 'x');
        const QByteArray chunk = QByteArray::number(slice.size(), 16) + "\r\n" + slice + "\r\n";
        for (qint64 sent = 0; sent < bodyBytes; sent += slice.size())
            if (!send(client, chunked ? chunk : slice)) break;
        if (chunked) send(client, "0\r\n\r\n");
        ::close(client);
    }
    static bool send(int fd, const QByteArray& data) {
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

template <class T>
T finish(QCoro::Task<T>&& task) {
    std::optional<T> result;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            result = T{};
        }
        loop.quit();
    };
    QCoro::Task<void> running = runner();
    if (!result) loop.exec();
    return std::move(*result);
}

void finishVoid(QCoro::Task<void>&& task) {
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {}
        done = true;
        loop.quit();
    };
    QCoro::Task<void> running = runner();
    if (!done) loop.exec();
}

// Argument 1: a chunked body; 0: one with a Content-Length.
void BM_OversizedCloudAnswer(benchmark::State& state) {
    const qint64 bytes = qint64(envMB("QUILLSONG_BENCH_ANSWER_MB", 500)) << 20;
    const bool chunked = state.range(0) == 1;
    state.SetLabel(chunked ? "chunked" : "content-length");
    for (auto _ : state) {
        BulkServer server(bytes, chunked);
        const double before = statusMB("VmRSS:");
        resetPeak();
        finish(cloud::send("POST", cloud::makeRequest(server.url("/v1/chat/completions"), 600000), "{}", {}));
        state.counters["peak_rise_MB"] = statusMB("VmHWM:") - before;
        state.counters["after_rise_MB"] = statusMB("VmRSS:") - before;
    }
}
BENCHMARK(BM_OversizedCloudAnswer)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// The feeds polled at start: the update feed and the announcements, each far over its
// own cap. Argument 0: the update feed, 1: announcements; argument 1: chunked or not.
void BM_OversizedFeed(benchmark::State& state) {
    const qint64 bytes = qint64(envMB("QUILLSONG_BENCH_ANSWER_MB", 500)) << 20;
    const bool announcements = state.range(0) == 1;
    const bool chunked = state.range(1) == 1;
    state.SetLabel(QStringLiteral("%1, %2")
                       .arg(announcements ? QStringLiteral("announcements") : QStringLiteral("update feed"),
                            chunked ? QStringLiteral("chunked") : QStringLiteral("content-length"))
                       .toStdString());
    for (auto _ : state) {
        BulkServer server(bytes, chunked);
        const double before = statusMB("VmRSS:");
        resetPeak();
        if (announcements) {
            AnnouncementsService::Environment environment;
            environment.siteUrl = server.url("").toString();
            environment.now = [] { return QDateTime::currentDateTimeUtc(); };
            AnnouncementsService service(environment);
            finishVoid(service.fetchAnnouncements());
        } else {
            updater::UpdateChecker checker;
            finish(checker.check(server.url("/appcast.xml"), QStringLiteral("1.0")));
        }
        state.counters["peak_rise_MB"] = statusMB("VmHWM:") - before;
    }
}
BENCHMARK(BM_OversizedFeed)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ModelDownload(benchmark::State& state) {
    const qint64 bytes = qint64(envMB("QUILLSONG_BENCH_DOWNLOAD_MB", 300)) << 20;
    QTemporaryDir dir;
    QNetworkAccessManager network;
    for (auto _ : state) {
        BulkServer server(bytes, false);
        const double before = statusMB("VmRSS:");
        resetPeak();
        const DownloadOutcome outcome =
            finish(downloadToFile(network, server.url("/model.bin"), dir.filePath(QStringLiteral("model.bin"))));
        state.counters["peak_rise_MB"] = statusMB("VmHWM:") - before;
        state.counters["ok"] = outcome.ok ? 1 : 0;
        QFile::remove(dir.filePath(QStringLiteral("model.bin")));
    }
}
BENCHMARK(BM_ModelDownload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
