#pragma once
#include "dictation/transcription_session.h"

#include <QByteArray>
#include <QList>

#include <mutex>

namespace quillsong {

// Holds the audio chunks of a recording until its session is prepared. The audio
// thread appends; the hand-over drains the held chunks into the session's handler
// under the same lock and installs it, so every chunk reaches the handler in the
// order it was captured.
class EarlyChunkBuffer {
public:
    void append(const QByteArray& chunk) {
        std::lock_guard lock(m_mutex);
        if (m_target) {
            m_target(chunk);
            return;
        }
        if (!m_dropping) m_chunks.append(chunk);
    }
    void handOver(AudioChunkHandler handler) {
        std::lock_guard lock(m_mutex);
        for (const QByteArray& chunk : std::as_const(m_chunks)) handler(chunk);
        m_chunks.clear();
        m_target = std::move(handler);
    }
    // No session wants the audio: drop what is held and what comes.
    void discard() {
        std::lock_guard lock(m_mutex);
        m_chunks.clear();
        m_target = nullptr;
        m_dropping = true;
    }
    qsizetype heldChunks() const {
        std::lock_guard lock(m_mutex);
        return m_chunks.size();
    }

private:
    mutable std::mutex m_mutex;
    QList<QByteArray> m_chunks;
    AudioChunkHandler m_target;
    bool m_dropping = false;
};

}  // namespace quillsong
