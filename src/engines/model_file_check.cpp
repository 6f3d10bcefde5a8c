#include "engines/model_file_check.h"

#include <ggml.h>

#include <QFile>
#include <QSet>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quillsong {

namespace {

constexpr uint32_t kGgmlMagic = 0x67676d6c;  // "ggml", little-endian
constexpr uint32_t kGgufMagic = 0x46554747;  // "GGUF" as read little-endian

// Thrown by the walk; carries the reason the file is refused.
struct Refusal {
    QString reason;
};

[[noreturn]] void refuse(const QString& reason) { throw Refusal{reason}; }

// Reads little-endian values from a mapped file; every read is checked against the end.
class Cursor {
public:
    Cursor(const uchar* data, quint64 size) : m_data(data), m_size(size) {}

    quint64 offset() const { return m_offset; }
    quint64 remaining() const { return m_size - m_offset; }
    bool atEnd() const { return m_offset == m_size; }

    void skip(quint64 bytes, const char* what) {
        if (bytes > remaining()) refuse(QStringLiteral("the file ends inside %1").arg(QLatin1String(what)));
        m_offset += bytes;
    }
    template <typename T>
    T read(const char* what) {
        T value;
        if (sizeof(T) > remaining()) refuse(QStringLiteral("the file ends inside %1").arg(QLatin1String(what)));
        std::memcpy(&value, m_data + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }
    int32_t i32(const char* what) { return read<int32_t>(what); }
    // An int32 field that must lie in [low, high].
    int32_t bounded(const char* what, int64_t low, int64_t high) {
        const int32_t value = i32(what);
        if (value < low || value > high)
            refuse(
                QStringLiteral("%1 is %2 (expected %3 to %4)").arg(QLatin1String(what)).arg(value).arg(low).arg(high));
        return value;
    }
    QByteArray bytes(quint64 length, const char* what) {
        const quint64 start = m_offset;
        skip(length, what);
        return QByteArray(reinterpret_cast<const char*>(m_data + start), qsizetype(length));
    }
    void alignTo(quint64 alignment) {
        const quint64 padded = (m_offset + alignment - 1) / alignment * alignment;
        skip(padded - m_offset, "the alignment padding");
    }

private:
    const uchar* m_data;
    quint64 m_size;
    quint64 m_offset = 0;
};

// The file types ggml_ftype_to_ggml_type maps to a tensor type; it aborts on any other
// (so the check must not ask it).
bool validFtype(int32_t ftype) {
    if (ftype < 0) return false;
    switch (ggml_ftype(ftype % GGML_QNT_VERSION_FACTOR)) {
    case GGML_FTYPE_ALL_F32:
    case GGML_FTYPE_MOSTLY_F16:
    case GGML_FTYPE_MOSTLY_BF16:
    case GGML_FTYPE_MOSTLY_Q4_0:
    case GGML_FTYPE_MOSTLY_Q4_1:
    case GGML_FTYPE_MOSTLY_Q5_0:
    case GGML_FTYPE_MOSTLY_Q5_1:
    case GGML_FTYPE_MOSTLY_Q8_0:
    case GGML_FTYPE_MOSTLY_Q2_K:
    case GGML_FTYPE_MOSTLY_Q3_K:
    case GGML_FTYPE_MOSTLY_Q4_K:
    case GGML_FTYPE_MOSTLY_Q5_K:
    case GGML_FTYPE_MOSTLY_Q6_K:
    case GGML_FTYPE_MOSTLY_IQ2_XXS:
    case GGML_FTYPE_MOSTLY_IQ2_XS:
    case GGML_FTYPE_MOSTLY_IQ3_XXS:
    case GGML_FTYPE_MOSTLY_IQ1_S:
    case GGML_FTYPE_MOSTLY_IQ1_M:
    case GGML_FTYPE_MOSTLY_IQ4_NL:
    case GGML_FTYPE_MOSTLY_IQ4_XS:
    case GGML_FTYPE_MOSTLY_IQ3_S:
    case GGML_FTYPE_MOSTLY_IQ2_S:
    case GGML_FTYPE_MOSTLY_MXFP4:
    case GGML_FTYPE_MOSTLY_NVFP4:
    case GGML_FTYPE_MOSTLY_Q1_0: return true;
    default: return false;
    }
}

// Bytes of `elements` values of `type`, or none when the type is unknown or the
// shape does not fit its blocks.
std::optional<quint64> tensorBytes(uint32_t type, quint64 rowLength, quint64 elements) {
    if (type >= GGML_TYPE_COUNT) return std::nullopt;
    const auto t = ggml_type(type);
    const quint64 block = ggml_blck_size(t);
    const quint64 size = ggml_type_size(t);
    if (block == 0 || size == 0 || rowLength % block != 0) return std::nullopt;
    if (elements / block > std::numeric_limits<quint64>::max() / size) return std::nullopt;
    return elements / block * size;
}

void checkName(const QByteArray& name, int index) {
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            refuse(QStringLiteral("tensor %1 has a name with control characters").arg(index));
}

// The tensor table of the ggml formats: (n_dims, name length, type, ne[n_dims], name,
// data) until the end of the file, which must fall exactly after a tensor.
void walkGgmlTensors(Cursor& in) {
    QSet<QByteArray> names;
    int index = 0;
    while (!in.atEnd()) {
        if (++index > 100000) refuse(QStringLiteral("more than 100000 tensors"));
        const int32_t nDims = in.i32("a tensor header");
        const int32_t nameLength = in.i32("a tensor header");
        const int32_t type = in.i32("a tensor header");
        if (nDims < 1 || nDims > 4) refuse(QStringLiteral("tensor %1 has %2 dimensions").arg(index).arg(nDims));
        if (nameLength < 1 || nameLength > 255)
            refuse(QStringLiteral("tensor %1 has a name of %2 bytes").arg(index).arg(nameLength));
        // The loaders count elements in an int32.
        int64_t elements = 1;
        int64_t rowLength = 0;
        for (int d = 0; d < nDims; ++d) {
            const int32_t ne = in.i32("a tensor shape");
            if (ne < 1) refuse(QStringLiteral("tensor %1 has a dimension of %2").arg(index).arg(ne));
            if (d == 0) rowLength = ne;
            elements *= ne;
            if (elements > std::numeric_limits<int32_t>::max())
                refuse(QStringLiteral("tensor %1 has too many elements").arg(index));
        }
        const QByteArray name = in.bytes(quint64(nameLength), "a tensor name");
        checkName(name, index);
        if (names.contains(name)) refuse(QStringLiteral("tensor %1 appears twice").arg(index));
        names.insert(name);
        const auto bytes = tensorBytes(uint32_t(type), quint64(rowLength), quint64(elements));
        if (type < 0 || !bytes) refuse(QStringLiteral("tensor %1 has an unknown type %2").arg(index).arg(type));
        in.skip(*bytes, "tensor data");
    }
    if (names.isEmpty()) refuse(QStringLiteral("the file holds no tensors"));
}

// Length-prefixed strings (the vocabulary of the ggml formats).
void walkVocabulary(Cursor& in, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t length = in.read<uint32_t>("the vocabulary");
        if (length > 1024) refuse(QStringLiteral("token %1 is %2 bytes long").arg(i).arg(length));
        in.skip(length, "the vocabulary");
    }
}

void walkWhisper(Cursor& in) {
    in.i32("the header");  // magic, checked by the caller
    const int32_t nVocab = in.bounded("n_vocab", 1, 1 << 20);
    in.bounded("n_audio_ctx", 1, 1 << 14);
    const int32_t audioState = in.bounded("n_audio_state", 1, 1 << 14);
    const int32_t audioHead = in.bounded("n_audio_head", 1, 256);
    in.bounded("n_audio_layer", 1, 256);
    in.bounded("n_text_ctx", 1, 1 << 14);
    const int32_t textState = in.bounded("n_text_state", 1, 1 << 14);
    const int32_t textHead = in.bounded("n_text_head", 1, 256);
    in.bounded("n_text_layer", 1, 256);
    in.bounded("n_mels", 1, 512);
    const int32_t ftype = in.i32("ftype");
    if (!validFtype(ftype)) refuse(QStringLiteral("ftype %1 is unknown").arg(ftype));
    if (audioState != textState) refuse(QStringLiteral("the audio and text state sizes differ"));
    if (audioState % audioHead != 0 || textState % textHead != 0)
        refuse(QStringLiteral("the state size is not a multiple of the head count"));

    const int32_t filterMels = in.bounded("the filter bank's n_mel", 1, 512);
    const int32_t filterBins = in.bounded("the filter bank's n_fft", 1, 4096);
    in.skip(quint64(filterMels) * quint64(filterBins) * sizeof(float), "the filter bank");
    walkVocabulary(in, in.bounded("the vocabulary size", 0, nVocab));
    walkGgmlTensors(in);
}

void walkParakeet(Cursor& in) {
    in.i32("the header");
    const int32_t nVocab = in.bounded("n_vocab", 1, 1 << 20);
    in.bounded("n_audio_ctx", 1, 1 << 16);
    const int32_t state = in.bounded("n_audio_state", 1, 1 << 14);
    const int32_t head = in.bounded("n_audio_head", 1, 256);
    in.bounded("n_audio_layer", 1, 256);
    in.bounded("n_mels", 1, 512);
    const int32_t ftype = in.i32("ftype");
    if (!validFtype(ftype)) refuse(QStringLiteral("ftype %1 is unknown").arg(ftype));
    in.bounded("n_fft", 1, 1 << 14);
    in.bounded("subsampling_factor", 1, 64);
    in.bounded("n_subsampling_channels", 1, 1 << 14);
    in.bounded("n_conv_kernel", 1, 256);
    in.bounded("n_pred_dim", 1, 1 << 14);
    in.bounded("n_pred_layers", 1, 64);
    const int32_t durations = in.bounded("n_tdt_durations", 1, 64);
    in.bounded("n_max_tokens", 1, 1024);
    if (state % head != 0) refuse(QStringLiteral("the state size is not a multiple of the head count"));

    const int32_t filterMels = in.bounded("the filter bank's n_mel", 1, 512);
    const int32_t filterBins = in.bounded("the filter bank's n_fb", 1, 1 << 14);
    in.skip(quint64(filterMels) * quint64(filterBins) * sizeof(float), "the filter bank");
    in.skip(quint64(in.bounded("the window length", 0, 1 << 16)) * sizeof(float), "the window function");
    in.skip(quint64(durations) * sizeof(uint32_t), "the durations");
    walkVocabulary(in, in.bounded("the vocabulary size", 0, nVocab));
    walkGgmlTensors(in);
}

void walkVad(Cursor& in) {
    in.i32("the header");
    const QByteArray type = in.bytes(quint64(in.bounded("the model type's length", 1, 64)), "the model type");
    for (char c : type)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) refuse(QStringLiteral("the model type is not text"));
    for (const char* part : {"the major version", "the minor version", "the patch version"}) in.bounded(part, 0, 1000);
    const int32_t window = in.bounded("the window", 1, 1 << 16);
    in.bounded("the context", 0, window);
    // The loader creates exactly four encoder layers, whatever the header says.
    in.bounded("the encoder layer count", 4, 4);
    for (int i = 0; i < 4; ++i) {
        in.bounded("an encoder's input channels", 1, 4096);
        in.bounded("an encoder's output channels", 1, 4096);
        in.bounded("an encoder's kernel size", 1, 64);
    }
    for (const char* field : {"the LSTM input size", "the LSTM hidden size", "the final input", "the final output"})
        in.bounded(field, 1, 4096);
    walkGgmlTensors(in);
}

