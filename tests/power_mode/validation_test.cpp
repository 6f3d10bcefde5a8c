// The checks made before a Power Mode is saved, as a table over one stored list.
#include "model/catalog/predefined_models.h"
#include "platform/defaults/user_defaults.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_validation.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace quillsong;

namespace {

AppConfig app(const char* id, const char* name) {
    return {QUuid::createUuid(), QString::fromUtf8(id), QString::fromUtf8(name)};
}
URLConfig site(const char* url) { return {QUuid::createUuid(), QString::fromUtf8(url)}; }

QStringList ids(const std::vector<PowerModeValidationError>& errors) {
    QStringList list;
    for (const auto& e : errors) list.append(e.id());
    return list;
}

}  // namespace

TEST(PowerModeValidation, Table) {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    PowerModeManager store(defaults);  // holds "Default"
    PowerModeConfig work;
    work.id = QUuid::createUuid();
    work.name = QStringLiteral("Work");
    work.appConfigs = QList<AppConfig>{app("org.gnome.TextEditor", "Text Editor"), app("code", "Code")};
    work.urlConfigs = QList<URLConfig>{site("github.com")};
    PowerModeConfig spaces;
    spaces.id = QUuid::createUuid();
    spaces.name = QStringLiteral("  ");
    spaces.appConfigs = QList<AppConfig>{app("org.gnome.TextEditor", "Text Editor"), app("code", "Code")};
    store.addConfiguration(work);
    store.addConfiguration(spaces);

    PowerModeModelFacts facts;
    facts.allAvailableModels = PredefinedModels::models();
    facts.downloadedLocalModels = {QStringLiteral("ggml-base.en")};
    facts.isParakeetModelDownloaded = [](const QString& name) { return name == QLatin1String("parakeet-tdt-0.6b-v3"); };
    facts.hasUsableAPIKey = [](const QString& provider) {
        return provider.compare(QLatin1String("elevenlabs"), Qt::CaseInsensitive) == 0;
    };

    struct Case {
        const char* what;
        std::function<void(PowerModeConfig&)> change;
        bool editWork;
        QStringList expected;
        QString firstMessage;
    };
    const QString ok = QStringLiteral("Please fix the validation errors before saving.");
    const Case cases[] = {
        {"valid new mode", [](PowerModeConfig&) {}, false, {}, ok},
        {"white space name, also the name of a stored mode",
         [](PowerModeConfig& c) { c.name = QStringLiteral("  "); },
         false,
         {"emptyName", "duplicateName"},
         QStringLiteral("Mode name cannot be empty.")},
        {"names differ by case and trailing space",
         [](PowerModeConfig& c) { c.name = QStringLiteral("work"); },
         false,
         {},
         ok},
        {"trailing space", [](PowerModeConfig& c) { c.name = QStringLiteral("Work "); }, false, {}, ok},
        {"new mode named like a stored one",
         [](PowerModeConfig& c) { c.name = QStringLiteral("Work"); },
         false,
         {"duplicateName"},
         QStringLiteral("A Mode with the name 'Work' already exists.")},
        {"editing without renaming", [](PowerModeConfig& c) { c.name = QStringLiteral("Work"); }, true, {}, ok},
        {"no model",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName.reset(); },
         false,
         {"transcriptionModelNotSelected"},
         QStringLiteral("Select a transcription model.")},
        {"unknown model",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName = QStringLiteral("gone"); },
         false,
         {"transcriptionModelNotSelected"},
         QStringLiteral("Select a transcription model.")},
        {"local model not downloaded",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName = QStringLiteral("ggml-tiny.en"); },
         false,
         {"transcriptionModelNotDownloaded"},
         QStringLiteral("Download a transcription model to continue.")},
        {"parakeet not downloaded",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName = QStringLiteral("parakeet-tdt-0.6b-v2"); },
         false,
         {"transcriptionModelNotDownloaded"},
         QStringLiteral("Download a transcription model to continue.")},
        {"parakeet downloaded",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName = QStringLiteral("parakeet-tdt-0.6b-v3"); },
         false,
         {},
         ok},
        {"cloud model without a usable key",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName = QStringLiteral("nova-2"); },
         false,
         {"transcriptionAPIKeyMissing"},
         QStringLiteral("Add an API key for Deepgram to continue.")},
        {"cloud model with a key",
         [](PowerModeConfig& c) { c.selectedTranscriptionModelName = QStringLiteral("scribe_v1"); },
         false,
         {},
         ok},
        {"two app triggers each claimed by two modes",
         [](PowerModeConfig& c) {
             c.appConfigs = QList<AppConfig>{app("org.gnome.TextEditor", "Editor"), app("code", "Code")};
         },
         false,
         {"duplicateAppTrigger", "duplicateAppTrigger", "duplicateAppTrigger", "duplicateAppTrigger"},
         QStringLiteral("The app 'Editor' is already configured in the 'Work' Mode.")},
        {"app trigger differing in case, own triggers repeated",
         [](PowerModeConfig& c) {
             c.appConfigs = QList<AppConfig>{app("Code", "Code"), app("Code", "Code")};
         },
         false,
         {},
         ok},
        {"website: exact text only",
         [](PowerModeConfig& c) {
             c.urlConfigs = QList<URLConfig>{site("www.github.com"), site("GitHub.com"), site("github.com")};
         },
         false,
         {"duplicateWebsiteTrigger"},
         QStringLiteral("The website 'github.com' is already configured in the 'Work' Mode.")},
        {"empty name, no model, clashing app",
         [](PowerModeConfig& c) {
             c.name.clear();
             c.selectedTranscriptionModelName.reset();
             c.appConfigs = QList<AppConfig>{app("code", "Code")};
         },
         true,
         {"emptyName", "transcriptionModelNotSelected", "duplicateAppTrigger"},
         QStringLiteral("Mode name cannot be empty.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PowerModeConfig candidate;
        candidate.id = c.editWork ? work.id : QUuid::createUuid();
        candidate.name = QStringLiteral("Reading");
        candidate.selectedTranscriptionModelName = QStringLiteral("ggml-base.en");
        c.change(candidate);
        const auto mode = c.editWork ? ConfigurationMode::edit(work) : ConfigurationMode::add();
        const auto errors = validatePowerMode(candidate, mode, facts, store);
        EXPECT_EQ(ids(errors), c.expected);
        EXPECT_EQ(alertMessage(errors), c.firstMessage);
    }
}
