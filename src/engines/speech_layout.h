#pragma once
// The speech the voice detector found, laid out for whisper: the spans cut from the
// recording, one after another, with a little silence between them.
#include <span>
#include <vector>

namespace quillsong {

// A stretch of speech, in centiseconds of the recording (as the detector reports it).
struct SpeechSpan {
    float t0 = 0;
    float t1 = 0;
};

// The samples of `spans`, laid out as whisper.cpp lays them out when it runs the detector
// itself: each span from its start to its end, every span but the last lengthened by
// `overlapSeconds`, all bounds clamped to the last sample; 0.1 s of zeros between two
// spans; spans that come out empty are left out. Empty when no span holds a sample.
std::vector<float> speechOnlySamples(std::span<const float> samples, const std::vector<SpeechSpan>& spans,
                                     float overlapSeconds);

}  // namespace quillsong
