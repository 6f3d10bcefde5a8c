// Every fuzz target takes each input of its checked-in corpus (seeds and the inputs that
// once crashed or misbehaved) under the sanitizers.
#include <gtest/gtest.h>

#include "fuzz/fuzz_target.h"

#include <QDir>
#include <QFile>

using namespace quillsong;

// Undefined behaviour (an out-of-range conversion, say) fails the replay, as it does a fuzz run.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

TEST(FuzzCorpus, EveryTargetTakesEachInputOfItsCorpus) {
    ASSERT_FALSE(fuzz::targets().empty());
    for (const auto& [name, target] : fuzz::targets()) {
        const QDir corpus(QStringLiteral(QUILLSONG_SOURCE_DIR "/tests/fuzz/corpus/") + name);
        const QStringList inputs = corpus.entryList(QDir::Files, QDir::Name);
        EXPECT_FALSE(inputs.isEmpty()) << "no corpus for " << name.toStdString();
        for (const QString& input : inputs) {
            SCOPED_TRACE((name + u'/' + input).toStdString());
            QFile file(corpus.filePath(input));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            target(file.readAll());
        }
        target({});  // and nothing at all
    }
}
