/*
 * Writes, reads and repairs recordings with a fixed 44-byte header. WavWriter puts samples after
 * the header and rewrites the header from its running byte count, at intervals and on closing. A
 * crash therefore leaves at worst sizes that are too small, which the repair functions correct
 * from the file's real length. Writes go to explicit offsets, so header updates do not disturb the
 * place where samples are appended.
 */
#include "audio/wav_file.h"

#include "audio/sample_processing.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillsong::audio {
namespace {

// Numbers are stored byte by byte, lowest first, so the result does not depend on the machine's
// byte order.
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint16_t get16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The format has 32-bit sizes, so longer data is reported as the largest value instead of wrapping
// to a small one. Expects a count that is not negative.
std::uint32_t clampedSize(std::int64_t bytes) {
    return bytes > std::int64_t(UINT32_MAX) ? UINT32_MAX : std::uint32_t(bytes);
}

void buildHeader(unsigned char* h, std::int64_t dataBytes) {
    const std::uint32_t data = clampedSize(dataBytes);
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 of header plus the data. One
    // second, 32000 bytes, gives 32036. Near the 32-bit limit the sum is held at the maximum.
    put32(h + 4, data > UINT32_MAX - 36 ? UINT32_MAX : data + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // mono
    put32(h + 24, kOutputSampleRate);
    put32(h + 28, kOutputSampleRate * 2);  // bytes per second
    put16(h + 32, 2);                      // block align
    put16(h + 34, 16);                     // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

// A write may take only part of the data or be interrupted by a signal, so it goes on until all is
// stored. A write of zero bytes counts as failure, which keeps the loop from running forever.
bool writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
        offset += n;
    }
    return true;
}

}  // namespace

std::optional<WavInfo> readWavInfo(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray raw = f.read(kWavHeaderSize);
    if (raw.size() < kWavHeaderSize) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(raw.constData());
    // Accepts just the layout with a 16-byte format chunk followed directly by the data. A WAV
    // with extra chunks in between is valid elsewhere but gives none here, since the fixed offsets
    // below would read wrong fields.
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 || get32(h + 16) != 16 ||
        std::memcmp(h + 36, "data", 4) != 0)
        return std::nullopt;
    WavInfo info;
    info.riffSize = get32(h + 4);
    info.formatTag = get16(h + 20);
    info.channels = get16(h + 22);
    info.sampleRate = get32(h + 24);
    info.bitsPerSample = get16(h + 34);
    info.dataSize = get32(h + 40);
    info.fileSize = f.size();
    return info;
}

bool repairWavHeader(const QString& path) {
    const auto info = readWavInfo(path);
    if (!info) return false;
    const std::int64_t realData = info->fileSize - kWavHeaderSize;
    // Nothing to do without samples, or when the header already covers all the bytes present.
    if (realData <= 0 || std::int64_t(info->dataSize) >= realData) return false;
    // Only whole samples count; a torn last sample is left out of the sizes.
    const std::int64_t blockAlign = std::max<std::int64_t>(1, info->channels * info->bitsPerSample / 8);
    const std::int64_t data = realData - realData % blockAlign;
    unsigned char sizes[4];
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The file keeps its times: they say when the recording last grew, which is when
    // the dictation happened, not when it was repaired.
    struct stat before {};
    const bool knownTimes = ::fstat(fd, &before) == 0;
    put32(sizes, clampedSize(data + 36));
    // Only the two size fields, at offsets 4 and 40, are replaced; the format fields and samples
    // stay as they are.
    bool ok = writeAllAt(fd, sizes, 4, 4);
    put32(sizes, clampedSize(data));
    ok = ok && writeAllAt(fd, sizes, 4, 40);
    if (knownTimes) {
        // Must follow the writes, which would set a new modification time again.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ::futimens(fd, times);
    }
    // The close stands first in the expression so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    return ok;
}

int repairInterruptedRecordings(const QString& folder) {
    int repaired = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files))
        if (repairWavHeader(dir.filePath(name))) ++repaired;
    return repaired;
}

WavWriter::~WavWriter() { close(); }

// Takes the reason from errno, so it must run before another call changes it. Returns false so
// that callers can return its result directly.
bool WavWriter::fail(const QString& what) {
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool WavWriter::open(const QString& path) {
    // Finishes a recording that is still open. This has to come before the byte count is reset,
    // because closing writes that count into the old file's header.
    close();
    m_error.clear();
    m_dataBytes = 0;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) return fail(QStringLiteral("Cannot create %1").arg(path));
    if (!updateHeader()) {
        const QString error = m_error;
        ::close(m_fd);
        m_fd = -1;
        m_error = error;
        return false;
    }
    return true;
}

bool WavWriter::updateHeader() {
    if (m_fd < 0) return false;
    unsigned char header[kWavHeaderSize];
    buildHeader(header, m_dataBytes);
    // Set before the write, so after a failure append waits a full interval before it tries the
    // header again.
    m_lastHeaderUpdate = std::chrono::steady_clock::now();
    if (!writeAllAt(m_fd, header, sizeof header, 0)) return fail(QStringLiteral("Cannot write the WAV header"));
    return true;
}

bool WavWriter::append(const char* data, std::int64_t bytes) {
    if (m_fd < 0) {
        m_error = QStringLiteral("The audio file is not open");
        return false;
    }
    if (bytes <= 0) return true;
    // The offset comes from the bytes stored so far. A failed write does not advance the count, so
    // the next append starts at the same place and overwrites any partial data.
    if (!writeAllAt(m_fd, reinterpret_cast<const unsigned char*>(data), std::size_t(bytes),
                    off_t(kWavHeaderSize + m_dataBytes)))
        return fail(QStringLiteral("Cannot write audio data"));
    m_dataBytes += bytes;
    // The header follows the data, so it does not announce samples that are not yet written.
    if (std::chrono::steady_clock::now() - m_lastHeaderUpdate >= m_headerInterval) return updateHeader();
    return true;
}

bool WavWriter::close() {
    if (m_fd < 0) return true;
    // The descriptor is closed even if the header update failed, and the first error is the one
    // kept. Calling close again does nothing and returns true.
    bool ok = updateHeader();
    if (::close(m_fd) != 0 && ok) ok = fail(QStringLiteral("Cannot close the audio file"));
    m_fd = -1;
    return ok;
}

}  // namespace quillsong::audio
