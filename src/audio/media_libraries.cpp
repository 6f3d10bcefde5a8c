#include "audio/media_libraries.h"

#include "platform/log/log.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>

// Within this file FFmpeg's declarations are hidden, so the definitions below bind
// only the callers inside Quillsong and never stand in for the library's own calls.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}
#pragma GCC visibility pop

#include <tesseract/version.h>

namespace quillsong::media {
namespace {

const Log& mediaLibrariesLog() {
    static const Log log("MediaLibraries");
    return log;
}

#define QS_STRINGIFY2(x) #x
#define QS_STRINGIFY(x) QS_STRINGIFY2(x)

struct Library {
    void* handle = nullptr;
    QString error;
};

Library open(const char* soname) {
    Library library;
    library.handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library.handle) {
        library.error = QString::fromLocal8Bit(::dlerror());
        mediaLibrariesLog().error(QStringLiteral("Cannot open %1: %2").arg(QString::fromLatin1(soname), library.error));
    }
    return library;
}

struct Decoders {
    Library codec = open("libavcodec.so." QS_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    Library format = codec.handle ? open("libavformat.so." QS_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)) : Library{};
    bool loaded() const { return codec.handle && format.handle; }
};

const Decoders& decoders() {
    static const Decoders libraries;  // opened once, by the first caller
    return libraries;
}

struct Resampling {
    Library util = open("libavutil.so." QS_STRINGIFY(LIBAVUTIL_VERSION_MAJOR));
    Library resample = util.handle ? open("libswresample.so." QS_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)) : Library{};
};

const Resampling& resampling() {
    static const Resampling libraries;  // opened once, by the first caller
    return libraries;
}

// The library's function of the same name, resolved once; nullptr without it.
template <class F>
F* resolve(void* handle, const char* name) {
    return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

bool loadResampler() {
    const Resampling& libraries = resampling();
    return libraries.util.handle && libraries.resample.handle;
}

bool loadDecoders(QString* error) {
    const Decoders& libraries = decoders();
    if (error && !libraries.loaded())
        *error = !libraries.codec.error.isEmpty() ? libraries.codec.error : libraries.format.error;
    return libraries.loaded();
}

void* recognizerSymbol(const char* name) {
    static const Library library = open("libtesseract.so." QS_STRINGIFY(TESSERACT_MAJOR_VERSION));
    return resolve<void>(library.handle, name);
}

}  // namespace quillsong::media

