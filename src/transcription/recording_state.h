#pragma once
#include <QString>

namespace quillsong {

// Where the dictation controller is in one dictation.
enum class RecordingState { idle, starting, recording, transcribing, enhancing, busy };

QString toText(RecordingState state);

}  // namespace quillsong