// GGUF: header, key/value pairs, tensor infos, then the aligned data section.
QByteArray ggufString(Cursor& in, quint64 maxLength, const char* what) {
    const quint64 length = in.read<quint64>(what);
    if (length > maxLength) refuse(QStringLiteral("%1 is %2 bytes long").arg(QLatin1String(what)).arg(length));
    return in.bytes(length, what);
}

quint64 ggufScalarSize(uint32_t type) {
    switch (type) {
    case 0:
    case 1:
    case 7: return 1;  // uint8, int8, bool
    case 2:
    case 3: return 2;  // uint16, int16
    case 4:
    case 5:
    case 6: return 4;  // uint32, int32, float32
    case 10:
    case 11:
    case 12: return 8;  // uint64, int64, float64
    default: return 0;
    }
}

void walkGguf(Cursor& in) {
    in.read<uint32_t>("the header");
    const uint32_t version = in.read<uint32_t>("the version");
    if (version < 2 || version > 3) refuse(QStringLiteral("GGUF version %1 is unknown").arg(version));
    const quint64 tensorCount = in.read<quint64>("the tensor count");
    const quint64 pairCount = in.read<quint64>("the key count");
    if (tensorCount < 1 || tensorCount > 100000) refuse(QStringLiteral("the tensor count is %1").arg(tensorCount));
    if (pairCount > 100000) refuse(QStringLiteral("the key count is %1").arg(pairCount));

    quint64 alignment = 32;
    for (quint64 i = 0; i < pairCount; ++i) {
        const QByteArray key = ggufString(in, 1024, "a key");
        const uint32_t type = in.read<uint32_t>("a value type");
        if (type == 8) {
            ggufString(in, 1 << 24, "a text value");
        } else if (type == 9) {
            const uint32_t itemType = in.read<uint32_t>("an array type");
            const quint64 count = in.read<quint64>("an array length");
            if (itemType == 8) {
                if (count > in.remaining() / 8)
                    refuse(QStringLiteral("the array %1 is too long").arg(QString::fromUtf8(key)));
                for (quint64 k = 0; k < count; ++k) ggufString(in, 1 << 16, "an array text");
            } else if (const quint64 size = ggufScalarSize(itemType)) {
                if (count > in.remaining() / size)
                    refuse(QStringLiteral("the array %1 is too long").arg(QString::fromUtf8(key)));
                in.skip(count * size, "an array");
            } else {
                refuse(QStringLiteral("the array %1 has an unknown item type").arg(QString::fromUtf8(key)));
            }
        } else if (const quint64 size = ggufScalarSize(type)) {
            if (key == "general.alignment") {
                if (type != 4) refuse(QStringLiteral("general.alignment is not a uint32"));
                alignment = in.read<uint32_t>("the alignment");
                if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 65536)
                    refuse(QStringLiteral("the alignment %1 is not a power of two").arg(alignment));
            } else {
                in.skip(size, "a value");
            }
        } else {
            refuse(QStringLiteral("the key %1 has an unknown type %2").arg(QString::fromUtf8(key)).arg(type));
        }
    }

    struct Extent {
        quint64 offset;
        quint64 bytes;
    };
    std::vector<Extent> extents;
    QSet<QByteArray> names;
    for (quint64 i = 0; i < tensorCount; ++i) {
        const int index = int(i) + 1;
        const QByteArray name = ggufString(in, GGML_MAX_NAME - 1, "a tensor name");
        checkName(name, index);
        if (name.isEmpty() || names.contains(name)) refuse(QStringLiteral("tensor %1 has no unique name").arg(index));
        names.insert(name);
        const uint32_t nDims = in.read<uint32_t>("a tensor's dimensions");
        if (nDims < 1 || nDims > 4) refuse(QStringLiteral("tensor %1 has %2 dimensions").arg(index).arg(nDims));
        quint64 elements = 1;
        quint64 rowLength = 0;
        for (uint32_t d = 0; d < nDims; ++d) {
            const int64_t ne = in.read<int64_t>("a tensor shape");
            if (ne < 1 || ne > (int64_t(1) << 40))
                refuse(QStringLiteral("tensor %1 has a dimension of %2").arg(index).arg(ne));
            if (d == 0) rowLength = quint64(ne);
            if (elements > (quint64(1) << 50) / quint64(ne))
                refuse(QStringLiteral("tensor %1 has too many elements").arg(index));
            elements *= quint64(ne);
        }
        const uint32_t type = in.read<uint32_t>("a tensor type");
        const auto bytes = tensorBytes(type, rowLength, elements);
        if (!bytes) refuse(QStringLiteral("tensor %1 has an unknown type %2").arg(index).arg(type));
        const quint64 offset = in.read<quint64>("a tensor offset");
        if (offset % alignment != 0) refuse(QStringLiteral("tensor %1 is not aligned").arg(index));
        extents.push_back({offset, *bytes});
    }
    in.alignTo(alignment);
    const quint64 dataSize = in.remaining();
    for (size_t i = 0; i < extents.size(); ++i)
        if (extents[i].offset > dataSize || extents[i].bytes > dataSize - extents[i].offset)
            refuse(QStringLiteral("tensor %1 lies beyond the end of the file").arg(i + 1));
}

}  // namespace

