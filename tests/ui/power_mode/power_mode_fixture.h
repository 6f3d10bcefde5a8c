#pragma once
// The Modes page and its editor over the real mode store, settings file, model library
// (two whisper files on disk), AI services, presets in a store, keyring and shortcut
// registry; the applications come from a folder of desktop entries.
#include "dictation/dictation_controller.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/vad_model_manager.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "enhancement/preset_initialization_service.h"
#include "input/keyboard_shortcuts.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/paths/app_paths.h"
#include "power_mode/power_mode_manager.h"
#include "power_mode/power_mode_session_manager.h"
#include "ui/power_mode/configuration_view.h"
#include "support/test_services.h"
#include "ui/common/emoji_catalog.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <gtest/gtest.h>

#include <memory>

namespace quillsong::test {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray desktopEntry(const char* name, const char* extra = "") {
    return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\nIcon=text-editor\n" + extra;
}

// Two folders of entries: the user's (first) and a system one under `root` with a
// duplicate id, a subfolder, a link back to itself and entries that are not shown.
inline void writeDesktopFixture(const QString& root) {
    const QString user = QString::fromUtf8(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/applications");
    const QString system = root + QStringLiteral("/system/applications");
    writeFile(user + QStringLiteral("/org.example.Editor.desktop"), desktopEntry("Editor"));
    writeFile(user + QStringLiteral("/org.example.Dup.desktop"), desktopEntry("Dup (user)"));
    writeFile(system + QStringLiteral("/org.example.Dup.desktop"), desktopEntry("Dup (system)"));
    writeFile(system + QStringLiteral("/calculator.desktop"), desktopEntry("calculator"));
    writeFile(system + QStringLiteral("/Calendar.desktop"), desktopEntry("Calendar"));
    writeFile(system + QStringLiteral("/tools/safari.desktop"), desktopEntry("safari"));
    writeFile(system + QStringLiteral("/helper.desktop"), desktopEntry("Helper", "NoDisplay=true\n"));
    writeFile(system + QStringLiteral("/gone.desktop"), desktopEntry("Gone", "Hidden=true\n"));
    writeFile(system + QStringLiteral("/site.desktop"), "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    QFile::link(system, system + QStringLiteral("/loop"));  // a cycle through a link
    qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/system")).toUtf8());
}

class PowerModeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const QString models = QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels"));
        QFile source(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << "build the test_models target";
        const QByteArray bytes = source.readAll();
        writeFile(models + QStringLiteral("/ggml-base.bin"), bytes);     // multilingual
        writeFile(models + QStringLiteral("/ggml-tiny.en.bin"), bytes);  // English only
        // Loading a model for an applied mode also loads the voice detector: installed,
        // so nothing is fetched.
        QFile vad(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"));
        ASSERT_TRUE(vad.open(QIODevice::ReadOnly));
        writeFile(models + QLatin1Char('/') + VADModelManager::modelFileName(), vad.readAll());
        store = DataStore::open(DataStore::inMemoryPath);
        ASSERT_TRUE(store);
        PresetInitializationService(defaults).initializeBuiltInPresets(*store);
        keys = std::make_unique<APIKeyManager>(keychain, defaults, shell);
        library = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources());
        controller = std::make_unique<DictationController>(testDictationServices(*library));
        ai = std::make_unique<AIService>(defaults, *keys);
        enhancement = std::make_unique<AIEnhancementService>(*ai, *store);
        shortcuts = std::make_unique<KeyboardShortcuts>(defaults, nullptr);
        session.configure(controller.get(), enhancement.get());
    }
    void TearDown() override { session.configure(nullptr, nullptr); }

    PowerModeServices services() {
        PowerModeServices s;
        s.modes = &modes;
        s.session = &session;
        s.models = library.get();
        s.ai = ai.get();
        s.enhancement = enhancement.get();
        s.store = store.get();
        s.keys = keys.get();
        s.shortcuts = shortcuts.get();
        s.defaults = &defaults;
        s.emojis = &emojis;
        s.installedApps = desktopApplications;
        return s;
    }
    PowerModeConfig makeMode(const QString& name, const QString& model = QStringLiteral("ggml-base")) {
        PowerModeConfig mode;
        mode.id = QUuid::createUuid();
        mode.name = name;
        mode.emoji = QStringLiteral("💼");
        mode.selectedTranscriptionModelName = model;
        mode.selectedLanguage = QStringLiteral("fr");
        return mode;
    }

    UserDefaults& defaults = UserDefaults::standard();
    PowerModeManager& modes = testPowerModes();
    PowerModeSessionManager session{UserDefaults::standard()};
    EmojiManager emojis{UserDefaults::standard()};
    KeychainService keychain{QStringLiteral("com.quellstone.Quillsong.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
    ShellEnvironmentReader shell;
    std::unique_ptr<DataStore> store;
    std::unique_ptr<APIKeyManager> keys;
    std::unique_ptr<LocalModelLibrary> library;
    std::unique_ptr<DictationController> controller;
    std::unique_ptr<AIService> ai;
    std::unique_ptr<AIEnhancementService> enhancement;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
};

}  // namespace quillsong::test
