#pragma once
// Long recordings reach the engines in windows of a few minutes, each cut at the
// quietest moment near its end, so that memory stays bounded whatever the file's
// length. Short ones (every ordinary dictation) go in one pass, as a whole.
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "engines/wav_reader.h"
#include "platform/async/cancellation.h"

namespace quillsong {

struct AudioWindowSizes {
    qint64 singlePassMax = qint64(5) * 60 * kEngineSampleRate;  // up to this, one pass
    qint64 window = qint64(4) * 60 * kEngineSampleRate;         // a window is at most this long
    qint64 search = qint64(30) * kEngineSampleRate;             // its cut lies in its last stretch of this
    qint64 quiet = kEngineSampleRate / 10;                      // measured in steps of this
};

// Cuts what a reader yields into windows.
class AudioWindows {
public:
    explicit AudioWindows(WavReader& reader, AudioWindowSizes sizes = {});
    // Replaces `window` with the next window, empty at the end; false when the file
    // could not be read (the reader's error()).
    bool next(std::vector<float>& window);

private:
    WavReader& m_reader;
    AudioWindowSizes m_sizes;
    std::vector<float> m_carry;  // what followed the last cut
};

// Appends a window's (or segment's) text, with a space between two texts that do not
// already meet at one.
void appendTranscript(QString& text, const QString& part);

// One engine run over 16 kHz mono samples: the text, none when it failed.
using WindowTranscriber = std::function<std::optional<QString>(std::vector<float> samples)>;

struct WindowedTranscript {
    std::optional<QString> text;  // none when a run failed, was cancelled or the file is unusable
    QString fileError;            // why the file could not be read
    int windows = 0;              // runs made
};

// The sizes the engines use; tests make them small so that their files stay short.
AudioWindowSizes audioWindowSizes();
void setAudioWindowSizes(std::optional<AudioWindowSizes> sizes);

// Transcribes what an opened reader yields with `run`, on the calling thread (the
// engine's own): in one pass when it is short, else window by window in order, joining
// the texts. A cancelled token ends it before the next window.
WindowedTranscript transcribeWindows(WavReader& reader, const WindowTranscriber& run, const CancellationToken& token,
                                     AudioWindowSizes sizes = audioWindowSizes());

}  // namespace quillsong
