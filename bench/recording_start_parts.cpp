// Component figures of the recording start's mode selection, each beside the cost the
// same step had when it was done the former way, in the same process:
//
// DesktopEntryLookup: the frontmost window's desktop entry by its WM_CLASS over the
//   machine's applications folders. Arg 0: the folders read and every desktop file
//   parsed at each look-up (the search path alternates, so the index is read anew);
//   1: the kept index (a stat of each folder and file).
// SettingsBurst: the three settings a mode writes at recording start. Arg 0: each
//   change written and synced before the call returns (synchronize() after each);
//   1: the calls return at once and one write follows on the writer thread.
#include "platform/defaults/user_defaults.h"
#include "platform/x11/desktop_file_id.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

void DesktopEntryLookup(benchmark::State& state) {
    const bool kept = state.range(0) == 1;
    const QByteArray original = qgetenv("XDG_DATA_HOME");
    QTemporaryDir other;
    int files = 0;
    for (const DesktopApplication& app : installedDesktopApplications()) files += app.id.isEmpty() ? 0 : 1;
    bool flip = false;
    for (auto _ : state) {
        if (!kept) {
            // Another search path: the index cannot be kept.
            flip = !flip;
            qputenv("XDG_DATA_HOME", flip ? other.path().toUtf8() : original);
        }
        benchmark::DoNotOptimize(desktopApplicationForWindowClass(QStringLiteral("quillsong-bench-none"),
                                                                  QStringLiteral("Quillsong-bench-none")));
    }
    qputenv("XDG_DATA_HOME", original);
    state.counters["applications"] = files;
}
BENCHMARK(DesktopEntryLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SettingsBurst(benchmark::State& state) {
    const bool coalesced = state.range(0) == 1;
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    for (int i = 0; i < 200; ++i) defaults.set(QStringLiteral("filler%1").arg(i), QStringLiteral("value %1").arg(i));
    defaults.synchronize();
    int n = 0;
    for (auto _ : state) {
        ++n;
        defaults.set(QStringLiteral("SelectedLanguage"), n % 2 ? QStringLiteral("de") : QStringLiteral("en"));
        if (!coalesced) defaults.synchronize();
        defaults.set(QStringLiteral("isAIEnhancementEnabled"), n % 2 == 0);
        if (!coalesced) defaults.synchronize();
        defaults.set(QStringLiteral("CurrentTranscriptionModel"), QStringLiteral("ggml-tiny"));
        if (!coalesced) defaults.synchronize();
        state.PauseTiming();
        QCoreApplication::processEvents();  // the write is handed over, untimed
        defaults.synchronize();
        state.ResumeTiming();
    }
}
BENCHMARK(SettingsBurst)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
