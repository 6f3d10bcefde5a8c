#include "file_transcription/audio_processor.h"

#include "audio/audio_file_probe.h"
#include "engines/wav_reader.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <functional>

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

// A chunk's samples divided by its peak so that the loudest becomes 1.0 or -1.0;
// silence (and a peak that is no number) leaves them as they are.
bool usablePeak(float peak) { return peak > 0 && std::isfinite(peak); }

float peakOf(const float* samples, std::size_t count, float peak = 0) {
    for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// Receives the converted 16 kHz mono samples block by block, with the number of the
// source chunk they belong to.
using SampleSink = std::function<void(const float* samples, std::size_t count, std::size_t chunk)>;

// Decodes the file's best audio stream once, handing every converted block to `sink`;
// the chunk number advances every `chunkFrames` source frames. Holds one decoded
// frame at a time. Throws TranscriptionError.
void decodePass(const QString& path, const std::atomic<bool>* cancelled, qint64 chunkFrames, const SampleSink& sink) {
    using E = AudioProcessor::AudioProcessingError;
    Demuxer d;
    if (!d.packet || !d.frame) throw AudioProcessor::error(E::conversionFailed);
    if (!openInput(d, path)) throw AudioProcessor::error(E::invalidAudioFile);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (index < 0 || !codec) throw AudioProcessor::error(E::invalidAudioFile);
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || avcodec_parameters_to_context(d.codec, d.format->streams[index]->codecpar) < 0 ||
        avcodec_open2(d.codec, codec, nullptr) < 0)
        throw AudioProcessor::error(E::invalidAudioFile);
    const int sourceRate = d.codec->sample_rate;
    if (sourceRate <= 0 || d.codec->ch_layout.nb_channels <= 0) throw AudioProcessor::error(E::invalidAudioFile);
    // A rate no source has (a header that says 1 Hz) would size the output from it.
    if (!isPlausibleSampleRate(sourceRate)) throw AudioProcessor::error(E::unsupportedFormat);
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
    if (configured < 0 || swr_init(d.swr) < 0) throw AudioProcessor::error(E::unsupportedFormat);

    std::vector<float> block;  // one frame's output, reused
    std::size_t chunk = 0;
    qint64 framesInChunk = 0;
    // Converts one decoded frame (none: drains the resampler).
    auto convert = [&](const AVFrame* frame) {
        const int inFrames = frame ? frame->nb_samples : 0;
        const int room = swr_get_out_samples(d.swr, inFrames);
        if (room < 0) throw AudioProcessor::error(E::conversionFailed);
        if (room > 0) {
            block.resize(std::size_t(room));
            auto* dst = reinterpret_cast<uint8_t*>(block.data());
            const int got = swr_convert(d.swr, &dst, room,
                                        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inFrames);
            if (got < 0) throw AudioProcessor::error(E::conversionFailed);
            if (got > 0) sink(block.data(), std::size_t(got), chunk);
        }
        framesInChunk += inFrames;
        if (framesInChunk >= chunkFrames) {
            ++chunk;
            framesInChunk = 0;
        }
    };
    auto receive = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(d.codec, d.frame);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r == AVERROR_INVALIDDATA) return;  // a broken packet, skipped as below
            if (r < 0) throw AudioProcessor::error(E::conversionFailed);
            convert(d.frame);
            av_frame_unref(d.frame);
        }
    };
    for (;;) {
        if (cancelled && cancelled->load()) throw TranscriptionError::cancelled();
        const int r = av_read_frame(d.format, d.packet);
        if (r < 0) {
            // The end of the media, or a read error of the file itself.
            if (r != AVERROR_EOF && d.format->pb && d.format->pb->error)
                throw TranscriptionError::fileError(
                    QStringLiteral("The audio file could not be read: %1").arg(avErrorText(d.format->pb->error)));
            break;
        }
        if (rawPcm && d.packet->stream_index == index) d.packet->size -= d.packet->size % blockAlign;
        // A broken packet is skipped, as players do; what decodes is kept.
        const bool sent = d.packet->stream_index == index && avcodec_send_packet(d.codec, d.packet) >= 0;
        av_packet_unref(d.packet);
        if (sent) receive();
    }
    if (avcodec_send_packet(d.codec, nullptr) >= 0) receive();
    convert(nullptr);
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

// Writes the recordings' WAV format block by block under a temporary name; the file
// appears complete at commit() or not at all.
class WavWriter {
public:
    explicit WavWriter(const QString& path) : m_path(path), m_file(path) {
        if (!m_file.open(QIODevice::WriteOnly))
            throw TranscriptionError::fileError(
                QStringLiteral("Could not create %1: %2").arg(path, m_file.errorString()));
        check(m_file.write(wavHeader(0)) == 44);  // rewritten with the length at the end
    }
    // Appends samples, each divided by `peak` first when it is usable.
    void append(const float* samples, std::size_t count, float peak = 0) {
        // 16-bit frame counts are 32-bit in the header.
        if (count > kMaxFrames - m_frames)
            throw AudioProcessor::error(AudioProcessor::AudioProcessingError::unsupportedFormat);
        const bool scaled = usablePeak(peak);
        for (std::size_t at = 0; at < count; at += kBlock) {
            const std::size_t n = std::min(kBlock, count - at);
            m_block.resize(qsizetype(n * 2));
            for (std::size_t i = 0; i < n; ++i) {
                const float sample = scaled ? samples[at + i] / peak : samples[at + i];
                qToLittleEndian(toPcm16(sample), m_block.data() + 2 * i);
            }
            check(m_file.write(m_block) == m_block.size());
        }
        m_frames += count;
    }
    qint64 commit() {
        check(m_file.seek(0) && m_file.write(wavHeader(quint32(m_frames * 2))) == 44);
        check(m_file.commit());
        return qint64(m_frames);
    }

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    static constexpr std::size_t kMaxFrames = (0xFFFFFFFFull - 36) / 2;
    void check(bool ok) {
        if (ok) return;
        const QString reason = m_file.errorString();
        m_file.cancelWriting();
        throw TranscriptionError::fileError(QStringLiteral("Could not write %1: %2").arg(m_path, reason));
    }
    QString m_path;
    QSaveFile m_file;  // an uncommitted file is discarded with it
    QByteArray m_block;
    std::size_t m_frames = 0;
};

