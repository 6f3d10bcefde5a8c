#pragma once
#include <QCoroTask>
#include <QString>
#include <optional>

#include "engines/model_file_check.h"

namespace quillsong {

// Decides whether a model file may reach a loader: its header and tensor table are
// walked with bounds (modelFileProblem), then it is loaded once in a short-lived
// child process, so that a loader that aborts or overflows on a corrupt file takes
// down the child instead of the app. A file that passed is remembered by path, size
// and modification time for the rest of the run.
class ModelFileVerifier {
public:
    // None when the file is usable, else why not (for the log and the message shown).
    static QCoro::Task<std::optional<QString>> verify(QString path, ModelFileKind kind);
    // Whether `path` passed verify() unchanged in this run.
    static bool isVerified(const QString& path);

    // The program the child runs: this executable by default (tests name the app binary).
    static void setProbeProgram(const QString& program);
    // The processor time a child may spend on one file before it is stopped (120 s).
    static void setProbeCpuSeconds(int seconds);
    // The argument that makes the app a probe child: `--probe-model <kind> <path>`.
    static QString probeArgument() { return QStringLiteral("--probe-model"); }
    // The child's side: loads the file with the engine's own loader and frees it.
    // Exit code 0 when it loaded, 1 when the loader refused it, 2 on bad arguments.
    static int runProbe(int argc, char** argv);

private:
    // The walk and the child's load; `before` is the file's fingerprint when asked.
    static QCoro::Task<std::optional<QString>> check(QString path, ModelFileKind kind, QString before);
};

}  // namespace quillsong
