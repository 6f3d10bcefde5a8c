// The transcription model page against the real controller, settings, keychain and
// a model server on 127.0.0.1.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud/custom_model_manager.h"
#include "dictation/model_sources.h"
#include "engines/local_model_library.h"
#include "engines/model_warmup.h"
#include "engines/vad_model_manager.h"
#include "model/credentials/api_key_manager.h"
#include "model/credentials/key_check.h"
#include "model/credentials/keychain_service.h"
#include "model/credentials/shell_environment_reader.h"
#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "platform/notifications/toast_presenter.h"
#include "platform/paths/app_paths.h"
#include "support/loopback_http.h"
#include "ui/models/add_custom_model_card.h"
#include "ui/models/model_cards.h"
#include "ui/models/model_management_view.h"
#include "ui/main/content_view.h"
#include "support/layout_checks.h"
#include "support/screenshots.h"
#include "support/test_services.h"
#include "support/waits.h"

using namespace quillsong;
using namespace quillsong::test;

namespace {

// The page is also shown where the main window shows it, on a laptop-sized screen.
const bool kModelsScreen = useLaptopScreen();

QString modelsDir() { return QDir(AppPaths::applicationSupport()).filePath(QStringLiteral("WhisperModels")); }

QByteArray testModelBytes() {
    QFile file(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "build the test_models target";
    return file.readAll();
}

struct ToastLog : ToastPresenter {
    QStringList titles;
    void showNotification(const QString& t, NotificationType, double) override { titles.append(t); }
};

template <class T = QWidget>
T* child(QWidget* in, const char* name) {
    T* found = in->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The visible widget of that name inside a card (cards hide what does not apply).
bool shown(QWidget* card, const char* name) {
    QWidget* w = card->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisibleTo(card);
}

void triggerMenuEntry(QWidget* card, const QString& text) {
    auto* button = card->findChild<QToolButton*>(QStringLiteral("actionsMenuButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisibleTo(card));
    for (QAction* action : button->menu()->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    FAIL() << "no menu entry " << text.toStdString();
}

class ModelPage : public ::testing::Test {
protected:
    void SetUp() override {
        setWarmupClipPathOverride(QString());  // no warm-up transcription
        // Nothing here may reach the internet.
        UserDefaults::standard().set(QStringLiteral("VADModelDownloadURL"),
                                     QStringLiteral("http://127.0.0.1:9/vad.bin"));
        library = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources(), toasts);
        keys = std::make_unique<APIKeyManager>(keychain, UserDefaults::standard(), shell);
        page = std::make_unique<ModelManagementView>(*library, *keys, testCustomModels());
        page->resize(900, 700);
        page->show();
    }
    void TearDown() override {
        page.reset();
        setWarmupClipPathOverride(std::nullopt);
    }
    void choose(ModelFilter filter) {
        child<QAbstractButton>(page.get(), ("filter_" + toText(filter).toStdString()).c_str())->click();
    }
    ModelCard* card(const QString& name) { return page->cardFor(name); }
    LocalModel catalogueModel(const QString& name) const {
        for (const TranscriptionModel& m : library->allAvailableModels())
            if (const auto* local = m.as<LocalModel>(); local && local->name == name) return *local;
        ADD_FAILURE() << "no catalogue model " << name.toStdString();
        return {};
    }

    KeychainService keychain{QStringLiteral("com.quellstone.Quillsong.test-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces)};
    ShellEnvironmentReader shell;
    ToastLog toasts;
    std::unique_ptr<LocalModelLibrary> library;
    std::unique_ptr<APIKeyManager> keys;
    std::unique_ptr<ModelManagementView> page;
};

}  // namespace

TEST(ModelFilters, ListsByProviderAndRanksRecommended) {
    auto local = [](const char* name) {
        LocalModel m;
        m.name = QString::fromLatin1(name);
        return TranscriptionModel(m);
    };
    auto cloud = [](const char* name, ModelProvider p) {
        CloudModel m;
        m.name = QString::fromLatin1(name);
        m.provider = p;
        return TranscriptionModel(m);
    };
    ParakeetModel parakeet;
    parakeet.name = QStringLiteral("parakeet-tdt-0.6b-v3");
    NativeAppleModel apple;
    apple.name = QStringLiteral("apple-speech");
    CustomCloudModel custom;
    custom.name = QStringLiteral("mine");
    const QList<TranscriptionModel> all = {cloud("voxtral-mini-latest", ModelProvider::mistral),
                                           local("ggml-base"),
                                           cloud("whisper-large-v3-turbo", ModelProvider::groq),
                                           parakeet,
                                           custom,
                                           local("ggml-large-v3-turbo-q5_0"),
                                           apple,
                                           local("ggml-large-v3-turbo")};
    auto names = [&](ModelFilter f) {
        QStringList out;
        for (const auto& m : listedModels(all, f)) out << m.name();
        return out;
    };
    EXPECT_EQ(names(ModelFilter::recommended), (QStringList{"ggml-large-v3-turbo", "parakeet-tdt-0.6b-v3",
                                                            "whisper-large-v3-turbo", "voxtral-mini-latest"}));
    EXPECT_EQ(names(ModelFilter::local), (QStringList{"ggml-base", "parakeet-tdt-0.6b-v3", "ggml-large-v3-turbo-q5_0",
                                                      "apple-speech", "ggml-large-v3-turbo"}));
    EXPECT_EQ(names(ModelFilter::cloud), (QStringList{"voxtral-mini-latest", "whisper-large-v3-turbo"}));
    EXPECT_EQ(names(ModelFilter::custom), QStringList{"mine"});

    const QColor green = ratingColor(0.9), orange = ratingColor(0.7), red = ratingColor(0.1);
    EXPECT_EQ(ratingColor(0.75), green);
    EXPECT_EQ(ratingColor(0.6), orange);
    EXPECT_EQ(ratingColor(0.59), red);
    EXPECT_EQ(costColor(0.59), green);  // a low cost is good
    EXPECT_EQ(costColor(0.6), orange);
    EXPECT_EQ(costColor(0.75), red);
    // Any entry for the model's own keys means a download runs, even at 0; a longer
    // name that merely starts with it does not.
    EXPECT_TRUE(LocalModelCardView::isDownloading("ggml-base", {{"ggml-base_coreml", 0.0}}));
    EXPECT_TRUE(LocalModelCardView::isDownloading("ggml-base", {{"ggml-base_main", 0.0}}));
    EXPECT_FALSE(LocalModelCardView::isDownloading("ggml-base", {{"ggml-base.en_main", 0.5}}));
}

TEST_F(ModelPage, DownloadsChoosesAsDefaultAndDeletesALocalModel) {
    const LocalModel model = catalogueModel(QStringLiteral("ggml-tiny.en"));
    const QByteArray bytes = testModelBytes();
    LoopbackHttpServer server;
    server.handle("GET", "/" + model.name + "\\.bin", [bytes](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(bytes.toStdString(), "application/octet-stream");
    });
    UserDefaults::standard().set(QStringLiteral("WhisperModelBaseURL"), server.baseUrl() + "/");

    choose(ModelFilter::local);
    ModelCard* localCard = card(model.name);
    ASSERT_NE(localCard, nullptr);
    EXPECT_FALSE(shown(localCard, "downloadedBadge"));
    EXPECT_FALSE(shown(localCard, "setDefaultButton"));  // nothing to use yet
    child<QPushButton>(localCard, "downloadButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(modelsDir() + "/" + model.name + ".bin"); }, kEventWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(card(model.name), "downloadedBadge"); }, kEventWaitMs));
    localCard = card(model.name);
    EXPECT_FALSE(shown(localCard, "downloadButton"));

    child<QPushButton>(localCard, "setDefaultButton")->click();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("CurrentTranscriptionModel")), model.name);
    EXPECT_TRUE(shown(card(model.name), "defaultBadge"));
    EXPECT_FALSE(shown(card(model.name), "setDefaultButton"));

    triggerMenuEntry(card(model.name), QStringLiteral("Delete Model"));
    auto* alert = child<QMessageBox>(page.get(), "deleteAlert");
    ASSERT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Delete Model"));
    EXPECT_EQ(alert->text(), "Are you sure you want to delete the model '" + model.name + "'?");
    alert->button(QMessageBox::Cancel)->click();
    EXPECT_TRUE(QFile::exists(modelsDir() + "/" + model.name + ".bin"));  // cancel deletes nothing

    triggerMenuEntry(card(model.name), QStringLiteral("Delete Model"));
    child<QPushButton>(alert, "confirmDeleteButton")->click();
    EXPECT_FALSE(QFile::exists(modelsDir() + "/" + model.name + ".bin"));
    EXPECT_FALSE(UserDefaults::standard().stringValue(QStringLiteral("CurrentTranscriptionModel")).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(card(model.name), "downloadButton"); }, kEventWaitMs));
}

TEST_F(ModelPage, CancelsARunningDownloadAndLeavesNoFile) {
    const LocalModel model = catalogueModel(QStringLiteral("ggml-tiny.en"));
    LoopbackHttpServer server;
    server.handle("GET", ".*", [](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content_provider(4'000'000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return sink.write(std::string(16000, 'x').data(), 16000);
        });
    });
    UserDefaults::standard().set(QStringLiteral("WhisperModelBaseURL"), server.baseUrl());

    choose(ModelFilter::local);
    child<QPushButton>(card(model.name), "downloadButton")->click();
    auto* download = child<QPushButton>(card(model.name), "downloadButton");
    EXPECT_FALSE(download->isEnabled());  // a second press cannot start a second download
    EXPECT_EQ(download->text(), QStringLiteral("Downloading..."));
    {  // the page built anew while the download runs cannot start a second one
        ModelManagementView again(*library, *keys, testCustomModels());
        again.setSelectedFilter(ModelFilter::local);
        EXPECT_FALSE(child<QPushButton>(again.cardFor(model.name), "downloadButton")->isEnabled());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(card(model.name), "downloadProgress"); }, kEventWaitMs));
    ASSERT_TRUE(shown(card(model.name), "cancelDownloadButton"));
    child<QPushButton>(card(model.name), "cancelDownloadButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return child<QPushButton>(card(model.name), "downloadButton")->isEnabled(); },
                                kEventWaitMs));
    EXPECT_FALSE(shown(card(model.name), "downloadProgress"));
    EXPECT_TRUE(library->downloadProgress().isEmpty());
    EXPECT_TRUE(QDir(modelsDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ModelPage, ImportsAModelFileOnceAndUsesItAsDefault) {
    const QString source = QDir::homePath() + "/my-tuned.bin";
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-test-tiny.bin"), source));
    page->setFileChooser([source] { return source; });

    choose(ModelFilter::local);
    ASSERT_TRUE(child(page.get(), "importRow")->isVisible());
    child<QPushButton>(page.get(), "importButton")->click();
    ModelCard* imported = card(QStringLiteral("my-tuned"));
    ASSERT_NE(imported, nullptr);
    EXPECT_TRUE(shown(imported, "importedBadge"));
    EXPECT_EQ(toasts.titles.value(0), QStringLiteral("Imported my-tuned.bin"));
    const int cards = page->findChildren<ModelCard*>().size();

    child<QPushButton>(page.get(), "importButton")->click();
    EXPECT_EQ(toasts.titles.value(1), QStringLiteral("A model named my-tuned.bin already exists"));
    EXPECT_EQ(page->findChildren<ModelCard*>().size(), cards);

    child<QPushButton>(card(QStringLiteral("my-tuned")), "setDefaultButton")->click();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("CurrentTranscriptionModel")),
              QStringLiteral("my-tuned"));

    page->setFileChooser([] { return QString(); });  // a cancelled dialog changes nothing
    child<QPushButton>(page.get(), "importButton")->click();
    EXPECT_EQ(toasts.titles.size(), 2);
}

