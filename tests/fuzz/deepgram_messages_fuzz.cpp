// Deepgram's live messages, one connection's decoder taking a sequence of them (the
// input split at newlines), as they arrive on the socket.
#include "fuzz/fuzz_target.h"
#include "platform/log/log.h"
#include "streaming/deepgram_streaming_provider.h"

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(deepgram_messages) {
    static const Log log("Fuzz");
    deepgram::Decoder decoder;
    for (const QByteArray& line : data.split('\n')) (void)decoder.decode(QString::fromUtf8(line), log);
}
