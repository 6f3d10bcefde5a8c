// WAV files: the whole-file decoder and the windowed reader over the same bytes.
#include "engines/wav_reader.h"
#include "fuzz/fuzz_target.h"

#include <QBuffer>

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(wav_reader) {
    (void)decodeWav(data);
    QByteArray bytes = data;
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    WavReader reader;
    if (!reader.open(&device).isEmpty()) return;
    std::vector<float> samples;
    while (reader.samplesLeft() > 0 && reader.read(samples, 4096)) samples.clear();
}
