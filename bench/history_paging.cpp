// The history browser against 100,000 entries of realistic length (a few words to a
// few hundred, some accented): the store's queries (first page, a page deep in the
// history, searches that match often, rarely, only in a variation or nothing), the
// same through the browser with its row widgets, the search kept two other ways for
// comparison (a scan of the folded columns, and folding every row in an SQL function
// at query time), and what keeping the folded text and its index costs a write.
#include "model/store/data_store.h"
#include "model/store/search_folding.h"
#include "ui/history/transcription_history_view.h"

#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUILLSONG_CALLGRIND 1
#endif

using namespace quillsong;

namespace {

constexpr int kEntries = 100000;

const QStringList& vocabulary() {
    static const QStringList words = [] {
        QStringList w = QStringLiteral(
                            "the a to of and in that is for it on with as was at be this have from or by not but "
                            "we you they will can about meeting project weekly report budget client email draft "
                            "schedule review notes team call follow up tomorrow next week please send update "
                            "numbers quarter sales design launch issue fix test release plan idea question answer "
                            "summary list order invoice customer support ticket priority deadline morning evening "
                            "lunch dinner travel flight hotel doctor appointment reminder shopping groceries "
                            "birthday gift family friend kids school homework garden car repair bank payment")
                            .split(QLatin1Char(' '));
        w << QStringLiteral("café") << QStringLiteral("résumé") << QStringLiteral("naïve") << QStringLiteral("Zürich")
          << QStringLiteral("São") << QStringLiteral("Paulo") << QStringLiteral("été");
        return w;
    }();
    return words;
}

// A dictation of 3 to 300 words, mostly short, seeded by its index.
QString entryText(int i) {
    QRandomGenerator random(quint32(i) * 2654435761u);
    const int words = 3 + int(std::pow(random.generateDouble(), 2.0) * 297);
    QString text;
    for (int w = 0; w < words; ++w) {
        if (w) text += QLatin1Char(' ');
        text += vocabulary().at(int(random.bounded(vocabulary().size())));
    }
    return text + QLatin1Char('.');
}

// The store of the cases: built in a temporary folder, or, when
// QUILLSONG_BENCH_HISTORY_STORE names a file, built there once and opened again by later
// runs (building it takes the better part of a run, several minutes on a busy machine).
DataStore& store() {
    static QTemporaryDir dir;
    static std::unique_ptr<DataStore> s = [] {
        const QString kept = qEnvironmentVariable("QUILLSONG_BENCH_HISTORY_STORE");
        const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("default.store")) : kept;
        const QString built = path + QStringLiteral(".built");
        if (!kept.isEmpty() && QFile::exists(built) && QFile::exists(path)) return DataStore::open(path);
        for (const QString& stale : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
            QFile::remove(stale);
        auto opened = DataStore::open(path);
        const QDateTime base = QDateTime::currentDateTime();
        const bool saved = opened->batch([&] {
            for (int i = 0; i < kEntries; ++i) {
                Transcription t;
                t.text = i % 50 == 0 ? QString() : entryText(i);
                if (i % 7 == 0) t.enhancedText = entryText(i + kEntries);
                t.timestamp = base.addSecs(-i / 2);  // pairs of equal timestamps
                t.audioDuration = 5 + i % 120;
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
        if (saved && !kept.isEmpty()) (void)QFile(built).open(QIODevice::WriteOnly);
        return opened;
    }();
    return *s;
}

// A second connection to the same file, for the two other ways of searching.
SQLite::Database& rawConnection() {
    static std::unique_ptr<SQLite::Database> db = [] {
        auto d = std::make_unique<SQLite::Database>(store().path().toStdString(), SQLite::OPEN_READONLY);
        sqlite3_create_function(
            d->getHandle(), "fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* context, int, sqlite3_value** argv) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
                if (!text) return sqlite3_result_null(context);
                const QByteArray folded = foldForSearch(QString::fromUtf8(text)).toUtf8();
                sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
            },
            nullptr, nullptr);
        return d;
    }();
    return *db;
}

const char* searchName(int which) {
    static const char* names[] = {"report", "Café", "zanzibar", "zqxj", "ab"};
    return names[which];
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

// 0 common ("report"), 1 accented and common ("Café"), 2 only in variations
// ("zanzibar"), 3 nothing ("zqxj"), 4 two letters, below the index ("ab").
void BM_SearchPage(benchmark::State& state) {
    DataStore& s = store();
    const QString search = QString::fromUtf8(searchName(int(state.range(0))));
    state.SetLabel(searchName(int(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(s.transcriptions(pageQuery(search)));
}

// Runs one page query of the raw connection; ?1 is the folded search text, ?2 (when
// used) the same as a quoted trigram-index query.
void rawPage(benchmark::State& state, const char* sql) {
    SQLite::Statement q(rawConnection(), sql);
    const std::string folded = foldForSearch(QString::fromUtf8(searchName(int(state.range(0))))).toStdString();
    state.SetLabel(searchName(int(state.range(0))));
    for (auto _ : state) {
        q.bind(1, folded);
        if (q.getBindParameterCount() > 1) q.bind(2, "\"" + folded + "\"");
        int rows = 0;
        while (q.executeStep()) ++rows;
        q.reset();
        benchmark::DoNotOptimize(rows);
    }
}

// The same page found by scanning the folded columns, newest first, without the index.
void BM_SearchPageFoldedScan(benchmark::State& state) {
    rawPage(state,
            "SELECT pk, text FROM Transcription WHERE (text <> '' AND (instr(textFolded, ?1) > 0 OR "
            "instr(enhancedTextFolded, ?1) > 0)) OR pk IN (SELECT transcription FROM "
            "TranscriptionVariation WHERE instr(textFolded, ?1) > 0) "
            "ORDER BY timestamp DESC, pk DESC LIMIT 20");
}

// The same page through the trigram index alone (no window of newest rows first).
void BM_SearchPageTrigramOnly(benchmark::State& state) {
    rawPage(state,
            "SELECT pk, text FROM Transcription WHERE (text <> '' AND pk IN (SELECT rowid FROM TranscriptionSearch "
            "WHERE TranscriptionSearch MATCH ?2) AND (instr(textFolded, ?1) > 0 OR instr(enhancedTextFolded, ?1) > 0)) "
            "OR pk IN (SELECT transcription FROM TranscriptionVariation WHERE pk IN (SELECT rowid FROM "
            "VariationSearch WHERE VariationSearch MATCH ?2) AND instr(textFolded, ?1) > 0) "
            "ORDER BY timestamp DESC, pk DESC LIMIT 20");
}

// The same page with every row's text folded by an SQL function while searching.
void BM_SearchPageFoldFunction(benchmark::State& state) {
    rawPage(state,
            "SELECT pk, text FROM Transcription WHERE (text <> '' AND (instr(fold(text), ?1) > 0 OR "
            "instr(fold(enhancedText), ?1) > 0)) OR pk IN (SELECT transcription FROM "
            "TranscriptionVariation WHERE instr(fold(text), ?1) > 0) "
            "ORDER BY timestamp DESC, pk DESC LIMIT 20");
}

// The browser of the browser cases; the write cases close it first, as it would
// reload its page on every write.
std::unique_ptr<TranscriptionHistoryView>& openBrowser() {
    static std::unique_ptr<TranscriptionHistoryView> view;
    return view;
}

// Under callgrind only the browser cases' timed parts are counted (run it with
// --instr-atstart=no --collect-atstart=no), so that its instruction counts compare
// as the CPU times do; elsewhere this does nothing.
class CountedPart {
public:
    CountedPart() {
#ifdef QUILLSONG_CALLGRIND
        static const bool instrumented = [] {
            CALLGRIND_START_INSTRUMENTATION;
            return true;
        }();
        (void)instrumented;
        CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    ~CountedPart() {
#ifdef QUILLSONG_CALLGRIND
        CALLGRIND_TOGGLE_COLLECT;
#endif
    }
    CountedPart(const CountedPart&) = delete;
    CountedPart& operator=(const CountedPart&) = delete;
};

// Types `text` into the browser's search and lets the event loop's work follow: the
// layout and paint, and the deletion of what the reload let go.
void typeSearch(TranscriptionHistoryView& view, const QString& text) {
    view.setSearchText(text);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TranscriptionHistoryView& browser() {
    auto& view = openBrowser();
    if (!view) {
        view = std::make_unique<TranscriptionHistoryView>(store(), nullptr);
        view->resize(1000, 700);
        view->show();
    }
    return *view;
}

// The wall time of a browser case's timed part, given to the benchmark as its manual
// time, and the GUI thread's CPU time in it (the gui_cpu_ms counter). Pausing the
// benchmark's own timers reads the CPU clock after the wall clock as the timed part
// starts, and reading the CPU clock has the kernel check the thread's time slice: on a
// busy machine the preemption that brings lands at the start of the timed part, and a
// whole round of the other processes' slices was counted in it. Here the CPU clock is
// read before the wall clock at the start and after it at the end.
class TimedPart {
public:
    TimedPart(benchmark::State& state, double& cpuSeconds) : m_state(state), m_cpuSeconds(cpuSeconds) {
        m_cpuStart = threadCpuSeconds();
        m_wallStart = std::chrono::steady_clock::now();
    }
    ~TimedPart() {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - m_wallStart;
        m_cpuSeconds += threadCpuSeconds() - m_cpuStart;
        m_state.SetIterationTime(wall.count());
    }
    TimedPart(const TimedPart&) = delete;
    TimedPart& operator=(const TimedPart&) = delete;

    static void report(benchmark::State& state, double cpuSeconds) {
        state.counters["gui_cpu_ms"] = benchmark::Counter(cpuSeconds * 1e3, benchmark::Counter::kAvgIterations);
    }

private:
    static double threadCpuSeconds() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }

    benchmark::State& m_state;
    double& m_cpuSeconds;
    double m_cpuStart = 0;
    std::chrono::steady_clock::time_point m_wallStart;
};

// The browser itself: a search typed into it, the reload building the page's row
// widgets (clearing the search again is not timed).
void BM_BrowserSearch(benchmark::State& state) {
    TranscriptionHistoryView& view = browser();
    const QString search = QString::fromUtf8(searchName(int(state.range(0))));
    state.SetLabel(searchName(int(state.range(0))));
    double cpu = 0;
    for (auto _ : state) {
        {
            const TimedPart timed(state, cpu);
            const CountedPart counted;
            typeSearch(view, search);
        }
        benchmark::DoNotOptimize(view.displayedTranscriptions().size());
        typeSearch(view, QString());
    }
    TimedPart::report(state, cpu);
}

// The browser's first page: a search cleared, the newest 20 rows built again.
void BM_BrowserFirstPage(benchmark::State& state) {
    TranscriptionHistoryView& view = browser();
    double cpu = 0;
    for (auto _ : state) {
        typeSearch(view, QStringLiteral("zqxj"));
        {
            const TimedPart timed(state, cpu);
            const CountedPart counted;
            typeSearch(view, QString());
        }
        benchmark::DoNotOptimize(view.displayedTranscriptions().size());
    }
    TimedPart::report(state, cpu);
}

void BM_NewestCheck(benchmark::State& state) {
    DataStore& s = store();
    TranscriptionQuery q;
    q.limit = 1;
    for (auto _ : state) benchmark::DoNotOptimize(s.transcriptions(q));
}

// The write path: a new entry of typical length (arg 1: with a variation).
void BM_InsertEntry(benchmark::State& state) {
    openBrowser().reset();
    DataStore& s = store();
    int i = 0;
    for (auto _ : state) {
        Transcription t;
        t.text = entryText(++i);
        if (!s.insert(t)) state.SkipWithError("insert failed");
        if (state.range(0)) {
            TranscriptionVariation v;
            v.presetId = QStringLiteral("email");
            v.text = entryText(i + 7);
            if (!s.addVariation(t, v)) state.SkipWithError("insert failed");
        }
        state.PauseTiming();
        if (!s.remove(t)) state.SkipWithError("remove failed");
        state.ResumeTiming();
    }
}

// The same write with the trigram index's triggers gone, on a store of its own: the
// difference to BM_InsertEntry is what the index costs; BM_Fold what the folding costs.
void BM_InsertEntryWithoutIndex(benchmark::State& state) {
    static QTemporaryDir dir;
    static std::unique_ptr<DataStore> s = [] {
        const QString path = dir.filePath(QStringLiteral("plain.store"));
        { auto created = DataStore::open(path); }
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            for (const char* t : {"TranscriptionSearchInsert", "TranscriptionSearchDelete", "TranscriptionSearchUpdate",
                                  "VariationSearchInsert", "VariationSearchDelete", "VariationSearchUpdate"})
                db.exec(std::string("DROP TRIGGER ") + t);
        }
        return DataStore::open(path);
    }();
    int i = 0;
    for (auto _ : state) {
        Transcription t;
        t.text = entryText(++i);
        if (!s->insert(t)) state.SkipWithError("insert failed");
        state.PauseTiming();
        if (!s->remove(t)) state.SkipWithError("remove failed");
        state.ResumeTiming();
    }
}

void BM_Fold(benchmark::State& state) {
    const QString text = entryText(state.range(0) ? 3 : 4) + (state.range(0) ? QStringLiteral(" café") : QString());
    state.SetLabel(state.range(0) ? "accented" : "ascii");
    for (auto _ : state) benchmark::DoNotOptimize(foldForSearch(text));
}

}  // namespace

BENCHMARK(BM_FirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPage)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPageFoldedScan)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPageTrigramOnly)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPageFoldFunction)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BrowserFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserSearch)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertEntry)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertEntryWithoutIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fold)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    openBrowser().reset();
    return 0;
}