TEST_F(ModelPage, CloudCardStoresAKeyOnlyAfterItPassedItsCheck) {
    LoopbackHttpServer server;
    server.handle("GET", ".*", [](const HttpRequestRecord& req, httplib::Response& res) {
        res.status = req.header("Authorization") == "Bearer good-key" ? 200 : 401;
        res.set_content("{}", "application/json");
    });
    KeyCheckSettings::setBaseURLOverride(QUrl(server.baseUrl()));

    choose(ModelFilter::cloud);
    CloudModelCardView* groq = nullptr;
    for (auto* c : page->findChildren<CloudModelCardView*>())
        if (c->isVisible() && c->findChild<QLineEdit*>("apiKeyField")->placeholderText().contains("Groq")) groq = c;
    ASSERT_NE(groq, nullptr);
    auto* badge = child<QLabel>(groq, "keyStatusBadge");
    EXPECT_EQ(badge->text(), QStringLiteral("Setup Required"));
    EXPECT_FALSE(shown(groq, "setDefaultButton"));
    child<QPushButton>(groq, "addKeyButton")->click();
    auto* field = child<QLineEdit>(groq, "apiKeyField");
    auto* verify = child<QPushButton>(groq, "verifyButton");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(verify->isEnabled());

    QTest::keyClicks(field, "bad-key");
    verify->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return groq->verificationStatus() == CloudModelCardView::VerificationStatus::failure; }, kEventWaitMs));
    // The check's reason, not only that it failed.
    EXPECT_EQ(child<QLabel>(groq, "verificationStatus")->text(),
              QStringLiteral("The provider refused the key (HTTP 401)"));
    EXPECT_FALSE(keys->getAPIKey(QStringLiteral("Groq")).has_value());
    EXPECT_EQ(field->text(), QStringLiteral("bad-key"));  // kept for correction

    field->setText(QStringLiteral("good-key"));
    verify->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return groq->isConfigured(); }, kEventWaitMs));
    EXPECT_EQ(badge->text(), QStringLiteral("Configured"));
    EXPECT_FALSE(shown(groq, "keySection"));
    EXPECT_EQ(keys->getAPIKey(QStringLiteral("Groq")), QStringLiteral("good-key"));
    EXPECT_EQ(keys->apiKeySource(QStringLiteral("Groq")), APIKeySource::keychain);
    EXPECT_FALSE(UserDefaults::standard().stringValue(QStringLiteral("selectedAIProvider")).has_value());

    child<QPushButton>(groq, "setDefaultButton")->click();
    ASSERT_TRUE(library->currentTranscriptionModel().has_value());
    EXPECT_EQ(library->currentTranscriptionModel()->provider(), ModelProvider::groq);
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("CurrentTranscriptionModel")),
              library->currentTranscriptionModel()->name());

    triggerMenuEntry(groq, QStringLiteral("Remove API Key"));
    EXPECT_EQ(badge->text(), QStringLiteral("Setup Required"));
    EXPECT_FALSE(keys->getAPIKey(QStringLiteral("Groq")).has_value());
    EXPECT_TRUE(field->text().isEmpty());
    KeyCheckSettings::setBaseURLOverride(QUrl());
}

