#pragma once
// Where one enhancement request goes: the kind of back-end and, for the cloud, the
// model, key and full endpoint URL. The AI service resolves its selected provider
// into one; a Power Mode's provider settings can stand in for it (an override).
#include "platform/async/cancellation.h"

#include <QCoroTask>
#include <QString>

namespace quillsong {

enum class EnhancementBackend {
    appleFoundationModel,  // the system's on-device model: not available on Linux
    ollama,
    localModel,  // local language models run in-process
    anthropicMessages,
    chatCompletions,  // every other cloud provider and the custom endpoint
};

struct EnhancementTarget {
    EnhancementBackend backend = EnhancementBackend::chatCompletions;
    QString model;
    QString apiKey;
    QString endpoint;
    QString providerDisplayName;

    bool isLocal() const {
        return backend == EnhancementBackend::appleFoundationModel || backend == EnhancementBackend::ollama ||
               backend == EnhancementBackend::localModel;
    }
};

// What the enhancement service uses of the provider settings (the AI service).
class EnhancementModelSource {
public:
    virtual ~EnhancementModelSource() = default;
    // The selected provider, its current model, key and chat endpoint.
    virtual EnhancementTarget selectedTarget() const = 0;
    // Whether the selected provider's key is known to work (true for keyless ones).
    virtual bool isAPIKeyValid() const = 0;
    // Runs a local back-end (Ollama or a local model) with its own settings; throws
    // an exception whose message the user may see.
    virtual QCoro::Task<QString> runLocal(EnhancementBackend backend, QString systemMessage, QString userMessage,
                                          CancellationToken token) = 0;
};

}  // namespace quillsong
