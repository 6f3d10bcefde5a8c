#pragma once
// What passes between the streaming transcription service and its providers: the
// audio chunk format, the chunk source that carries audio from the recorder to the
// service, the events a provider reports and the provider interface itself.
#include "model/catalog/transcription_model.h"
#include "streaming/async_stream.h"
#include "streaming/streaming_transcription_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillsong {

// One audio chunk: 16-bit signed little-endian PCM, one channel, 16000 samples per
// second, no header (two bytes per sample). The recorder hands over one chunk per
// capture callback; chunks are never merged or split on the way to a provider and
// reach it in capture order.
using AudioChunk = QByteArray;
inline constexpr int kStreamingSampleRate = 16000;
inline constexpr int kStreamingChannels = 1;
inline constexpr int kStreamingBytesPerSample = 2;

// Takes a chunk on the thread that captured it and sends it on without waiting for
// the main thread.
using AudioSink = std::function<void(const AudioChunk&)>;

// The chunks of one recording, from the audio thread to the service's send task, or
// straight to a sink once one is attached. Buffering is unbounded: nothing is dropped
// while the connection is still opening.
class AudioChunkSource {
public:
    AudioChunkSource() : m_stream(AsyncStream<AudioChunk>::create()) {}
    ~AudioChunkSource() { finish(); }
    AudioChunkSource(const AudioChunkSource&) = delete;
    AudioChunkSource& operator=(const AudioChunkSource&) = delete;

    // Producer side, any thread, never blocks (a sink only queues). Yielding after
    // finish() has no effect.
    void yield(AudioChunk chunk) {
        std::lock_guard lock(m_mutex);
        if (m_sink) return m_sink(chunk);
        m_stream->yield(std::move(chunk));
    }
    // From now on every chunk goes to `sink` on the producer's thread; the chunks
    // buffered so far go to it first, so the order is kept. Nothing after finish().
    void attach(AudioSink sink) {
        std::lock_guard lock(m_mutex);
        if (m_stream->isFinished()) return;
        for (const AudioChunk& chunk : m_stream->takeAll()) sink(chunk);
        m_sink = std::move(sink);
    }
    // Ends the sequence once the chunks already buffered have been read; a sink gets
    // nothing more once this has returned.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_sink = nullptr;
        m_stream->finish();
    }
    // Consumer side: read by exactly one consumer.
    const std::shared_ptr<AsyncStream<AudioChunk>>& stream() const { return m_stream; }

private:
    std::mutex m_mutex;
    AudioSink m_sink;
    std::shared_ptr<AsyncStream<AudioChunk>> m_stream;
};

// One thing a provider reports.
struct StreamingTranscriptionEvent {
    enum class Kind {
        partial,         // provisional text of the speech not yet committed; replaces the previous one
        committed,       // final text of one segment
        error,           // after connect: a server error (serverError) or a transport failure; the text is incomplete
        sessionStarted,  // the session is open; at most once, during connect
    };
    Kind kind = Kind::sessionStarted;
    QString text;                                     // partial and committed
    std::shared_ptr<const TranscriptionError> error;  // error: never null
    // committed: the server's answer to the commit, which ends the wait for the final
    // text. False for a segment the server finalised on its own (Deepgram tells them
    // apart); such a segment is kept, and the wait goes on.
    bool answersCommit = true;

    static StreamingTranscriptionEvent partial(QString text) { return {Kind::partial, std::move(text), {}}; }
    static StreamingTranscriptionEvent committed(QString text, bool answersCommit = true) {
        return {Kind::committed, std::move(text), {}, answersCommit};
    }
    template <typename E>
    static StreamingTranscriptionEvent failure(const E& error) {
        return {Kind::error, {}, std::make_shared<const E>(error)};
    }
    static StreamingTranscriptionEvent sessionStarted() { return {Kind::sessionStarted, {}, {}}; }
    // The error's description; empty for the other kinds.
    QString errorDescription() const { return error ? error->localizedDescription() : QString(); }
};

using StreamingEventStream = std::shared_ptr<AsyncStream<StreamingTranscriptionEvent>>;

// One cloud service that transcribes while the user speaks. A provider object serves
// one recording: the service creates it, calls connect, then sendAudioChunk for each
// chunk, then commit, then disconnect, and drops it. Everything runs on the main
// thread's event loop; failures are thrown as TranscriptionError (a
// StreamingTranscriptionError, or a WebSocketTransportError passed on unchanged).
//
// Ordering guaranteed by the service: connect finishes before the first
// sendAudioChunk; sends never overlap; commit starts only after the last send
// finished. disconnect may run while connect or sendAudioChunk is still in flight
// (the recording was cancelled), and may run twice: the provider must end up closed.
class StreamingTranscriptionProvider {
public:
    virtual ~StreamingTranscriptionProvider() = default;

    // Called once, before anything else. `language` is the `SelectedLanguage` setting
    // or "auto"; "auto" and the empty text mean no language was chosen. An absent or
    // empty key fails with missingAPIKey before any network activity; a URL that
    // cannot be formed fails with connectionFailed("Invalid WebSocket URL"). Returns
    // once the provider can accept audio, with its receive loop running.
    virtual QCoro::Task<void> connect(TranscriptionModel model, std::optional<QString> language) = 0;
    // Sends one chunk in the provider's wire format; notConnected when no socket is
    // open. A failure concerns that chunk only.
    virtual QCoro::Task<void> sendAudioChunk(AudioChunk chunk) = 0;
    // Once connect has finished: sends chunks in the wire format from any thread
    // without waiting for the main thread, in call order, behind everything sent
    // before. A chunk the connection cannot take fails it (an error event); after
    // disconnect chunks are dropped. None when the provider has no such path (the
    // service then uses sendAudioChunk).
    virtual AudioSink audioSink() { return {}; }
    // Asks the server to finalise everything sent so far; the final text arrives later
    // as committed events. notConnected when no socket is open.
    virtual QCoro::Task<void> commit() = 0;
    // Closes the socket with code 1000 and no reason, stops the receive loop and
    // finishes the event stream. Never throws; harmless before connect, after a failed
    // connect and when called again.
    virtual QCoro::Task<void> disconnect() = 0;
    // The stream made when the provider was constructed (the same one on every call),
    // unbounded, read by the service only. Events yielded during connect stay
    // buffered until read. Ends in disconnect and when the provider is destroyed.
    virtual StreamingEventStream transcriptionEvents() const = 0;
};

}  // namespace quillsong