TEST_F(ModelPage, AddsEditsAndDeletesACustomModelWithItsKey) {
    choose(ModelFilter::custom);
    auto* form = child<AddCustomModelCardView>(page.get(), "addCustomModelCard");
    ASSERT_TRUE(form->isVisible());
    child<QPushButton>(form, "expandFormButton")->click();
    EXPECT_EQ(child<QLineEdit>(form, "endpointField")->text(), AddCustomModelCardView::exampleEndpoint);
    EXPECT_EQ(child<QLineEdit>(form, "modelNameField")->text(), QStringLiteral("large-v3-turbo"));
    EXPECT_EQ(child<QLineEdit>(form, "customApiKeyField")->echoMode(), QLineEdit::Password);
    auto* save = child<QPushButton>(form, "saveModelButton");
    child<QLineEdit>(form, "displayNameField")->setText(QStringLiteral("  Team Box  "));
    EXPECT_FALSE(save->isEnabled());  // no key yet
    child<QLineEdit>(form, "customApiKeyField")->setText(QStringLiteral(" secret-1 "));
    child<QLineEdit>(form, "endpointField")->setText(QStringLiteral("http://127.0.0.1:9/v1/audio/transcriptions"));
    QSignalSpy saved(form, &AddCustomModelCardView::saveFinished);
    save->click();
    EXPECT_FALSE(save->isEnabled());  // pending save: no second submission
    ASSERT_TRUE(saved.wait(kEventWaitMs));
    EXPECT_TRUE(saved[0][0].toBool());

    ASSERT_EQ(testCustomModels().customModels().size(), 1);
    const CustomCloudModel stored = testCustomModels().customModels()[0];
    EXPECT_EQ(stored.name, QStringLiteral("team-box"));
    EXPECT_EQ(stored.displayName, QStringLiteral("Team Box"));
    EXPECT_EQ(keys->getCustomModelAPIKey(stored.id), QStringLiteral("secret-1"));
    ModelCard* custom = card(QStringLiteral("team-box"));
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(form->isExpanded());

    // Same derived name: refused.
    child<QPushButton>(form, "expandFormButton")->click();
    child<QLineEdit>(form, "displayNameField")->setText(QStringLiteral("team box"));
    child<QLineEdit>(form, "customApiKeyField")->setText(QStringLiteral("k"));
    child<QPushButton>(form, "saveModelButton")->click();
    auto* alert = child<QMessageBox>(form, "validationAlert");
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("A model with this name already exists"));
    alert->button(QMessageBox::Ok)->click();
    child<QPushButton>(form, "cancelFormButton")->click();

    triggerMenuEntry(custom, QStringLiteral("Edit Model"));
    EXPECT_TRUE(form->isExpanded());
    EXPECT_EQ(child<QPushButton>(form, "saveModelButton")->text(), QStringLiteral("Update Model"));
    EXPECT_EQ(child<QLineEdit>(form, "customApiKeyField")->text(), QStringLiteral("secret-1"));
    child<QLineEdit>(form, "displayNameField")->setText(QStringLiteral("Team Box 2"));
    child<QCheckBox>(form, "multilingualToggle")->setChecked(false);
    child<QPushButton>(form, "saveModelButton")->click();
    ASSERT_TRUE(saved.wait(kEventWaitMs));
    ASSERT_EQ(testCustomModels().customModels().size(), 1);
    EXPECT_EQ(testCustomModels().customModels()[0].id, stored.id);
    EXPECT_EQ(testCustomModels().customModels()[0].name, QStringLiteral("team-box-2"));
    EXPECT_EQ(child<QPushButton>(form, "expandFormButton")->text(), QStringLiteral("Add Model"));

    child<QPushButton>(card(QStringLiteral("team-box-2")), "setDefaultButton")->click();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("CurrentTranscriptionModel")),
              QStringLiteral("team-box-2"));

    triggerMenuEntry(card(QStringLiteral("team-box-2")), QStringLiteral("Delete Model"));
    auto* confirm = child<QMessageBox>(page.get(), "deleteAlert");
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("Delete Custom Model"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Are you sure you want to delete the custom model 'Team Box 2'?"));
    child<QPushButton>(confirm, "confirmDeleteButton")->click();
    EXPECT_TRUE(testCustomModels().customModels().isEmpty());
    EXPECT_FALSE(keys->getCustomModelAPIKey(stored.id).has_value());
    QTest::qWait(0);
    EXPECT_EQ(card(QStringLiteral("team-box-2")), nullptr);
}

