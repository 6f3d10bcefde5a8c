#pragma once
// Shared set-up of the streaming tests: a loopback WebSocket server that stands in
// for Deepgram, the key in the process environment, and helpers to read events.
#include "model/catalog/transcription_model.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"
#include "streaming/streaming_endpoints.h"
#include "streaming/streaming_transcription_provider.h"
#include "support/async.h"
#include "support/loopback_ws.h"
#include "support/rigs.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace quillsong::test {

inline const QByteArray kDeepgramKey = "dg-secret-key-4711";

inline TranscriptionModel deepgramModel(const char* name = "nova-3") {
    CloudModel m;
    m.name = QString::fromLatin1(name);
    m.displayName = QStringLiteral("Nova 3");
    m.provider = ModelProvider::deepgram;
    return m;
}

// One Deepgram result message; `fromFinalize` marks the answer to Finalize.
inline QString result(const QString& transcript, bool isFinal, bool speechFinal = false, bool fromFinalize = false) {
    QJsonObject alternative{{QStringLiteral("transcript"), transcript}};
    QJsonObject channel{{QStringLiteral("alternatives"), QJsonArray{alternative}}};
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("Results")},
                        {QStringLiteral("channel"), channel},
                        {QStringLiteral("is_final"), isFinal},
                        {QStringLiteral("speech_final"), speechFinal},
                        {QStringLiteral("from_finalize"), fromFinalize}};
    return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

// Reads `count` events (or fewer when the stream ends first or 5 s pass).
inline QList<StreamingTranscriptionEvent> readEvents(const StreamingEventStream& events, int count) {
    QList<StreamingTranscriptionEvent> out;
    CancellationToken giveUp;
    QTimer::singleShot(5000, [giveUp] { giveUp.cancel(); });
    while (out.size() < count) {
        std::optional<StreamingTranscriptionEvent> event = await(events->next(giveUp));
        if (!event) break;
        out.append(*event);
    }
    return out;
}

inline bool logged(const QString& text) {
    for (const LogEntry& entry : LogSink::readRecentRuns(1))
        if (entry.message.contains(text)) return true;
    return false;
}

inline bool keyInLogs() {
    for (const LogEntry& entry : LogSink::readRecentRuns(1))
        if (entry.message.contains(QString::fromLatin1(kDeepgramKey))) return true;
    return false;
}

class StreamingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::SecretService));
        LogSink::install();
        qputenv("DEEPGRAM_API_KEY", kDeepgramKey);
        UserDefaults::standard().set(streaming::baseURLSettingKey(ModelProvider::deepgram),
                                     server.url(QString()).toString());
    }
    void TearDown() override {
        QTest::qWait(50);  // let cancelled loops see their cancellation and end
        EXPECT_FALSE(keyInLogs());
    }

    LoopbackWebSocketServer server;
};

}  // namespace quillsong::test
