#include "file_transcription/audio_processor.h"

#include "engines/wav_reader.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

namespace quillsong {

const QString AudioProcessor::errorDomain = QStringLiteral("AudioProcessingError");

QString AudioProcessor::message(AudioProcessingError error) {
    switch (error) {
    case AudioProcessingError::invalidAudioFile: return QStringLiteral("The audio file is invalid or corrupted");
    case AudioProcessingError::conversionFailed: return QStringLiteral("Failed to convert the audio format");
    case AudioProcessingError::exportFailed: return QStringLiteral("Failed to export the processed audio");
    case AudioProcessingError::unsupportedFormat: return QStringLiteral("The audio format is not supported");
    case AudioProcessingError::sampleExtractionFailed: return QStringLiteral("Failed to extract audio samples");
    }
    return {};
}

TranscriptionError AudioProcessor::error(AudioProcessingError error) {
    return TranscriptionError(errorDomain, int(error), message(error));
}

namespace {

constexpr int kTargetRate = 16000;

struct Demuxer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Demuxer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

bool openInput(Demuxer& d, const QString& path) {
    av_log_set_level(AV_LOG_ERROR);
    const QByteArray native = QFile::encodeName(path);
    return avformat_open_input(&d.format, native.constData(), nullptr, nullptr) >= 0 &&
           avformat_find_stream_info(d.format, nullptr) >= 0;
}

QString avErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Scales samples [from, end) so that the loudest becomes 1.0 or -1.0; silence stays.
void normalizePeak(std::vector<float>& samples, std::size_t from) {
    float peak = 0;
    for (std::size_t i = from; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (!(peak > 0) || !std::isfinite(peak)) return;
    for (std::size_t i = from; i < samples.size(); ++i) samples[i] /= peak;
}

// What the pool thread hands back: samples or the failure.
struct Decoded {
    std::vector<float> samples;
    std::optional<TranscriptionError> failure;
};

Decoded decode(const QString& path, const std::atomic<bool>* cancelled) {
    using E = AudioProcessor::AudioProcessingError;
    Decoded out;
    auto fail = [&](TranscriptionError e) {
        out.samples.clear();
        out.failure = std::move(e);
        return std::move(out);
    };
    Demuxer d;
    if (!d.packet || !d.frame) return fail(AudioProcessor::error(E::conversionFailed));
    if (!openInput(d, path)) return fail(AudioProcessor::error(E::invalidAudioFile));
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) return fail(AudioProcessor::error(E::invalidAudioFile));
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || avcodec_parameters_to_context(d.codec, d.format->streams[index]->codecpar) < 0 ||
        avcodec_open2(d.codec, codec, nullptr) < 0)
        return fail(AudioProcessor::error(E::invalidAudioFile));
    const int sourceRate = d.codec->sample_rate;
    if (sourceRate <= 0 || d.codec->ch_layout.nb_channels <= 0) return fail(AudioProcessor::error(E::invalidAudioFile));
    // A rate no source has (a header that says 1 Hz) would size the output from it.
    if (!isPlausibleSampleRate(sourceRate)) return fail(AudioProcessor::error(E::unsupportedFormat));
    // Raw PCM is cut into whole frames: a file cut at an odd byte keeps all its audio.
    const int blockAlign = d.format->streams[index]->codecpar->block_align;
    const bool rawPcm = av_get_exact_bits_per_sample(d.codec->codec_id) > 0 && blockAlign > 0;