// Each forwarder calls the function of the same name in the opened library; without
// it, the failure value FFmpeg itself gives.
#define QS_FORWARD_IN(libraries, lib, ret, name, failure, params, args)                                 \
    ret name params {                                                                                   \
        static auto* const fn =                                                                         \
            quillsong::media::resolve<decltype(name)>(quillsong::media::libraries().lib.handle, #name); \
        if (!fn) return failure;                                                                        \
        return fn args;                                                                                 \
    }
#define QS_FORWARD_VOID_IN(libraries, lib, name, params, args)                                          \
    void name params {                                                                                  \
        static auto* const fn =                                                                         \
            quillsong::media::resolve<decltype(name)>(quillsong::media::libraries().lib.handle, #name); \
        if (fn) fn args;                                                                                \
    }
#define QS_FORWARD(lib, ret, name, failure, params, args) QS_FORWARD_IN(decoders, lib, ret, name, failure, params, args)
#define QS_FORWARD_VOID(lib, name, params, args) QS_FORWARD_VOID_IN(decoders, lib, name, params, args)
#define QS_RESAMPLING(lib, ret, name, failure, params, args) \
    QS_FORWARD_IN(resampling, lib, ret, name, failure, params, args)
#define QS_RESAMPLING_VOID(lib, name, params, args) QS_FORWARD_VOID_IN(resampling, lib, name, params, args)

extern "C" {
QS_FORWARD(format, int, avformat_open_input, AVERROR(ENOSYS),
           (AVFormatContext * *ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
           (ps, url, fmt, options))
QS_FORWARD(format, int, avformat_find_stream_info, AVERROR(ENOSYS), (AVFormatContext * ic, AVDictionary** options),
           (ic, options))
QS_FORWARD_VOID(format, avformat_close_input, (AVFormatContext * *s), (s))
QS_FORWARD(format, int, av_find_best_stream, AVERROR(ENOSYS),
           (AVFormatContext * ic, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags),
           (ic, type, wanted, related, decoder, flags))
QS_FORWARD(format, int, av_read_frame, AVERROR(ENOSYS), (AVFormatContext * s, AVPacket* pkt), (s, pkt))

QS_FORWARD(codec, const AVCodec*, avcodec_find_decoder, nullptr, (enum AVCodecID id), (id))
QS_FORWARD(codec, AVCodecContext*, avcodec_alloc_context3, nullptr, (const AVCodec* codec), (codec))
QS_FORWARD_VOID(codec, avcodec_free_context, (AVCodecContext * *avctx), (avctx))
QS_FORWARD(codec, int, avcodec_parameters_to_context, AVERROR(ENOSYS),
           (AVCodecContext * codec, const AVCodecParameters* par), (codec, par))
QS_FORWARD(codec, int, avcodec_open2, AVERROR(ENOSYS),
           (AVCodecContext * avctx, const AVCodec* codec, AVDictionary** options), (avctx, codec, options))
QS_FORWARD(codec, int, avcodec_send_packet, AVERROR(ENOSYS), (AVCodecContext * avctx, const AVPacket* avpkt),
           (avctx, avpkt))
QS_FORWARD(codec, int, avcodec_receive_frame, AVERROR(ENOSYS), (AVCodecContext * avctx, AVFrame* frame), (avctx, frame))
QS_FORWARD(codec, AVPacket*, av_packet_alloc, nullptr, (void), ())
QS_FORWARD_VOID(codec, av_packet_free, (AVPacket * *pkt), (pkt))
QS_FORWARD_VOID(codec, av_packet_unref, (AVPacket * pkt), (pkt))
QS_FORWARD(codec, int, av_get_exact_bits_per_sample, 0, (enum AVCodecID codec_id), (codec_id))

QS_RESAMPLING_VOID(util, av_log_set_level, (int level), (level))
QS_RESAMPLING(util, AVFrame*, av_frame_alloc, nullptr, (void), ())
QS_RESAMPLING_VOID(util, av_frame_free, (AVFrame * *frame), (frame))
QS_RESAMPLING_VOID(util, av_frame_unref, (AVFrame * frame), (frame))
QS_RESAMPLING_VOID(util, av_channel_layout_default, (AVChannelLayout * layout, int channels), (layout, channels))
QS_RESAMPLING(util, int, av_channel_layout_copy, AVERROR(ENOSYS), (AVChannelLayout * dst, const AVChannelLayout* src),
              (dst, src))
QS_RESAMPLING_VOID(util, av_channel_layout_uninit, (AVChannelLayout * layout), (layout))
QS_RESAMPLING(resample, int, swr_alloc_set_opts2, AVERROR(ENOSYS),
              (SwrContext * *s, AVChannelLayout* outLayout, enum AVSampleFormat outFormat, int outRate,
               AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset, void* logContext),
              (s, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, logContext))
QS_RESAMPLING(resample, int, swr_init, AVERROR(ENOSYS), (SwrContext * s), (s))
QS_RESAMPLING_VOID(resample, swr_free, (SwrContext * *s), (s))
QS_RESAMPLING(resample, int, swr_get_out_samples, AVERROR(ENOSYS), (SwrContext * s, int inSamples), (s, inSamples))
QS_RESAMPLING(resample, int, swr_convert, AVERROR(ENOSYS),
              (SwrContext * s, uint8_t** out, int outCount, const uint8_t** in, int inCount),
              (s, out, outCount, in, inCount))

// Without the library, the text FFmpeg gives for a code it does not know.
int av_strerror(int code, char* text, size_t size) {
    static auto* const fn =
        quillsong::media::resolve<decltype(av_strerror)>(quillsong::media::resampling().util.handle, "av_strerror");
    if (fn) return fn(code, text, size);
    if (text && size > 0) std::snprintf(text, size, "Error number %d occurred", code);
    return -1;
}
}
