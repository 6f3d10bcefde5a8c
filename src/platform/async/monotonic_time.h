#pragma once
#include <time.h>

namespace quillsong {

// Seconds of CLOCK_MONOTONIC: the clock key times are judged on where a source gives none.
inline double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace quillsong
