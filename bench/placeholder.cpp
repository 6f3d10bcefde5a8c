// A first benchmark, so the harness has something to run: the cost of a UTF-8
// round trip through QString, which every transcript takes on its way to the UI.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

static void QStringUtf8RoundTrip(benchmark::State& state) {
    const QByteArray utf8 =
        QByteArray("Quillsong turns speech into text \xE2\x80\x94 schnell und genau. ").repeated(int(state.range(0)));
    for (auto _ : state) {
        const QString text = QString::fromUtf8(utf8);
        benchmark::DoNotOptimize(text.toUtf8());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8.size());
}
BENCHMARK(QStringUtf8RoundTrip)->Arg(1)->Arg(100);

BENCHMARK_MAIN();
