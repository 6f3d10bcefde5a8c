// What a cloud provider answers: a transcript's text field, and chat answers in both
// wire formats with the status the first byte picks (success, refusals, limits, failures).
#include "cloud/json_fields.h"
#include "enhancement/chat_request.h"
#include "fuzz/fuzz_target.h"

#include <exception>

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(cloud_answers) {
    QString why;
    (void)cloud::decodeStringField(data, QStringLiteral("text"), &why);
    static constexpr int kStatuses[] = {200, 400, 401, 403, 404, 429, 500, 503};
    HttpAnswer answer;
    answer.status = data.isEmpty() ? 200 : kStatuses[quint8(data.front()) % std::size(kStatuses)];
    answer.body = data.mid(1);
    for (ChatWireFormat format : {ChatWireFormat::chatCompletions, ChatWireFormat::anthropicMessages}) {
        try {
            (void)readChatAnswer(format, answer, QStringLiteral("sk-fuzz-key"));
        } catch (const std::exception&) {
            // A refused answer is an error the user is told; only a crash is a fault.
        }
    }
}