TEST_F(ModelPage, FollowsNavigationAndIsTheMainWindowsTranscriptionPage) {
    auto* cloudChip = child<QAbstractButton>(page.get(), "filter_Cloud");  // chips work from the keyboard
    cloudChip->setFocus();
    QTest::keyClick(cloudChip, Qt::Key_Space);
    EXPECT_EQ(page->selectedFilter(), ModelFilter::cloud);
    page->setSelectedFilter(ModelFilter::recommended);

    auto& center = NotificationCenter::defaultCenter();
    center.post(Notifications::navigateToDestination, {},
                {{Notifications::Keys::destination, QStringLiteral("Transcription")}});
    EXPECT_EQ(page->selectedFilter(), ModelFilter::recommended);
    center.post(Notifications::navigateToDestination, {},
                {{Notifications::Keys::destination, QStringLiteral("Transcription:Custom")}});
    EXPECT_EQ(page->selectedFilter(), ModelFilter::custom);
    EXPECT_TRUE(child(page.get(), "addCustomModelCard")->isVisible());
    EXPECT_FALSE(child(page.get(), "importRow")->isVisible());

    // A model whose kind does not match its provider gets no card.
    CloudModel misfiled;
    misfiled.provider = ModelProvider::local;
    EXPECT_EQ(makeModelCardRow(TranscriptionModel(misfiled), *keys, nullptr), nullptr);

    // Asked for while another page shows: the page built for the request opens on Custom.
    page.reset();
    ContentView content([this](ViewType type, QWidget* parent) -> QWidget* {
        if (type == ViewType::models) return new ModelManagementView(*library, *keys, testCustomModels(), parent);
        return makePlaceholderPage(type, parent);
    });
    content.select(ViewType::settings);
    content.show();
    center.post(Notifications::navigateToDestination, {},
                {{Notifications::Keys::destination, QStringLiteral("Transcription:Custom")}});
    ASSERT_EQ(content.selectedView(), ViewType::models);
    auto* shownPage = qobject_cast<ModelManagementView*>(content.currentPage());
    ASSERT_TRUE(shownPage);
    EXPECT_EQ(shownPage->selectedFilter(), ModelFilter::custom);
}