QString modelFileKindName(ModelFileKind kind) {
    switch (kind) {
    case ModelFileKind::whisper: return QStringLiteral("whisper");
    case ModelFileKind::parakeet: return QStringLiteral("parakeet");
    case ModelFileKind::vad: return QStringLiteral("vad");
    case ModelFileKind::gguf: return QStringLiteral("gguf");
    }
    return {};
}

std::optional<ModelFileKind> modelFileKindFromName(const QString& name) {
    for (ModelFileKind kind :
         {ModelFileKind::whisper, ModelFileKind::parakeet, ModelFileKind::vad, ModelFileKind::gguf})
        if (modelFileKindName(kind) == name) return kind;
    return std::nullopt;
}

std::optional<QString> modelFileProblem(const QString& path, ModelFileKind kind) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("the file cannot be read: %1").arg(file.errorString());
    const qint64 size = file.size();
    if (size < 16) return QStringLiteral("the file is only %1 bytes long").arg(size);
    const uchar* data = file.map(0, size);
    if (!data) return QStringLiteral("the file cannot be read: %1").arg(file.errorString());
    try {
        Cursor in(data, quint64(size));
        uint32_t magic;
        std::memcpy(&magic, data, sizeof magic);
        const uint32_t expected = kind == ModelFileKind::gguf ? kGgufMagic : kGgmlMagic;
        if (magic != expected) refuse(QStringLiteral("it does not start like a %1 model").arg(modelFileKindName(kind)));
        switch (kind) {
        case ModelFileKind::whisper: walkWhisper(in); break;
        case ModelFileKind::parakeet: walkParakeet(in); break;
        case ModelFileKind::vad: walkVad(in); break;
        case ModelFileKind::gguf: walkGguf(in); break;
        }
    } catch (const Refusal& refusal) {
        return refusal.reason;
    }
    return std::nullopt;
}

}  // namespace quillsong
