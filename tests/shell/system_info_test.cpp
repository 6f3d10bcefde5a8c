// The system report: every section and label in order, with the fallbacks the
// settings and the machine can call for.
#include "shell/system_info_service.h"
#include "model/settings/settings_keys.h"
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace quillsong;
using namespace Qt::StringLiterals;

namespace {

class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write(u"root/etc/os-release"_s, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        write(u"root/proc/sys/kernel/ostype"_s, "Linux\n");
        write(u"root/proc/sys/kernel/osrelease"_s, "6.1.0-18-amd64\n");
        write(u"root/sys/class/dmi/id/sys_vendor"_s, "Framework\n");
        write(u"root/sys/class/dmi/id/product_name"_s, "Laptop 13 (AMD Ryzen 7040Series)\n");
        write(u"root/proc/cpuinfo"_s, "processor\t: 0\nmodel name\t: AMD Ryzen 7 7840U w/ Radeon 780M Graphics\n");
        write(u"root/proc/meminfo"_s, "MemTotal:       32000000 kB\n");
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"settings.json"_s));
        registerDefaultSettings(*defaults);
        sources.defaults = defaults.get();
        sources.machineRoot = dir.filePath(u"root"_s);
        sources.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7)); };
        sources.screenCaptureGranted = [] { return true; };
        sources.microphoneAccess = [] { return u"Granted"_s; };
    }

    void write(const QString& relative, const QByteArray& content) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QStringList reportLines() { return SystemInfoService::generateSystemInfoReport(sources).split(u'\n'); }

    // The value after `label` on its line; fails when the label is missing.
    QString value(const QString& label) {
        for (const QString& line : reportLines())
            if (line.startsWith(label)) return line.mid(label.size());
        ADD_FAILURE() << "no line " << label.toStdString();
        return {};
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    SystemInfoSources sources;
};

}  // namespace

