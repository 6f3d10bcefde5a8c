// Messages of the streaming providers, one session's decoder taking a sequence of them
// (the input split at newlines), as they arrive on the socket.
#include "fuzz/fuzz_target.h"
#include "platform/log/log.h"
#include "streaming/elevenlabs_streaming_provider.h"
#include "streaming/mistral_streaming_provider.h"
#include "streaming/soniox_streaming_provider.h"

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(streaming_messages) {
    static const Log log("Fuzz");
    mistral::Decoder mistral;
    soniox::Decoder soniox;
    for (const QByteArray& line : data.split('\n')) {
        const QString text = QString::fromUtf8(line);
        (void)elevenlabs::decode(text, log);
        (void)mistral.decode(text, log);
        (void)soniox.decode(text, log);
    }
}
