/*
 * Feeds a recording to an engine run, whole or in consecutive windows, and joins the texts.
 * AudioWindows holds back the samples after each cut and puts them at the front of the next
 * window, so none is lost or repeated. The default sizes come from a process-wide override guarded
 * by a mutex.
 */
#include "engines/audio_windows.h"

#include <limits>
#include <mutex>

namespace quillsong {

AudioWindows::AudioWindows(WavReader& reader, AudioWindowSizes sizes) : m_reader(reader), m_sizes(sizes) {}

bool AudioWindows::next(std::vector<float>& window) {
    // The carry counts towards the window's length: with the default 240 s window, a cut at 225 s
    // carries 15 s over, so 225 s more are read.
    window = std::move(m_carry);
    m_carry = {};
    if (!m_reader.read(window, m_sizes.window - qint64(window.size()))) return false;
    if (m_reader.samplesLeft() == 0) return true;  // the last window: all of it
    // The quietest step of the window's last stretch; the cut goes through its middle.
    const qint64 size = qint64(window.size());
    const qint64 from = std::max<qint64>(0, size - m_sizes.search);
    qint64 cut = size;
    double quietest = std::numeric_limits<double>::infinity();
    // A strict comparison keeps the earliest of equally quiet steps; if no step fits, cut stays at
    // size and nothing is carried.
    for (qint64 start = from; start + m_sizes.quiet <= size; start += m_sizes.quiet) {
        double energy = 0;
        for (qint64 i = start; i < start + m_sizes.quiet; ++i) energy += double(window[size_t(i)]) * window[size_t(i)];
        if (energy < quietest) {
            quietest = energy;
            cut = start + m_sizes.quiet / 2;
        }
    }
    m_carry.assign(window.begin() + cut, window.end());
    window.resize(size_t(cut));
    return true;
}

void appendTranscript(QString& text, const QString& part) {
    if (!text.isEmpty() && !part.isEmpty() && !text.back().isSpace() && !part.front().isSpace())
        text += QLatin1Char(' ');
    text += part;
}

namespace {
std::mutex g_sizesLock;
std::optional<AudioWindowSizes> g_sizes;
}  // namespace

AudioWindowSizes audioWindowSizes() {
    std::lock_guard lock(g_sizesLock);
    return g_sizes.value_or(AudioWindowSizes{});
}

void setAudioWindowSizes(std::optional<AudioWindowSizes> sizes) {
    std::lock_guard lock(g_sizesLock);
    g_sizes = sizes;
}

WindowedTranscript transcribeWindows(WavReader& reader, const WindowTranscriber& run, const CancellationToken& token,
                                     AudioWindowSizes sizes) {
    WindowedTranscript result;
    if (reader.sampleCount() <= sizes.singlePassMax) {
        std::vector<float> samples;
        if (!reader.read(samples, reader.sampleCount())) {
            result.fileError = reader.error();
            return result;
        }
        if (token.isCancelled()) return result;
        result.windows = 1;
        result.text = run(std::move(samples));
        return result;
    }
    AudioWindows windows(reader, sizes);
    QString text;
    std::vector<float> window;
    // No carry is left once the reader is empty, because next() then returns its window uncut.
    while (reader.samplesLeft() > 0) {
        if (!windows.next(window)) {
            result.fileError = reader.error();
            return result;
        }
        if (token.isCancelled()) return result;
        ++result.windows;
        const std::optional<QString> part = run(std::move(window));
        if (!part) return result;
        appendTranscript(text, *part);
    }
    // Set only after the last window, so an early return discards the partial text.
    result.text = text;
    return result;
}

}  // namespace quillsong
