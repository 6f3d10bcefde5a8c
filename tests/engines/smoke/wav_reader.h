// Reads a 16 kHz mono 16-bit PCM WAV file (what sox writes for the test clip).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillsong::test {

inline std::vector<float> readWav16kMono(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](size_t at) {
        uint16_t v = 0;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path + " is not a WAV file");
    bool format_ok = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size()) break;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            format_ok = u16(body) == 1 && u16(body + 2) == 1 && u32(body + 4) == 16000 && u16(body + 14) == 16;
            if (!format_ok) throw std::runtime_error(path + " is not 16 kHz mono 16-bit PCM");
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (!format_ok) break;
            std::vector<float> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(int16_t(u16(body + 2 * i))) / 32768.0f;
            return samples;
        }
        at = body + size + (size & 1);
    }
    throw std::runtime_error(path + " has no PCM data");
}

}  // namespace quillsong::test
