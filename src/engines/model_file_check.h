#pragma once
#include <QString>
#include <optional>

namespace quillsong {

// The model file formats the engines load.
enum class ModelFileKind {
    whisper,   // ggml whisper model
    parakeet,  // ggml Parakeet TDT model
    vad,       // ggml Silero VAD model
    gguf,      // GGUF local language model
};

QString modelFileKindName(ModelFileKind kind);  // "whisper", "parakeet", "vad", "gguf"
std::optional<ModelFileKind> modelFileKindFromName(const QString& name);

// What is wrong with the model file at `path`, or none when its header and tensor
// table are sound: a known magic and version, every count and length within bounds,
// 1 to 4 dimensions per tensor, a known tensor type, and every tensor inside the
// file. The walk reads only headers (the file is mapped, never read whole) and ends
// in a bounded number of steps whatever the file holds. It runs before any loader
// sees the file: the loaders trust their input and abort or overflow on bad files.
std::optional<QString> modelFileProblem(const QString& path, ModelFileKind kind);

}  // namespace quillsong
