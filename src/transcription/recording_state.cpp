#include "transcription/recording_state.h"

namespace quillsong {

QString toText(RecordingState state) {
    switch (state) {
    case RecordingState::idle: return QStringLiteral("idle");
    case RecordingState::starting: return QStringLiteral("starting");
    case RecordingState::recording: return QStringLiteral("recording");
    case RecordingState::transcribing: return QStringLiteral("transcribing");
    case RecordingState::enhancing: return QStringLiteral("enhancing");
    case RecordingState::busy: return QStringLiteral("busy");
    }
    return {};
}

}  // namespace quillsong
