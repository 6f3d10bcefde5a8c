// The text steps between the engine's text and the paste, for a dictation of 1,000
// words: output filter, paragraph formatting, 200 word-replacement rules kept as the
// controller keeps them (ReplacementRules: read again only after the store announces a
// change), and fitting the result to the cursor context. DictationTextPipelineRulesRead
// reads the rules from the store at each run instead (the cost after a rule change).
#include "dictation/dictation_text.h"
#include "dictation/text/paragraph_formatter.h"
#include "dictation/text/text_insertion_formatter.h"
#include "dictation/text/transcription_output_filter.h"
#include "dictation/text/word_replacement_service.h"
#include "model/store/data_store.h"

#include <benchmark/benchmark.h>

#include <QStringList>

using namespace quillsong;

namespace {

// 1,000 words of dictation-like text: sentences of 6 to 14 words, some fillers,
// an annotation, a reasoning block, a few words that rules replace.
QString dictation() {
    static const QStringList vocabulary{
        QStringLiteral("the"),       QStringLiteral("meeting"), QStringLiteral("tomorrow"),   QStringLiteral("should"),
        QStringLiteral("cover"),     QStringLiteral("budget"),  QStringLiteral("um"),         QStringLiteral("and"),
        QStringLiteral("quarterly"), QStringLiteral("teh"),     QStringLiteral("numbers"),    QStringLiteral("we"),
        QStringLiteral("discussed"), QStringLiteral("with"),    QStringLiteral("kubernetes"), QStringLiteral("team"),
        QStringLiteral("uh,"),       QStringLiteral("before"),  QStringLiteral("lunch"),      QStringLiteral("github")};
    QStringList words;
    QString text = QStringLiteral("<think>the user wants a memo</think> ");
    int sentenceLength = 6;
    int inSentence = 0;
    for (int i = 0; i < 1000; ++i) {
        QString word = vocabulary[(i * 7 + i / 3) % vocabulary.size()];
        if (inSentence == 0) word[0] = word[0].toUpper();
        text += word;
        if (++inSentence == sentenceLength) {
            text += QStringLiteral(". ");
            inSentence = 0;
            sentenceLength = 6 + (i % 9);
        } else {
            text += QLatin1Char(' ');
        }
        if (i == 500) text += QStringLiteral("[BLANK_AUDIO] ");
    }
    return text;
}

std::unique_ptr<DataStore> storeWithRules(int count) {
    auto store = DataStore::open(DataStore::inMemoryPath);
    for (int i = 0; i < count; ++i) {
        WordReplacement rule;
        rule.originalText = QStringLiteral("spelling%1, variant%1").arg(i);
        rule.replacementText = QStringLiteral("Word%1").arg(i);
        (void)store->insert(rule);
    }
    const QList<QPair<QString, QString>> hits{{QStringLiteral("teh"), QStringLiteral("the")},
                                              {QStringLiteral("kubernetes"), QStringLiteral("Kubernetes")},
                                              {QStringLiteral("github"), QStringLiteral("GitHub")},
                                              {QStringLiteral("東京"), QStringLiteral("Tokyo")}};
    for (const auto& [original, replacement] : hits) {
        WordReplacement rule;
        rule.originalText = original;
        rule.replacementText = replacement;
        (void)store->insert(rule);
    }
    return store;
}

void textSteps(benchmark::State& state, bool keptRules) {
    const QString raw = dictation();
    auto store = storeWithRules(int(state.range(0)) - 4);
    ReplacementRules kept(store.get());
    const auto context = AccessibilityTextReader::makeCursorContext(QStringLiteral("Notes: "), QString());
    for (auto _ : state) {
        QString text = TranscriptionOutputFilter::filterTranscription(raw, true);
        text = formatParagraphs(text);
        text = keptRules ? WordReplacementService::applyReplacements(text, kept.rules())
                         : WordReplacementService::applyReplacements(text, *store);
        text =
            TextInsertionFormatter::applySpacing(TextInsertionFormatter::applyCapitalization(text, context), context);
        benchmark::DoNotOptimize(text);
    }
}

void DictationTextPipeline(benchmark::State& state) { textSteps(state, true); }
BENCHMARK(DictationTextPipeline)->Arg(200)->Unit(benchmark::kMicrosecond);

void DictationTextPipelineRulesRead(benchmark::State& state) { textSteps(state, false); }
BENCHMARK(DictationTextPipelineRulesRead)->Arg(200)->Unit(benchmark::kMicrosecond);

void OutputFilter(benchmark::State& state) {
    const QString raw = dictation();
    for (auto _ : state) benchmark::DoNotOptimize(TranscriptionOutputFilter::filterTranscription(raw, true));
}
BENCHMARK(OutputFilter)->Unit(benchmark::kMicrosecond);

void ParagraphFormatting(benchmark::State& state) {
    const QString text = TranscriptionOutputFilter::filterTranscription(dictation(), true);
    for (auto _ : state) benchmark::DoNotOptimize(formatParagraphs(text));
}
BENCHMARK(ParagraphFormatting)->Unit(benchmark::kMicrosecond);

void WordReplacements(benchmark::State& state) {
    const QString text = TranscriptionOutputFilter::filterTranscription(dictation(), true);
    auto store = storeWithRules(int(state.range(0)) - 4);
    for (auto _ : state) benchmark::DoNotOptimize(WordReplacementService::applyReplacements(text, *store));
}
BENCHMARK(WordReplacements)->Arg(200)->Unit(benchmark::kMicrosecond);

// The same rules read once, as the dictation controller keeps them between dictations.
void WordReplacementsKeptRules(benchmark::State& state) {
    const QString text = TranscriptionOutputFilter::filterTranscription(dictation(), true);
    const QList<WordReplacement> rules = storeWithRules(int(state.range(0)) - 4)->wordReplacements(true);
    for (auto _ : state) benchmark::DoNotOptimize(WordReplacementService::applyReplacements(text, rules));
}
BENCHMARK(WordReplacementsKeptRules)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The filter logs one line per call; keep the measurement free of it.
    qputenv("QT_LOGGING_RULES", "com.quellstone.quillsongmac.*=false");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