    AVChannelLayout inLayout;
    if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, d.codec->ch_layout.nb_channels);
    else av_channel_layout_copy(&inLayout, &d.codec->ch_layout);
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int configured = swr_alloc_set_opts2(&d.swr, &mono, AV_SAMPLE_FMT_FLT, kTargetRate, &inLayout,
                                               d.codec->sample_fmt, sourceRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (configured < 0 || swr_init(d.swr) < 0) return fail(AudioProcessor::error(E::unsupportedFormat));

    std::vector<float>& samples = out.samples;
    std::size_t chunkStart = 0;
    qint64 chunkFrames = 0;
    // Converts one decoded frame (none: drains the resampler).
    auto convert = [&](const AVFrame* frame) -> bool {
        const int inFrames = frame ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(d.swr, inFrames);
        if (room < 0) return false;
        if (room == 0 && frame) return true;
        const std::size_t at = samples.size();
        samples.resize(at + std::size_t(std::max(room, 0)));
        auto* dst = reinterpret_cast<uint8_t*>(samples.data() + at);
        const int got = swr_convert(d.swr, &dst, room,
                                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
        if (got < 0) return false;
        samples.resize(at + std::size_t(got));
        chunkFrames += inFrames;
        if (chunkFrames >= AudioProcessor::kChunkFrames) {
            normalizePeak(samples, chunkStart);
            chunkStart = samples.size();
            chunkFrames = 0;
        }
        return true;
    };
    auto receive = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_frame(d.codec, d.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r == AVERROR_INVALIDDATA) return true;  // a broken packet, skipped as below
            if (r < 0) return false;
            const bool ok = convert(d.frame);
            av_frame_unref(d.frame);
            if (!ok) return false;
        }
    };
    for (;;) {
        if (cancelled && cancelled->load()) return fail(TranscriptionError::cancelled());
        const int r = av_read_frame(d.format, d.packet);
        if (r < 0) {
            // The end of the media, or a read error of the file itself.
            if (r != AVERROR_EOF && d.format->pb && d.format->pb->error)
                return fail(TranscriptionError::fileError(
                    QStringLiteral("The audio file could not be read: %1").arg(avErrorText(d.format->pb->error))));
            break;
        }
        if (rawPcm && d.packet->stream_index == index) d.packet->size -= d.packet->size % blockAlign;
        // A broken packet is skipped, as players do; what decodes is kept.
        const bool failed =
            d.packet->stream_index == index && avcodec_send_packet(d.codec, d.packet) >= 0 && !receive();
        av_packet_unref(d.packet);
        if (failed) return fail(AudioProcessor::error(E::conversionFailed));
    }
    if (avcodec_send_packet(d.codec, nullptr) >= 0 && !receive())
        return fail(AudioProcessor::error(E::conversionFailed));
    if (!convert(nullptr)) return fail(AudioProcessor::error(E::conversionFailed));
    normalizePeak(samples, chunkStart);
    return out;
}

QByteArray wavHeader(quint32 dataBytes) {
    QByteArray h(44, '\0');
    char* p = h.data();
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, p + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, p + at); };
    memcpy(p, "RIFF", 4);
    put32(4, 36 + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, 1);  // mono
    put32(24, kTargetRate);
    put32(28, kTargetRate * 2);
    put16(32, 2);   // block align
    put16(34, 16);  // bits
    memcpy(p + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}

qint16 toPcm16(float sample) {
    if (sample >= 1.0f) return 32767;
    if (sample <= -1.0f) return -32767;
    if (!std::isfinite(sample)) return 0;  // NaN: no defined value, silence it
    return qint16(sample * 32767.0f);      // truncated toward zero
}

}  // namespace

namespace {

// A worker's exception (memory exhausted, a library's error) becomes an error the page
// shows; it must not end the pool thread with the page waiting for ever.
Decoded decodeCatching(const QString& path, const std::atomic<bool>* cancelled) {
    try {
        return decode(path, cancelled);
    } catch (const std::bad_alloc&) {
        return {{}, TranscriptionError::fileError(QStringLiteral("The audio file is too large to convert."))};
    } catch (const std::exception&) {
        return {{}, AudioProcessor::error(AudioProcessor::AudioProcessingError::conversionFailed)};
    }
}

}  // namespace

std::vector<float> AudioProcessor::decodeFile(const QString& path, const std::atomic<bool>* cancelled) {
    Decoded decoded = decodeCatching(path, cancelled);
    if (decoded.failure) throw *decoded.failure;
    return std::move(decoded.samples);
}

QCoro::Task<std::vector<float>> AudioProcessor::processAudioFile(QString path, CancellationToken token) const {
    QFuture<Decoded> decoding = runInPool([path, token] { return decodeCatching(path, token.flag()); });
    Decoded decoded = co_await decoding;
    if (decoded.failure) throw *decoded.failure;
    co_return std::move(decoded.samples);
}

void AudioProcessor::saveSamplesAsWav(const std::vector<float>& samples, const QString& path) {
    // 16-bit frame counts are 32-bit in the header.
    if (samples.size() > (0xFFFFFFFFull - 36) / 2) throw error(AudioProcessingError::unsupportedFormat);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw TranscriptionError::fileError(QStringLiteral("Could not create %1: %2").arg(path, file.errorString()));
    const quint32 dataBytes = quint32(samples.size() * 2);
    bool ok = file.write(wavHeader(dataBytes)) == 44;
    constexpr std::size_t kBlock = 64 * 1024;
    QByteArray block;
    for (std::size_t at = 0; ok && at < samples.size(); at += kBlock) {
        const std::size_t n = std::min(kBlock, samples.size() - at);
        block.resize(qsizetype(n * 2));
        for (std::size_t i = 0; i < n; ++i) qToLittleEndian(toPcm16(samples[at + i]), block.data() + 2 * i);
        ok = file.write(block) == block.size();
    }
    if (!ok || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw TranscriptionError::fileError(QStringLiteral("Could not write %1: %2").arg(path, reason));
    }
}

std::optional<double> AudioProcessor::mediaDuration(const QString& path) {
    Demuxer d;
    if (!openInput(d, path)) return std::nullopt;
    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        return double(d.format->duration) / AV_TIME_BASE;
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* stream = d.format->streams[index];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    return std::nullopt;
}

}  // namespace quillsong
