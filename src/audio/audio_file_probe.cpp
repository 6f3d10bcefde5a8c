#include "audio/audio_file_probe.h"

#include "audio/wav_file.h"

#include <QFile>

#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace quillsong::audio {
namespace {

bool decodesAFrame(AVFormatContext* format, int streamIndex) {
    const AVStream* stream = format->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    bool ok =
        ctx && avcodec_parameters_to_context(ctx, stream->codecpar) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool decoded = false;
    for (int packets = 0; ok && !decoded && packets < 64 && av_read_frame(format, packet) >= 0; ++packets) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(ctx, packet) >= 0)
            decoded = avcodec_receive_frame(ctx, frame) >= 0 && frame->nb_samples > 0;
        av_packet_unref(packet);
    }
    if (ok && !decoded && avcodec_send_packet(ctx, nullptr) >= 0)  // a very short file: drain the decoder
        decoded = avcodec_receive_frame(ctx, frame) >= 0 && frame->nb_samples > 0;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return decoded;
}

}  // namespace

// A plain PCM WAV whose header counts exactly the samples the file holds (every
// recording of ours once it is closed) is measured from its header: a dictation
// never needs FFmpeg and its libraries in memory. Anything else is FFmpeg's to read.
std::optional<AudioFileProbe> probeExactPcmWav(const QString& path) {
    const std::optional<WavInfo> info = readWavInfo(path);
    if (!info || info->formatTag != 1 || info->channels < 1 || info->sampleRate < 1) return std::nullopt;
    if (info->bitsPerSample != 8 && info->bitsPerSample != 16 && info->bitsPerSample != 24 && info->bitsPerSample != 32)
        return std::nullopt;
    const std::int64_t blockAlign = std::int64_t(info->channels) * info->bitsPerSample / 8;
    const std::int64_t data = info->fileSize - kWavHeaderSize;
    // An odd data size may be followed by its pad byte; nothing else may follow.
    const bool exact = data == info->dataSize || (info->dataSize % 2 == 1 && data == info->dataSize + 1);
    if (!exact || info->dataSize < blockAlign || info->dataSize % blockAlign != 0) return std::nullopt;
    AudioFileProbe probe;
    probe.durationSeconds = timestampSeconds(info->dataSize / blockAlign, 1, int(info->sampleRate));
    probe.decodable = true;
    return probe;
}

std::optional<AudioFileProbe> probeAudioFile(const QString& path) {
    if (std::optional<AudioFileProbe> wav = probeExactPcmWav(path)) return wav;
    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* format = nullptr;
    const QByteArray native = QFile::encodeName(path);
    if (avformat_open_input(&format, native.constData(), nullptr, nullptr) < 0) return std::nullopt;
    AudioFileProbe probe;
    probe.durationSeconds = std::numeric_limits<double>::quiet_NaN();
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const AVStream* stream = format->streams[index];
            if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
                probe.durationSeconds =
                    timestampSeconds(stream->duration, stream->time_base.num, stream->time_base.den);
            else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
                probe.durationSeconds = timestampSeconds(format->duration, 1, AV_TIME_BASE);
            probe.decodable = decodesAFrame(format, index);
        }
    }
    avformat_close_input(&format);
    return probe;
}

}  // namespace quillsong::audio
