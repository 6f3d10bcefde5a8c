#pragma once
// An in-process application on real settings and a real store in a temporary folder,
// with the alerts, quits, toasts and opened URLs recorded instead of shown.
#include "app/quillsong_app.h"
#include "input/keyboard_shortcuts.h"
#include "platform/notifications/toast_presenter.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace quillsong::test {

struct RecordedAlert {
    AlertStyle style;
    QString title;
    QString text;
    QString button;
};

struct RecordedToast {
    QString title;
    NotificationType type;
    double seconds;
    std::function<void()> onTap = {};
};

struct RecordingToasts : ToastPresenter {
    QList<RecordedToast> shown;
    void showNotification(const QString& title, NotificationType type, double seconds) override {
        shown.append({title, type, seconds});
    }
    void showNotification(const QString& title, NotificationType type, std::function<void()> onTap,
                          double seconds) override {
        shown.append({title, type, seconds, std::move(onTap)});
    }
};

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        storeFolder = dir.filePath(QStringLiteral("support/com.quellstone.QuillsongMac"));
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        reopenDefaults();
    }
    void TearDown() override { app.reset(); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("config/settings.json")); }
    // A fresh reader of the settings file, as the next launch sees it.
    void reopenDefaults() {
        app.reset();
        shortcuts.reset();
        defaults = std::make_unique<UserDefaults>(settingsPath());
        shortcuts = std::make_unique<KeyboardShortcuts>(*defaults, nullptr, toasts);
    }

    AppEnvironment environment() {
        AppEnvironment env;
        env.defaults = defaults.get();
        env.storeFolder = storeFolder;
        env.openStore = opener;
        env.hotkeys.shortcuts = shortcuts.get();
        env.toasts = &toasts;
        env.trayAvailable = trayAvailable;
        env.alert = [this](AlertStyle style, const QString& title, const QString& text, const QString& button) {
            alerts.append({style, title, text, button});
        };
        env.quit = [this] { ++quits; };
        env.openUrl = [this](const QUrl& url) { openedUrls.append(url); };
        return env;
    }

    QuillsongApp& launch() {
        app = std::make_unique<QuillsongApp>(environment());
        return *app;
    }

    QTemporaryDir dir;
    QString storeFolder;
    StoreOpener opener = [](const QString& path, QString* error) { return DataStore::open(path, error); };
    bool trayAvailable = true;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KeyboardShortcuts> shortcuts;
    std::unique_ptr<QuillsongApp> app;
    QList<RecordedAlert> alerts;
    int quits = 0;
    QList<QUrl> openedUrls;
    RecordingToasts toasts;
};

}  // namespace quillsong::test
