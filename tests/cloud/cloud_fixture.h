#pragma once
// Shared set-up of the cloud client tests: one loopback server standing in for every
// provider, an audio fixture, fixed boundary, short time-out and test keys.
#include "cloud/cloud_endpoints.h"
#include "cloud/cloud_errors.h"
#include "cloud/cloud_http.h"
#include "cloud/multipart_form_builder.h"
#include "model/catalog/transcription_model.h"
#include "platform/defaults/user_defaults.h"
#include "support/async.h"
#include "support/raw_http_server.h"
#include "support/rigs.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <variant>

namespace quillsong::test {

inline const QString kBoundary = QStringLiteral("Boundary-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
inline constexpr int kShortTimeoutMs = 400;

// Bytes no text decoder would leave alone: NUL, CR LF, a boundary-like line, 0xFF.
inline QByteArray audioFixture() {
    static const char raw[] =
        "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80>\x00\x00"
        "\r\n--Boundary-\r\n\xff\xfe\x00\x01";
    return QByteArray(raw, sizeof(raw) - 1);
}

// A cloud model of `provider` named "m-1".
inline TranscriptionModel cloudModel(ModelProvider provider) {
    CloudModel m;
    m.name = QStringLiteral("m-1");
    m.provider = provider;
    return m;
}

// What a call ended with: the text, or the failure's domain, code and description.
struct Outcome {
    std::optional<QString> text;
    QString domain;
    int code = 0;
    QString description;
    int statusCode = 0;      // apiRequestFailed
    QString message;         // apiRequestFailed
    int underlyingKind = 0;  // networkError: the transport error's kind

    bool isCloudError(CloudTranscriptionError::Case c) const {
        return domain == CloudTranscriptionError::domainName && code == int(c);
    }
    bool isTransport(NetworkTransportError::Kind k) const {
        return domain == NetworkTransportError::domainName && code == int(k);
    }
};

// Runs the task to its end on a local event loop; unlike QCoro::waitFor of this
// QCoro version, a task that fails hands its exception on instead of never returning.
template <class T>
T finish(QCoro::Task<T>&& task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    QCoro::Task<void> running = runner();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

template <class F>
Outcome run(F&& start) {
    Outcome outcome;
    try {
        outcome.text = finish(start());
    } catch (const CloudTranscriptionError& e) {
        outcome.domain = e.domain();
        outcome.code = e.code();
        outcome.description = e.localizedDescription();
        outcome.statusCode = e.statusCode();
        outcome.message = e.message();
        if (e.underlying()) outcome.underlyingKind = int(e.underlying()->kind());
    } catch (const TranscriptionError& e) {
        outcome.domain = e.domain();
        outcome.code = e.code();
        outcome.description = e.localizedDescription();
    }
    return outcome;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    if (o.text) return os << "text \"" << o.text->toStdString() << "\"";
    return os << o.domain.toStdString() << " " << o.code << ": " << o.description.toStdString();
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(requireRig(Rig::SecretService));
        defaults().set(QStringLiteral("SelectedLanguage"), QStringLiteral("de"));
        defaults().set(QStringLiteral("TranscriptionPrompt"), QStringLiteral("Quillsong, Qt \u2713"));
        for (ModelProvider p :
             {ModelProvider::openAI, ModelProvider::groq, ModelProvider::deepgram, ModelProvider::elevenLabs,
              ModelProvider::gemini, ModelProvider::mistral, ModelProvider::soniox})
            defaults().set(cloud::baseURLSettingKey(p), server.baseUrl());
        // Provider keys come from the process environment: per test process, so tests
        // running side by side cannot see each other's keys.
        for (const auto& [variable, key] : providerKeys()) qputenv(variable, key);
        cloud::setBoundaryGenerator([] { return kBoundary; });
        cloud::setRequestTimeoutOverride(kShortTimeoutMs);

        audioPath = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("take 1.wav"));
        QFile file(audioPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audioFixture());
    }
    void TearDown() override {
        cloud::setBoundaryGenerator({});
        cloud::setRequestTimeoutOverride(std::nullopt);
    }

    static std::vector<std::pair<const char*, QByteArray>> providerKeys() {
        return {{"OPENAI_API_KEY", "sk-openai-test"}, {"GROQ_API_KEY", "gsk-groq-test"},
                {"DEEPGRAM_API_KEY", "dg-test-key"},  {"ELEVENLABS_API_KEY", "xi-test-key"},
                {"GEMINI_API_KEY", "gem-test-key"},   {"MISTRAL_API_KEY", "mis-test-key"},
                {"SONIOX_API_KEY", "snx-test-key"}};
    }
    static UserDefaults& defaults() { return UserDefaults::standard(); }

    RawHttpServer server;
    QString audioPath;
};

// Golden multipart pieces, spelled out byte for byte.
inline QByteArray field(const char* name, const QByteArray& value) {
    return "--" + kBoundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
}
inline QByteArray filePart(const QByteArray& fileName = "take 1.wav") {
    return "--" + kBoundary.toUtf8() + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
           "\"\r\nContent-Type: audio/wav\r\n\r\n" + audioFixture() + "\r\n";
}
inline QByteArray closing() { return "--" + kBoundary.toUtf8() + "--\r\n"; }

}  // namespace quillsong::test
