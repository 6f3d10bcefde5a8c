/*
 * Turns a sound file into 16-bit interleaved samples held in memory. A plain PCM WAV is copied
 * straight from disk; anything else goes from demuxer to decoder to resampler, each converted
 * frame being appended to the result. The resampler keeps the file's rate and changes just sample
 * format and channel layout. At the end of input the decoder is drained first and the resampler
 * after it, since the decoder's last frames still pass through the resampler.
 */
#include "audio/sound_decoder.h"

#include "audio/wav_file.h"

#include <QFile>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace quillsong::audio {
namespace {

// Owns the FFmpeg objects of one decoding, so decodeSound can return early at any step. The free
// functions accept pointers that are still null, which covers a setup that stopped halfway.
struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Appends the converted samples of one decoded frame; false on a conversion error.
bool convert(Decoder& d, const AVFrame* frame, DecodedSound& out) {
    // An upper bound that includes samples the resampler still holds. A null frame means no new
    // input and drains that rest.
    const int room = swr_get_out_samples(d.swr, frame ? frame->nb_samples : 0);
    if (room < 0) return false;
    if (room == 0) return true;
    const qsizetype at = out.samples.size();
    // Two bytes per sample: room for 1024 stereo frames is 1024 * 2 * 2 = 4096 bytes. The write
    // pointer is taken after the resize, which may move the buffer.
    out.samples.resize(at + qsizetype(room) * 2 * out.channels);
    auto* dst = reinterpret_cast<uint8_t*>(out.samples.data() + at);
    const int got = swr_convert(d.swr, &dst, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
    if (got < 0) return false;
    // Cuts the unused part of the estimate, so the next frame follows without a gap.
    out.samples.resize(at + qsizetype(got) * 2 * out.channels);
    return true;
}

// A canonical 16-bit PCM WAV of one or two channels (the built-in sounds) is already
// what the decoder would give: it is read as it is, without opening FFmpeg.
std::optional<DecodedSound> readCanonicalWav(const QString& path, double maxSeconds) {
    // None here is not final: decodeSound then tries FFmpeg on the same path.
    const std::optional<WavInfo> info = readWavInfo(path);
    if (!info || info->formatTag != 1 || info->bitsPerSample != 16 || info->sampleRate == 0 ||
        (info->channels != 1 && info->channels != 2))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(kWavHeaderSize)) return std::nullopt;
    const qint64 frameBytes = 2 * info->channels;
    // The header's size may exceed what the file really holds, so the smaller of the two counts.
    qint64 bytes = std::min<qint64>(info->dataSize, file.size() - kWavHeaderSize);
    // The time limit is counted in whole frames: 30 s of 44100 Hz stereo is 1,323,000 frames of 4
    // bytes, or 5,292,000 bytes.
    bytes = std::min<qint64>(bytes, qint64(maxSeconds * info->sampleRate) * frameBytes);
    bytes -= bytes % frameBytes;
    if (bytes <= 0) return std::nullopt;
    DecodedSound sound;
    sound.samples = file.read(bytes);
    if (sound.samples.size() != bytes) return std::nullopt;
    sound.sampleRate = int(info->sampleRate);
    sound.channels = info->channels;
    return sound;
}

}  // namespace

std::optional<DecodedSound> decodeSound(const QString& path, double maxSeconds) {
    if (auto wav = readCanonicalWav(path, maxSeconds)) return wav;
    // Declared before the Decoder so that it is destroyed after it: the temporary copy is removed
    // once FFmpeg has closed it.
    std::unique_ptr<QTemporaryFile> native;
    QString file = path;
    if (path.startsWith(QLatin1Char(':'))) {
        QFile resource(path);
        native.reset(QTemporaryFile::createNativeFile(resource));
        if (!native) return std::nullopt;
        file = native->fileName();
    }
    // This level applies to FFmpeg in the whole process, not just to this decoding.
    av_log_set_level(AV_LOG_ERROR);
    Decoder d;
    if (!d.packet || !d.frame) return std::nullopt;
    const QByteArray name = QFile::encodeName(file);
    if (avformat_open_input(&d.format, name.constData(), nullptr, nullptr) < 0) return std::nullopt;
    if (avformat_find_stream_info(d.format, nullptr) < 0) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return std::nullopt;
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || avcodec_parameters_to_context(d.codec, d.format->streams[index]->codecpar) < 0 ||
        avcodec_open2(d.codec, codec, nullptr) < 0)
        return std::nullopt;
    if (d.codec->sample_rate <= 0 || d.codec->ch_layout.nb_channels <= 0) return std::nullopt;

    DecodedSound out;
    out.sampleRate = d.codec->sample_rate;
    // Mono stays mono; a 5.1 file with 6 channels gets 2, and the resampler does the mixing.
    out.channels = d.codec->ch_layout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, out.channels);
    AVChannelLayout inLayout;
    // Some files give a channel count without speaker positions. The default layout for that count
    // stands in, as the resampler needs positions to mix.
    if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, d.codec->ch_layout.nb_channels);
    else av_channel_layout_copy(&inLayout, &d.codec->ch_layout);
    const int ok = swr_alloc_set_opts2(&d.swr, &outLayout, AV_SAMPLE_FMT_S16, out.sampleRate, &inLayout,
                                       d.codec->sample_fmt, d.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ok < 0 || swr_init(d.swr) < 0) return std::nullopt;

    // In bytes and a multiple of the frame size, so the truncation at the end never splits a
    // frame.
    const qsizetype limit = qsizetype(maxSeconds * out.sampleRate) * 2 * out.channels;
    // Takes every frame the decoder has ready. Needing more input and having reached the end both
    // count as success; another decoder error or a failed conversion makes decodeSound return
    // none.
    const auto receive = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_frame(d.codec, d.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            const bool converted = convert(d, d.frame, out);
            av_frame_unref(d.frame);
            if (!converted) return false;
        }
    };
    // The size is checked between packets, so the output may run past the limit by what the last
    // packet gave. Packets of other streams, such as cover art, are read and dropped.
    while (out.samples.size() <= limit && av_read_frame(d.format, d.packet) >= 0) {
        const bool ours = d.packet->stream_index == index;
        // A broken packet is skipped, as players do; what decodes is kept.
        if (ours && avcodec_send_packet(d.codec, d.packet) >= 0 && !receive()) {
            av_packet_unref(d.packet);
            return std::nullopt;
        }
        av_packet_unref(d.packet);
    }
    // A null packet tells the decoder that input has ended, which releases the frames it was
    // holding back.
    if (avcodec_send_packet(d.codec, nullptr) >= 0 && !receive()) return std::nullopt;
    if (!convert(d, nullptr, out)) return std::nullopt;
    if (out.samples.size() > limit) out.samples.truncate(limit);
    if (out.samples.isEmpty()) return std::nullopt;
    return out;
}

}  // namespace quillsong::audio
