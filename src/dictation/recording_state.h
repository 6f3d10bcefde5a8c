#pragma once

namespace quillsong {

// Where the dictation controller is in one dictation.
enum class RecordingState { idle, starting, recording, transcribing, enhancing, busy };

}  // namespace quillsong