TEST_F(SystemInfoTest, FreshInstallationReport) {
    const QString report = SystemInfoService::generateSystemInfoReport(sources);
    EXPECT_FALSE(report.endsWith(u'\n'));
    QStringList lines = report.split(u'\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(u"Generated: "_s));
    EXPECT_TRUE(lines[1].contains(u"2026"_s) && lines[1].contains(u"5"_s));
    lines.removeAt(1);
    const QStringList expected = {
        u"=== QUILLSONG SYSTEM INFORMATION ==="_s,
        QString(),
        u"APP INFORMATION:"_s,
        u"App Version: " QUILLSONG_VERSION ""_s,
        u"Build Version: " QUILLSONG_VERSION ""_s,
        QString(),
        u"OPERATING SYSTEM:"_s,
        u"OS Version: Debian GNU/Linux 12 (bookworm)"_s,
        u"Kernel: Linux 6.1.0-18-amd64"_s,
        u"Desktop Session: offscreen"_s,
        QString(),
        u"HARDWARE INFORMATION:"_s,
        u"Device Model: Framework Laptop 13 (AMD Ryzen 7040Series)"_s,
        u"CPU: AMD Ryzen 7 7840U w/ Radeon 780M Graphics"_s,
        u"Memory: 30.5 GB"_s,
        u"Architecture: x86_64"_s,
        QString(),
        u"AUDIO SETTINGS:"_s,
        u"Input Mode: System Default"_s,
        u"Current Audio Device: Unknown"_s,
        u"Available Audio Devices: None detected"_s,
        QString(),
        u"HOTKEY SETTINGS:"_s,
        u"Primary Hotkey: Right Super"_s,
        u"Secondary Hotkey: None"_s,
        QString(),
        u"TRANSCRIPTION SETTINGS:"_s,
        u"Selected Model: No model selected"_s,
        u"Selected Language: en"_s,
        u"AI Processing: Disabled"_s,
        u"AI Provider: None selected"_s,
        u"AI Model: None selected"_s,
        QString(),
        u"UI SETTINGS:"_s,
        u"Tray Icon Only: false"_s,
        QString(),
        u"CLIPBOARD & PASTE SETTINGS:"_s,
        u"Copy to Clipboard: false"_s,
        u"Clipboard Restore Delay: 2.0s"_s,
        QString(),
        u"QUILL MODES:"_s,
        u"Active Mode: None"_s,
        u"Total Modes: 0"_s,
        QString(),
        u"DATA CLEANUP SETTINGS:"_s,
        u"Auto-Delete Transcriptions: false"_s,
        u"Transcription Retention: 1440 minutes"_s,
        u"Auto-Delete Audio Files: false"_s,
        u"Audio Retention Period: 7 days"_s,
        QString(),
        u"PERMISSIONS:"_s,
        u"Accessibility: Not Granted"_s,
        u"Screen Recording: Granted"_s,
        u"Microphone: Granted"_s,
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SystemInfoTest, SettingsAndLiveStateShowThrough) {
    struct Case {
        QVariantMap settings;
        QString label, expected;
    };
    const QList<Case> cases = {
        {{{u"selectedHotkey1"_s, u"rightOption"_s}}, u"Primary Hotkey: "_s, u"Right Alt"_s},
        {{{u"selectedHotkey1"_s, u"capsLock"_s}}, u"Primary Hotkey: "_s, u"Right Super"_s},
        {{{u"selectedHotkey2"_s, u"rightShift"_s}}, u"Secondary Hotkey: "_s, u"Right Shift"_s},
        {{{u"selectedHotkey2"_s, u"none"_s}}, u"Secondary Hotkey: "_s, u"None"_s},
        {{{u"CurrentTranscriptionModel"_s, u"ggml-base.en"_s}}, u"Selected Model: "_s, u"Whisper Base (English)"_s},
        {{{u"CurrentTranscriptionModel"_s, u"my-endpoint"_s}}, u"Selected Model: "_s, u"My Endpoint"_s},
        {{{u"CurrentTranscriptionModel"_s, u"gone-model"_s}}, u"Selected Model: "_s, u"gone-model"_s},
        {{{u"selectedAIProvider"_s, u"Anthropic"_s}}, u"AI Model: "_s, u"Default (Anthropic)"_s},
        {{{u"selectedAIProvider"_s, u"Anthropic"_s}, {u"AnthropicSelectedModel"_s, u""_s}},
         u"AI Model: "_s,
         u"Default (Anthropic)"_s},
        {{{u"selectedAIProvider"_s, u"Anthropic"_s}, {u"AnthropicSelectedModel"_s, u"claude-x"_s}},
         u"AI Model: "_s,
         u"claude-x"_s},
        {{{u"audioInputMode"_s, u"Prioritized"_s}}, u"Input Mode: "_s, u"Prioritized"_s},
        {{{u"audioInputMode"_s, u"prioritized"_s}}, u"Input Mode: "_s, u"System Default"_s},
        {{{u"clipboardRestoreDelay"_s, 0.1}}, u"Clipboard Restore Delay: "_s, u"0.1s"_s},
        {{{u"isAIEnhancementEnabled"_s, true}}, u"AI Processing: "_s, u"Enabled"_s},
        {{{u"SelectedLanguage"_s, u"auto"_s}}, u"Selected Language: "_s, u"auto"_s},
    };
    sources.customModels = [] { return QList<QPair<QString, QString>>{{u"my-endpoint"_s, u"My Endpoint"_s}}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString() + c.expected.toStdString());
        for (auto it = c.settings.begin(); it != c.settings.end(); ++it) defaults->set(it.key(), it.value());
        EXPECT_EQ(value(c.label), c.expected);
        for (auto it = c.settings.begin(); it != c.settings.end(); ++it) defaults->removeObject(it.key());
    }

    sources.currentAudioDevice = [] { return std::optional<QString>(u"USB Microphone"_s); };
    sources.availableAudioDevices = [] { return QStringList{u"Built-in Audio"_s, u"USB Microphone"_s}; };
    sources.activePowerMode = [] { return std::optional<QString>(u"Email"_s); };
    sources.powerModeCount = [] { return qsizetype(3); };
    EXPECT_EQ(value(u"Current Audio Device: "_s), u"USB Microphone"_s);
    EXPECT_EQ(value(u"Available Audio Devices: "_s), u"Built-in Audio, USB Microphone"_s);
    EXPECT_EQ(value(u"Active Mode: "_s), u"Email"_s);
    EXPECT_EQ(value(u"Total Modes: "_s), u"3"_s);
}

#include "ui/shell/tray_menu.h"
#include "support/app_fixture.h"

#include <QAction>
#include <QUrlQuery>

using SystemInfoAppTest = quillsong::test::AppFixture;

TEST_F(SystemInfoAppTest, HelpAndSupportMailCarriesTheReport) {
    QuillsongApp& quillsong = launch();
    quillsong.start();
    ASSERT_TRUE(quillsong.trayMenu());
    quillsong.trayMenu()->action(u"helpAndSupport"_s)->trigger();
    ASSERT_EQ(openedUrls.size(), 1);
    const QString body = QUrlQuery(openedUrls[0]).queryItemValue(u"body"_s, QUrl::FullyDecoded);
    EXPECT_TRUE(body.contains(u"=== QUILLSONG SYSTEM INFORMATION ===\nGenerated: "_s)) << body.toStdString();
    EXPECT_TRUE(body.contains(u"\nPERMISSIONS:\n"_s));
}