TEST_F(ModelPage, DownloadsChoosesAndDeletesAParakeetModel) {
    QFile file(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/parakeet-test.bin"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string bytes = file.readAll().toStdString();
    LoopbackHttpServer server;
    server.handle("GET", ".*", [bytes](const HttpRequestRecord&, httplib::Response& res) {
        res.set_content(bytes, "application/octet-stream");
    });
    UserDefaults::standard().set(QStringLiteral("ParakeetModelBaseURL"), server.baseUrl());
    const QString name = QStringLiteral("parakeet-tdt-0.6b-v3");
    // The load check wants a VAD model: give it one so nothing is fetched.
    QDir().mkpath(QDir::homePath() + "/vad");
    QFile::copy(QStringLiteral(QUILLSONG_TEST_MODELS_DIR "/ggml-silero-test.bin"),
                QDir::homePath() + "/vad/" + VADModelManager::modelFileName());
    library->vad().setResourceDirectories({QDir::homePath() + "/vad"});

    ASSERT_NE(card(name), nullptr);  // recommended
    EXPECT_TRUE(shown(card(name), "recommendedBadge"));
    child<QPushButton>(card(name), "downloadButton")->click();
    EXPECT_FALSE(child<QPushButton>(card(name), "downloadButton")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(card(name), "downloadedBadge"); }, kEventWaitMs));
    EXPECT_FALSE(shown(card(name), "downloadButton"));
    EXPECT_FALSE(shown(card(name), "downloadProgress"));

    child<QPushButton>(card(name), "setDefaultButton")->click();
    EXPECT_EQ(UserDefaults::standard().stringValue(QStringLiteral("CurrentTranscriptionModel")), name);

    triggerMenuEntry(card(name), QStringLiteral("Delete Model"));  // acts at once
    EXPECT_TRUE(shown(card(name), "downloadButton"));
    EXPECT_FALSE(library->isParakeetModelDownloaded(name));
}

