// The main() of the benchmarks that need no more than a Qt event loop of their own
// (no widgets, no settings home, no probe child): a QCoreApplication around Google
// Benchmark's run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
