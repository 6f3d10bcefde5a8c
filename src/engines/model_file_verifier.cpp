#include "engines/model_file_verifier.h"

#include <ggml.h>
#include <llama.h>
#include <parakeet.h>
#include <whisper.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroProcess>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/log/log.h"
#include "platform/paths/app_paths.h"

namespace quillsong {

namespace {

const Log& modelFileVerifierLog() {
    static const Log log("ModelManagement", "ModelFileVerifier");
    return log;
}

// A loader that runs away on a file spends processor time: the child is held to a
// budget of it, which a busy machine does not shrink (the largest published models
// load within a few seconds of it). The wall-clock bound only ends a child that stalls
// without computing, and leaves room for a machine loaded many times over.
int g_probeCpuSeconds = 120;
constexpr int kProbeTimeoutMs = 20 * 60'000;

QString& probeProgram() {
    static QString program;
    return program;
}

// What identifies a file that passed: the same inode with the same size and
// modification time (a rename keeps it; a rewrite or a replacement does not).
QString fingerprint(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

// Files that passed, kept across runs so that a model is loaded in a child once, not
// at every start: one fingerprint a line in the cache folder.
QString verifiedListPath() { return AppPaths::cacheDir() + QStringLiteral("/verified-models"); }

QSet<QString>& verified() {
    static QSet<QString> files = [] {  // main thread only
        QSet<QString> read;
        QFile list(verifiedListPath());
        if (list.open(QIODevice::ReadOnly))
            for (int lines = 0; lines < 10000 && !list.atEnd(); ++lines)
                read.insert(QString::fromLatin1(list.readLine(256).trimmed()));
        return read;
    }();
    return files;
}

QHash<QString, QFuture<std::optional<QString>>>& checksInFlight() {
    static QHash<QString, QFuture<std::optional<QString>>> running;  // main thread only
    return running;
}

void remember(const QString& print) {
    verified().insert(print);
    QSaveFile list(verifiedListPath());
    if (!list.open(QIODevice::WriteOnly)) return;
    for (const QString& line : std::as_const(verified())) list.write(line.toLatin1() + '\n');
    list.commit();
}

// In the child: only the loaders' errors reach stderr, where the parent reads its reason.
void errorsOnly(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

bool loads(ModelFileKind kind, const QByteArray& path) {
    switch (kind) {
    case ModelFileKind::whisper: {
        whisper_log_set(errorsOnly, nullptr);
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        params.flash_attn = true;
        whisper_context* context = whisper_init_from_file_with_params(path.constData(), params);
        if (!context) return false;
        whisper_free(context);
        return true;
    }
    case ModelFileKind::parakeet: {
        parakeet_log_set(errorsOnly, nullptr);
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        parakeet_context* context = parakeet_init_from_file_with_params(path.constData(), params);
        if (!context) return false;
        parakeet_free(context);
        return true;
    }
    case ModelFileKind::vad: {
        whisper_log_set(errorsOnly, nullptr);
        whisper_vad_context_params params = whisper_vad_default_context_params();
        params.use_gpu = false;
        params.n_threads = 1;
        whisper_vad_context* context = whisper_vad_init_from_file_with_params(path.constData(), params);
        if (!context) return false;
        whisper_vad_free(context);
        return true;
    }
    case ModelFileKind::gguf: {
        llama_log_set(errorsOnly, nullptr);
        llama_backend_init();
        llama_model_params params = llama_model_default_params();
        params.n_gpu_layers = 0;
        llama_model* model = llama_model_load_from_file(path.constData(), params);
        if (!model) return false;
        llama_model_free(model);
        return true;
    }
    }
    return false;
}

// The last line the child wrote, for the log (loader messages name the fault).
QString lastLine(const QByteArray& output) {
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return lines.isEmpty() ? QString() : QString::fromUtf8(lines.last().trimmed()).left(300);
}

}  // namespace

void ModelFileVerifier::setProbeProgram(const QString& program) { probeProgram() = program; }

void ModelFileVerifier::setProbeCpuSeconds(int seconds) { g_probeCpuSeconds = seconds; }

bool ModelFileVerifier::isVerified(const QString& path) {
    const QString print = fingerprint(path);
    return !print.isEmpty() && verified().contains(print);
}

QCoro::Task<std::optional<QString>> ModelFileVerifier::verify(QString path, ModelFileKind kind) {
    const QString before = fingerprint(path);
    if (!before.isEmpty() && verified().contains(before)) co_return std::nullopt;
    // One check a file at a time: a second caller (the warm-up and the start-up check
    // of the current model) waits for the first one's verdict.
    const QString key = before.isEmpty() ? path : before;
    if (const auto running = checksInFlight().constFind(key); running != checksInFlight().cend()) {
        QFuture<std::optional<QString>> verdict = *running;
        co_return co_await verdict;
    }
    QPromise<std::optional<QString>> verdict;
    verdict.start();
    checksInFlight().insert(key, verdict.future());
    auto checking = check(path, kind, before);
    const std::optional<QString> problem = co_await std::move(checking);
    checksInFlight().remove(key);
    verdict.addResult(problem);
    verdict.finish();
    co_return problem;
}

QCoro::Task<std::optional<QString>> ModelFileVerifier::check(QString path, ModelFileKind kind, QString before) {
    const QFileInfo info(path);
    if (auto problem = modelFileProblem(path, kind)) {
        modelFileVerifierLog().error(QStringLiteral("Refusing %1: %2").arg(path, *problem));
        co_return problem;
    }

    const QString program = probeProgram().isEmpty() ? QCoreApplication::applicationFilePath() : probeProgram();
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardOutputFile(QProcess::nullDevice());
    // In a sanitizer build a leak report at exit is no verdict on the file.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
    child.setProcessEnvironment(environment);
    // A crash of the child is expected on a bad file: no core file for it.
    const rlim_t cpuSeconds = rlim_t(std::max(g_probeCpuSeconds, 1));
    child.setChildProcessModifier([cpuSeconds] {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        const rlimit cpu{cpuSeconds, cpuSeconds + 1};  // SIGXCPU, then SIGKILL
        setrlimit(RLIMIT_CPU, &cpu);
    });
    auto started = qCoro(child).start(program, {probeArgument(), modelFileKindName(kind), info.absoluteFilePath()},
                                      QIODevice::ReadOnly);
    if (!co_await std::move(started)) {
        modelFileVerifierLog().error(
            QStringLiteral("The model check could not start %1: %2").arg(program, child.errorString()));
        co_return QStringLiteral("the model check could not run");
    }
    auto finished = qCoro(child).waitForFinished(kProbeTimeoutMs);
    const bool ended = co_await std::move(finished);
    std::optional<QString> problem;
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
        problem = QStringLiteral("loading it did not finish");
    } else if (child.exitStatus() != QProcess::NormalExit &&
               (child.exitCode() == SIGXCPU || child.exitCode() == SIGKILL)) {
        problem = QStringLiteral("loading it did not finish");  // its processor time ran out
    } else if (child.exitStatus() != QProcess::NormalExit) {
        problem = QStringLiteral("its loader crashed on it");
    } else if (child.exitCode() != 0) {
        problem = QStringLiteral("its loader refused it");
    }
    const QString detail = lastLine(child.readAllStandardError());
    if (problem) {
        modelFileVerifierLog().error(
            QStringLiteral("Refusing %1: %2%3")
                .arg(path, *problem, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
        co_return problem;
    }
    if (!before.isEmpty() && fingerprint(path) == before) remember(before);
    co_return std::nullopt;
}

int ModelFileVerifier::runProbe(int argc, char** argv) {
    if (argc < 4 || QString::fromLocal8Bit(argv[1]) != probeArgument()) return 2;
    const auto kind = modelFileKindFromName(QString::fromLocal8Bit(argv[2]));
    if (!kind) return 2;
    const QString path = QFile::decodeName(argv[3]);
    // The walk again: the child must not be the one process that trusts the file.
    if (auto problem = modelFileProblem(path, *kind)) {
        std::fprintf(stderr, "%s\n", problem->toUtf8().constData());
        return 1;
    }
    return loads(*kind, QFile::encodeName(path)) ? 0 : 1;
}

}  // namespace quillsong
