#pragma once

// FFmpeg's demuxers and decoders (libavformat, libavcodec) and the text recogniser
// (libtesseract) pull in about ninety further libraries, libavutil and libswresample
// (the recorder's rate converter) a dozen more. They are opened on first use rather than
// at process start, so the application starts without them; the resampler is opened
// ahead, on a worker, once the hotkeys are armed (loadResampler), so the first recording
// does not wait for it.
//
// The FFmpeg functions the audio code calls keep their names (they are defined in
// media_libraries.cpp and call into the library opened there). Without the library
// they fail as FFmpeg fails: AVERROR(ENOSYS), a null pointer, nothing done.

class QString;

namespace quillsong::media {

// Opens libavutil and libswresample now (once per process); false when they cannot be
// opened (the reason is logged). Safe from any thread.
bool loadResampler();

// Opens libavformat and libavcodec now (once per process); false when they cannot be
// opened, with the loader's reason in `error`.
bool loadDecoders(QString* error = nullptr);

// A symbol of the installed text recogniser (libtesseract), opened on first use;
// nullptr when the library or the symbol is missing.
void* recognizerSymbol(const char* name);

}  // namespace quillsong::media