TEST_F(ModelPage, AsksBeforeSendingAKeyToAPlainHttpHost) {
    choose(ModelFilter::custom);
    auto* form = child<AddCustomModelCardView>(page.get(), "addCustomModelCard");
    child<QPushButton>(form, "expandFormButton")->click();
    child<QLineEdit>(form, "displayNameField")->setText(QStringLiteral("Remote"));
    child<QLineEdit>(form, "customApiKeyField")->setText(QStringLiteral("k"));
    child<QLineEdit>(form, "endpointField")
        ->setText(QStringLiteral("http://speech.example.org/v1/audio/transcriptions"));
    QSignalSpy saved(form, &AddCustomModelCardView::saveFinished);

    child<QPushButton>(form, "saveModelButton")->click();
    auto* alert = child<QMessageBox>(form, "insecureEndpointAlert");
    ASSERT_TRUE(alert->isVisible());
    alert->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(saved.wait(800));
    EXPECT_TRUE(testCustomModels().customModels().isEmpty());
    EXPECT_TRUE(form->isExpanded());  // entries kept

    child<QPushButton>(form, "saveModelButton")->click();
    QTest::qWait(0);
    child<QPushButton>(form, "saveAnywayButton")->click();
    ASSERT_TRUE(saved.wait(kEventWaitMs));
    EXPECT_EQ(testCustomModels().customModels().size(), 1);
}

// At the main window's first size every filter's cards fit the page's width: no
// sideways scroll bar, no card cut at the edge, no text cut short.
TEST_F(ModelPage, EveryFilterFitsThePageAtTheMainWindowsSize) {
    ASSERT_TRUE(kModelsScreen);
    showAtMainWindowPlace(page.get());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    for (ModelFilter filter : allModelFilters()) {
        SCOPED_TRACE(toText(filter).toStdString());
        choose(filter);
        QCoreApplication::processEvents();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
        EXPECT_TRUE(showsEveryTextWhole(page.get()));
        saveScreenshot(page.get(), QStringLiteral("models-page-") + toText(filter).toLower());
    }
}

TEST(ModelMetric, ValueTextFollowsTheLocalesDecimalSeparator) {
    const struct {
        QLocale::Language language;
        double value;
        const char* text;
    } cases[] = {
        {QLocale::English, 8.5, "8.5/10"}, {QLocale::German, 8.5, "8,5/10"}, {QLocale::French, 0.3, "0,3/10"},
        {QLocale::German, 9, "9/10"},      {QLocale::German, 12, "12/10"},   {QLocale::English, -2, "-2/10"},
    };
    const QLocale before;
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.language));
        EXPECT_EQ(modelMetricValueText(c.value), QString::fromLatin1(c.text)) << c.text;
    }
    QLocale::setDefault(before);
}