std::vector<float> decodeSamples(const QString& path, const std::atomic<bool>* cancelled, qint64 chunkFrames) {
    std::vector<float> samples;
    std::vector<std::size_t> chunkStarts;
    decodePass(path, cancelled, chunkFrames, [&](const float* block, std::size_t count, std::size_t chunk) {
        while (chunkStarts.size() <= chunk) chunkStarts.push_back(samples.size());
        samples.insert(samples.end(), block, block + count);
    });
    chunkStarts.push_back(samples.size());
    for (std::size_t c = 0; c + 1 < chunkStarts.size(); ++c) {
        float* from = samples.data() + chunkStarts[c];
        const std::size_t count = chunkStarts[c + 1] - chunkStarts[c];
        const float peak = peakOf(from, count);
        if (usablePeak(peak))
            for (std::size_t i = 0; i < count; ++i) from[i] /= peak;
    }
    return samples;
}

qint64 convertSamples(const QString& source, const QString& destination, const std::atomic<bool>* cancelled,
                      qint64 chunkFrames) {
    std::vector<float> peaks;
    decodePass(source, cancelled, chunkFrames, [&](const float* block, std::size_t count, std::size_t chunk) {
        if (peaks.size() <= chunk) peaks.resize(chunk + 1, 0.0f);
        peaks[chunk] = peakOf(block, count, peaks[chunk]);
    });
    WavWriter out(destination);
    decodePass(source, cancelled, chunkFrames, [&](const float* block, std::size_t count, std::size_t chunk) {
        out.append(block, count, chunk < peaks.size() ? peaks[chunk] : 0.0f);
    });
    return out.commit();
}

// A worker's exception (memory exhausted, a library's error) becomes an error the page
// shows; it must not end the pool thread with the page waiting for ever.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::optional<TranscriptionError> failure;
    T take() {
        if (failure) throw *failure;
        return std::move(*value);
    }
};

template <typename F>
auto catching(F&& work) -> Outcome<decltype(work())> {
    try {
        return {work(), std::nullopt};
    } catch (const TranscriptionError& e) {
        return {std::nullopt, e};
    } catch (const std::bad_alloc&) {
        return {std::nullopt, TranscriptionError::fileError(QStringLiteral("The audio file is too large to convert."))};
    } catch (const std::exception&) {
        return {std::nullopt, AudioProcessor::error(AudioProcessor::AudioProcessingError::conversionFailed)};
    }
}

}  // namespace

std::vector<float> AudioProcessor::decodeFile(const QString& path, const std::atomic<bool>* cancelled,
                                              qint64 chunkFrames) {
    return catching([&] { return decodeSamples(path, cancelled, chunkFrames); }).take();
}

QCoro::Task<std::vector<float>> AudioProcessor::processAudioFile(QString path, CancellationToken token) const {
    QFuture<Outcome<std::vector<float>>> decoding =
        runInPool([path, token] { return catching([&] { return decodeSamples(path, token.flag(), kChunkFrames); }); });
    Outcome<std::vector<float>> decoded = co_await decoding;
    co_return decoded.take();
}

qint64 AudioProcessor::convertFileToWav(const QString& source, const QString& destination,
                                        const std::atomic<bool>* cancelled, qint64 chunkFrames) {
    return catching([&] { return convertSamples(source, destination, cancelled, chunkFrames); }).take();
}

QCoro::Task<qint64> AudioProcessor::convertToWav(QString source, QString destination, CancellationToken token) const {
    QFuture<Outcome<qint64>> converting = runInPool([source, destination, token] {
        return catching([&] { return convertSamples(source, destination, token.flag(), kChunkFrames); });
    });
    Outcome<qint64> converted = co_await converting;
    co_return converted.take();
}

void AudioProcessor::saveSamplesAsWav(const std::vector<float>& samples, const QString& path) {
    WavWriter out(path);
    out.append(samples.data(), samples.size());
    out.commit();
}

std::optional<double> AudioProcessor::mediaDuration(const QString& path) {
    Demuxer d;
    if (!openInput(d, path)) return std::nullopt;
    if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        return audio::timestampSeconds(d.format->duration, 1, AV_TIME_BASE);
    const int index = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* stream = d.format->streams[index];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return audio::timestampSeconds(stream->duration, stream->time_base.num, stream->time_base.den);
    return std::nullopt;
}

}  // namespace quillsong
