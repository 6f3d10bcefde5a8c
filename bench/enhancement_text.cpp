// The text steps of AI enhancement around a 1,000-word transcript: trigger-word
// detection (a hit at each end and a miss), prompt assembly and the answer filter.
#include "enhancement/enhancement_prompts.h"
#include "enhancement/model_output_filter.h"
#include "enhancement/trigger_words.h"

#include <benchmark/benchmark.h>

using namespace quillsong;

namespace {

// Cycles through the fixed pool, so the same count gives the same text on each run. The pool has
// 15 entries: words(1000) is 66 full rounds plus 10 words and ends in "and keeps". A count of zero
// gives an empty string.
QString words(int count) {
    static const QStringList pool{"the", "quick", "brown",   "fox",     "jumps",   "over",  "lazy",    "dog",
                                  "and", "keeps", "running", "through", "forest,", "until", "evening."};
    QStringList out;
    for (int i = 0; i < count; ++i) out.append(pool[i % pool.size()]);
    return out.join(u' ');
}

// None of these words occurs in the pool of words(); adding one there would turn the miss case
// into a hit.
const QStringList kTriggers{"computer", "hey computer", "assistant", "robot please"};

void TriggerWordHitBothEnds(benchmark::State& state) {
    // Built before the loop so that only the detection is timed. The leading phrase differs from
    // its trigger in case and is followed by a comma; the trailing one ends in a full stop.
    const QString text = QStringLiteral("Hey computer, ") + words(1000) + QStringLiteral(" hey computer.");
    for (auto _ : state) benchmark::DoNotOptimize(TriggerWords::detectAndStripTriggerWord(text, kTriggers));
}
BENCHMARK(TriggerWordHitBothEnds);

void TriggerWordMiss(benchmark::State& state) {
    const QString text = words(1000);
    for (auto _ : state) benchmark::DoNotOptimize(TriggerWords::detectAndStripTriggerWord(text, kTriggers));
}
BENCHMARK(TriggerWordMiss);

void PromptAssembly(benchmark::State& state) {
    RewritePreset preset;
    preset.systemPrompt = QStringLiteral("Clean the text up.");
    EnhancementPrompts::Context context;
    context.clipboard = words(200);
    context.windowText = words(500);
    context.vocabulary = QStringLiteral("Important Vocabulary: Quillsong, Qt, QCoro");
    const QString transcript = words(1000);
    // One iteration covers both the system side and the user message, so the reported time is
    // their sum.
    for (auto _ : state) {
        benchmark::DoNotOptimize(EnhancementPrompts::presetHead(preset) + EnhancementPrompts::contextBlocks(context));
        benchmark::DoNotOptimize(EnhancementPrompts::userMessage(transcript, true));
    }
}
BENCHMARK(PromptAssembly);

void AnswerFilter(benchmark::State& state) {
    // The reasoning block adds 300 words ahead of the 1,000-word answer, which sits inside two
    // nested tags.
    const QString answer = QStringLiteral("<think>") + words(300) + QStringLiteral("</think>\n<answer><p>") +
                           words(1000) + QStringLiteral("</p></answer>");
    for (auto _ : state) benchmark::DoNotOptimize(filterModelOutput(answer));
}
BENCHMARK(AnswerFilter);

}  // namespace

BENCHMARK_MAIN();
