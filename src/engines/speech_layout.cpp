#include "engines/speech_layout.h"

#include <algorithm>
#include <cstdint>

#include "engines/wav_reader.h"

namespace quillsong {

namespace {
// Centiseconds to a sample index, rounded as whisper.cpp rounds them.
int toSample(float centiseconds) { return static_cast<int>((centiseconds / 100.0) * kEngineSampleRate + 0.5); }
}  // namespace

std::vector<float> speechOnlySamples(std::span<const float> samples, const std::vector<SpeechSpan>& spans,
                                     float overlapSeconds) {
    std::vector<float> speech;
    if (samples.empty()) return speech;
    const int last = static_cast<int>(std::min<size_t>(samples.size() - 1, INT32_MAX));
    const int overlap = static_cast<int>(overlapSeconds * kEngineSampleRate);
    const int silence = kEngineSampleRate / 10;
    for (size_t i = 0; i < spans.size(); ++i) {
        const int from = std::clamp(toSample(spans[i].t0), 0, last);
        int to = std::clamp(toSample(spans[i].t1), 0, last);
        if (i + 1 < spans.size()) to = std::min(to + std::max(overlap, 0), last);
        if (to <= from) continue;
        if (!speech.empty()) speech.insert(speech.end(), silence, 0.0f);
        speech.insert(speech.end(), samples.begin() + from, samples.begin() + to);
    }
    return speech;
}

}  // namespace quillsong
