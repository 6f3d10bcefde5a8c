// The store queries of the history browser against 100,000 entries: the first page,
// a page deep in the history (timestamp cursor), a search page over texts and
// variations, and the newest-entry check made on every store change.
#include "model/store/data_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace quillsong;

namespace {

constexpr int kEntries = 100000;

DataStore& store() {
    static QTemporaryDir dir;
    static std::unique_ptr<DataStore> s = [] {
        auto opened = DataStore::open(dir.filePath(QStringLiteral("default.store")));
        const QDateTime base = QDateTime::currentDateTime();
        (void)opened->batch([&] {
            for (int i = 0; i < kEntries; ++i) {
                Transcription t;
                t.text = i % 50 == 0 ? QString() : QStringLiteral("dictation number %1 about the weekly report").arg(i);
                t.timestamp = base.addSecs(-i);
                if (!opened->insert(t)) return false;
                if (i % 1000 == 0) {
                    TranscriptionVariation v;
                    v.presetId = QStringLiteral("email");
                    v.text = QStringLiteral("variation %1 mentions zanzibar").arg(i);
                    if (!opened->addVariation(t, v)) return false;
                }
            }
            return true;
        });
        return opened;
    }();
    return *s;
}

TranscriptionQuery pageQuery(const QString& search) {
    TranscriptionQuery q;
    q.searchText = search;
    q.withTextOnly = true;
    q.matchVariations = true;
    q.limit = 20;
    return q;
}

void BM_FirstPage(benchmark::State& state) {
    DataStore& s = store();
    for (auto _ : state) benchmark::DoNotOptimize(s.transcriptions(pageQuery({})));
}

void BM_DeepPage(benchmark::State& state) {
    DataStore& s = store();
    TranscriptionQuery all = pageQuery({});
    all.limit = 1;
    all.offset = 90000;
    const Transcription cursor = s.transcriptions(all).first();
    for (auto _ : state) {
        TranscriptionQuery q = pageQuery({});
        q.before = cursor.timestamp;
        q.beforePersistentId = cursor.persistentId;
        benchmark::DoNotOptimize(s.transcriptions(q));
    }
}

void BM_SearchPage(benchmark::State& state) {
    DataStore& s = store();
    const QString search = state.range(0) == 0 ? QStringLiteral("report") : QStringLiteral("zanzibar");
    for (auto _ : state) benchmark::DoNotOptimize(s.transcriptions(pageQuery(search)));
}

void BM_NewestCheck(benchmark::State& state) {
    DataStore& s = store();
    TranscriptionQuery q;
    q.limit = 1;
    for (auto _ : state) benchmark::DoNotOptimize(s.transcriptions(q));
}

}  // namespace

BENCHMARK(BM_FirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestCheck)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
