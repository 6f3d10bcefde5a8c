// Model files: the checks a downloaded or imported model passes before an engine loads it.
#include "engines/model_file_check.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_target.h"

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(model_file) {
    const QString path = fuzz::writtenToFile(data, QStringLiteral("model.bin"));
    for (ModelFileKind kind :
         {ModelFileKind::whisper, ModelFileKind::parakeet, ModelFileKind::vad, ModelFileKind::gguf})
        (void)modelFileProblem(path, kind);
}
