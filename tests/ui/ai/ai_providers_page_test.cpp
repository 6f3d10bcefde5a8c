// The AI providers page and a provider's detail page against the real AI service, key
// store (Secret Service), local-model service and loopback providers on 127.0.0.1.
#include "ai_fixture.h"

#include "cloud/cloud_http.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/enhancement_shortcut_settings.h"
#include "model/store/data_store.h"
#include "platform/paths/app_paths.h"
#include "support/async.h"
#include "ui/ai/presets_settings_view.h"
#include "ui/ai/prompt_editor_view.h"
#include "enhancement/ollama_service.h"
#include "enhancement/tiny_gguf.h"
#include "ui/ai/ai_provider_detail_view.h"
#include "ui/ai/ai_providers_view.h"
#include "ui/ai/ai_widgets.h"
#include "ui/ai/env_var_info_button.h"
#include "ui/ai/llama_model_card.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QJsonArray>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include <atomic>
#include <mutex>
#include <chrono>
#include <thread>

using namespace quillsong;
using namespace quillsong::test;
using namespace quillsong::test::aipages;

namespace {

// Upper bound in milliseconds for the waits below. The QTRY macros poll and go on as soon as their
// condition holds, so a generous minute costs time only when a test is about to fail.
constexpr int kWaitMs = 60000;

// Searches the page's whole object tree by object name and does not ask whether a label is
// visible. A heading that a filter merely hid would still be in the list, so the comparison in
// GroupsAndFilters expects the other groups' labels to be gone.
QStringList headings(AIProvidersView& page) {
    QStringList found;
    for (QLabel* label : page.findChildren<QLabel*>(QStringLiteral("groupHeading"))) found.append(label->text());
    return found;
}

// Keeps the order of cards(), so comparing the result with an expected list checks the order as
// well as the membership.
QList<AIProvider> shownProviders(AIProvidersView& page) {
    QList<AIProvider> providers;
    for (ProviderCard* card : page.cards()) providers.append(card->provider());
    return providers;
}

// A missing card comes back as a readable text, so a comparison fails with "(no card)" in its
// message instead of reading through a null pointer.
QString cardStatus(AIProvidersView& page, AIProvider provider) {
    ProviderCard* card = page.card(provider);
    return card ? card->status()->text() : QStringLiteral("(no card)");
}

// Adds the page itself to the real services of the base fixture. Tests set defaults, environment
// variables and server handlers first and build the page afterwards. The page is a local of the
// test body, so it is destroyed before the services, which are members of the fixture.
class ProvidersPageTest : public AIPagesTest {
protected:
    // Builds new services on each call and replaces the fixture's ai and local, which an earlier
    // page would have been constructed with. Call it once per test, and not after makeServices()
    // when the services already made are to be kept.
    std::unique_ptr<AIProvidersView> makePage() {
        makeServices();
        auto page = std::make_unique<AIProvidersView>(*ai, *keys, *local, defaults);
        page->resize(820, 700);
        return page;
    }
    // The view returned belongs to the page and is gone once the back button is clicked, so fetch
    // it again after going back instead of keeping the old pointer.
    AIProviderDetailView* openDetail(AIProvidersView& page, AIProvider provider) {
        page.openProvider(provider);
        return page.detailView();
    }
    // QLineEdit::setText() emits textChanged but not textEdited, which Qt keeps for edits by the
    // user, so the signal is emitted here by hand. It fires once for the whole text;
    // CustomEndpointFieldsKeepEveryTypedKey covers the key-by-key case.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->setText(text);  // as typed, every character kept
        Q_EMIT field->textEdited(field->text());
    }
};

}  // namespace

// Walks through the four filters and compares headings and cards with fixed expectations, then
// checks the card statuses with nothing set up and after two keys are stored, and last the way
// into a provider's page and back.
TEST_F(ProvidersPageTest, GroupsAndFilters) {
    auto page = makePage();
    page->show();
    const QList<AIProvider>& cloud = AIProvidersView::cloudProviders();
    struct Case {
        // One row per filter: the headings and the providers expected under it, both in display
        // order. The row for all is the three groups joined, local first, then cloud, then custom.
        ProviderFilter filter;
        QStringList headings;
        QList<AIProvider> providers;
    } cases[] = {
        {ProviderFilter::all,
         {"Local", "Cloud", "Custom"},
         AIProvidersView::localProviders() + cloud + AIProvidersView::customProviders()},
        {ProviderFilter::local, {"Local"}, {AIProvider::apple, AIProvider::mlxLocal}},
        {ProviderFilter::cloud, {"Cloud"}, cloud},
        {ProviderFilter::custom, {"Custom"}, {AIProvider::ollama, AIProvider::custom}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toText(c.filter).toStdString());
        // The button's object name is made from the filter's text, so the click takes the same
        // path as a user's and a renamed filter shows up here.
        QTest::mouseClick(child<QPushButton>(page.get(), QStringLiteral("filter_") + toText(c.filter)), Qt::LeftButton);
        EXPECT_EQ(page->filter(), c.filter);
        EXPECT_EQ(headings(*page), c.headings);
        EXPECT_EQ(shownProviders(*page), c.providers);
        // These two providers have no card under any of the four filters, although the environment
        // variable names cleared in SetUp() include a key for each.
        EXPECT_FALSE(shownProviders(*page).contains(AIProvider::deepgram));
        EXPECT_FALSE(shownProviders(*page).contains(AIProvider::soniox));
        // The scrolled content grows to hold every row at once, not at the next resize.
        QWidget* content = child<QScrollArea>(page.get(), QStringLiteral("providersGrid"))->widget();
        // Maps each card's bottom edge into the content's coordinates. A card at y 640 with a
        // height of 80 ends at 720 and would be cut off by a content 700 high, so the lambda would
        // return false.
        auto allCardsInside = [&] {
            for (ProviderCard* card : page->cards())
                if (card->mapTo(content, QPoint(0, card->height())).y() > content->height()) return false;
            return true;
        };
        // Layouts settle in the event loop, so the sizes right after the click may still be the
        // old ones; the wait lets them catch up without any resize by the test.
        QTRY_VERIFY_WITH_TIMEOUT(allCardsInside(), 10000);
    }
    // The expected cloud list above comes from the page's own class, so the loop could not notice
    // a provider dropped from it. The fixed number does.
    EXPECT_EQ(cloud.size(), 13);
    // The loop ended on the custom filter, under which the cards for apple, mlxLocal and groq do
    // not exist.
    page->setFilter(ProviderFilter::all);
    // Nothing set up: keyless providers ask to be configured, the others for a key; the
    // Mac's own model is shown as unavailable and cannot be opened.
    EXPECT_EQ(cardStatus(*page, AIProvider::apple), "Unavailable");
    EXPECT_FALSE(page->card(AIProvider::apple)->isEnabled());
    EXPECT_EQ(cardStatus(*page, AIProvider::mlxLocal), "Configure");
    EXPECT_EQ(cardStatus(*page, AIProvider::ollama), "Configure");
    EXPECT_EQ(cardStatus(*page, AIProvider::custom), "Configure");
    EXPECT_EQ(cardStatus(*page, AIProvider::groq), "Add API Key");
    // A stored key counts at once, for the custom endpoint too.
    ASSERT_TRUE(keys->saveAPIKey(QStringLiteral("k1"), QStringLiteral("Groq")));
    // Only a key is stored here; the test types no address or model for the custom endpoint.
    // Nothing asks the page to refresh either, so the statuses below have to follow from the key
    // store's change alone.
    ASSERT_TRUE(keys->saveAPIKey(QStringLiteral("k2"), QStringLiteral("Custom")));
    EXPECT_EQ(cardStatus(*page, AIProvider::groq), "Connected");
    EXPECT_EQ(cardStatus(*page, AIProvider::custom), "Connected");
    saveScreenshot(page.get(), QStringLiteral("ai-providers-all"));
    for (ProviderCard* card : page->cards()) EXPECT_GE(card->width(), 160);
    page->setFilter(ProviderFilter::cloud);
    saveScreenshot(page.get(), QStringLiteral("ai-providers-cloud-filter"));

    // A click on a card opens its page; going back rebuilds every card.
    QTest::mouseClick(page->card(AIProvider::groq), Qt::LeftButton);
    ASSERT_NE(page->detailView(), nullptr);
    EXPECT_EQ(page->detailView()->provider(), AIProvider::groq);
    // Read while the detail page is open, so the difference of one below belongs to going back and
    // not to the earlier filter changes or stored keys.
    const int token = page->refreshToken();
    QTest::mouseClick(child<QToolButton>(page->detailView(), QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(page->detailView(), nullptr);
    EXPECT_EQ(page->refreshToken(), token + 1);
}

TEST_F(ProvidersPageTest, EnvironmentKeysAreCheckedByThePageAndLatePassesAreDropped) {
    // Groq accepts its key, OpenAI refuses it; one OpenAI answer can be held back.
    std::atomic<bool> holdNext{false};
    std::atomic<bool> release{false};
    std::atomic<int> openAIChecks{0};
    server.handle("GET", "/openai/v1/models", answer(200, R"({"data":[]})"));
    // Runs outside the test's own thread, which is why the flags it shares with the test are
    // atomic.
    server.handle("GET", "/v1/models", [&](const HttpRequestRecord&, httplib::Response& res) {
        ++openAIChecks;
        // exchange() reads and clears the flag in one step, so one request takes the hold and
        // those after it are answered at once. The held one polls until the test sets release.
        if (holdNext.exchange(false))
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.status = 401;
        res.set_content(R"({"error":"bad key"})", "application/json");
    });
    // Set after SetUp() has cleared the variables and before the services are built, so both the
    // manager's check and the page's find the two keys.
    qputenv("GROQ_API_KEY", "env-groq");
    qputenv("OPENAI_API_KEY", "env-openai");
    // The key manager's own start-up check decides which providers count as connected.
    makeServices();
    keys->validateEnvironmentKeys();
    // The manager's results use lower-case names. Waiting for the entry as well as for the end of
    // the check keeps the test from going on before a result has been recorded.
    QTRY_VERIFY_WITH_TIMEOUT(!keys->isValidatingEnvKeys() && keys->envKeyValidationResults().contains("groq"), kWaitMs);
    EXPECT_TRUE(keys->envKeyValidationResults().value("groq"));
    // The default of true makes a missing entry fail: had OpenAI not been checked at all, value()
    // would return true here.
    EXPECT_FALSE(keys->envKeyValidationResults().value("openai", true));
    // Set only after the manager's check has ended; any earlier, that check's OpenAI request could
    // take the hold and the page's first pass would run through unhindered.
    holdNext = true;  // the page's first OpenAI check hangs until released

    // With nothing stored, the ticked box below shows the setting's default and not a value left
    // by something else.
    ASSERT_FALSE(defaults.hasStoredValue(QStringLiteral("useEnvironmentAPIKeys")));
    // Built by hand because makePage() would call makeServices() again and replace the AI service
    // made above.
    auto page = std::make_unique<AIProvidersView>(*ai, *keys, *local, defaults);
    page->resize(820, 700);
    EXPECT_TRUE(child<QCheckBox>(page.get(), QStringLiteral("useEnvironmentVariablesToggle"))->isChecked());
    page->show();  // the first pass starts as the page comes into view
    // Groq's result has to show up while OpenAI's answer is still held, so results are taken in
    // provider by provider and not when the pass is complete.
    QTRY_VERIFY_WITH_TIMEOUT(page->envValidationResults().contains(AIProvider::groq), kWaitMs);
    EXPECT_EQ(page->card(AIProvider::groq)->status()->envBadgeColor(), StatusColors::green);
    // OpenAI's key never passed the manager's check: the page's own result does not make it ready.
    EXPECT_EQ(cardStatus(*page, AIProvider::openAI), "Add API Key");
    saveScreenshot(page.get(), QStringLiteral("ai-providers-env-keys"));

    // Off: stored, results emptied; on again: a new pass. The held answer of the first
    // pass then comes late and is not heard.
    page->setUseEnvKeys(false);
    // Compared as a QVariant holding false, so an absent value would not pass for a stored "off".
    EXPECT_EQ(defaults.object(QStringLiteral("useEnvironmentAPIKeys")), QVariant(false));
    EXPECT_TRUE(page->envValidationResults().empty());
    // Groq has no stored key in this test, so with environment keys off nothing is left to make it
    // connected.
    EXPECT_EQ(cardStatus(*page, AIProvider::groq), "Add API Key");
    page->setUseEnvKeys(true);
    QSignalSpy finished(page.get(), &AIProvidersView::envCheckFinished);
    // The spy is created after the new pass was started, so a pass that had already ended would
    // leave its count at zero; the second condition covers that case.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1 || !page->isValidatingEnvKeys(), kWaitMs);
    // Checked first because at() on the next line needs the entry to exist.
    ASSERT_TRUE(page->envValidationResults().contains(AIProvider::openAI));
    EXPECT_FALSE(page->envValidationResults().at(AIProvider::openAI));
    // A copy, not a reference, so the comparison after the late answer is against the values as
    // they were before it.
    const auto resultsBefore = page->envValidationResults();
    release = true;
    // The held answer of the first pass arrives and changes nothing.
    QTRY_COMPARE_WITH_TIMEOUT(page->checksInFlight(), 0, kWaitMs);
    // Compared only once checksInFlight() has reached zero, which takes in the held request of the
    // dropped pass. An earlier comparison would pass simply because the answer had not come yet.
    EXPECT_EQ(page->envValidationResults(), resultsBefore);
    // The environment belongs to the whole process, so the variables would otherwise stay set for
    // whatever runs next in it.
    qunsetenv("GROQ_API_KEY");
    qunsetenv("OPENAI_API_KEY");
}

// Puts a recognisable value into one of the listed variables and then searches every label of the
// popover for it, so a help text that printed values beside the names would fail.
TEST_F(ProvidersPageTest, EnvVarHelpNamesTheVariablesOnly) {
    qputenv("GROQ_API_KEY", "secret-value-never-shown");
    EnvVarInfoButton button;
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.isShowingPopover());
    QStringList names;
    for (QLabel* label : button.popover()->findChildren<QLabel*>(QStringLiteral("variableName")))
        names.append(label->text());
    QStringList expected;
    for (const auto& row : EnvVarInfoButton::supportedVariables()) expected.append(row.first);
    EXPECT_EQ(names, expected);
    // The same number as the variables that SetUp() clears. The expected list comes from the
    // button's own table, so without this count a row lost there would go unnoticed.
    EXPECT_EQ(names.size(), 15);
    // Takes all labels, not just those named variableName, so a value shown anywhere else in the
    // popover is found too.
    for (QLabel* label : button.popover()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("secret-value"))) << label->text().toStdString();
    saveScreenshot(button.popover(), QStringLiteral("ai-providers-env-help"));
    qunsetenv("GROQ_API_KEY");
}

// Works on Groq's page while OpenAI is the selected provider, then checks that verifying, storing
// and removing a key touch Groq alone and leave the selection as it was.
TEST_F(ProvidersPageTest, KeyIsVerifiedAndStoredForThePageProviderOnly) {
    server.handle("POST", "/openai/v1/chat/completions", answer(200, R"({"choices":[]})"));
    defaults.set(QStringLiteral("selectedAIProvider"), QStringLiteral("OpenAI"));
    auto page = makePage();
    page->show();
    AIProviderDetailView* detail = openDetail(*page, AIProvider::groq);
    EXPECT_EQ(detail->statusLine()->text(), "Not Connected");
    auto* field = child<QLineEdit>(detail, QStringLiteral("apiKeyField"));
    auto* verify = child<QPushButton>(detail, QStringLiteral("verifyAndSaveButton"));
    EXPECT_FALSE(verify->isEnabled());
    // Records the selected provider at each change signal. A switch to Groq and back during the
    // verification would leave the final value right, and only this list would show it.
    QStringList providersSeen;
    QObject::connect(ai.get(), &AIService::changed, [&] { providersSeen.append(toText(ai->selectedProvider())); });

    type(field, QStringLiteral("  sk-groq-test "));  // sent and stored exactly as typed
    EXPECT_TRUE(verify->isEnabled());
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-key-entry"));
    // Created before the click so that the signal cannot be missed, however soon the verification
    // ends.
    QSignalSpy done(detail, &AIProviderDetailView::verificationFinished);
    QTest::mouseClick(verify, Qt::LeftButton);
    // Read before the event loop runs again: the click only starts the verification, and its
    // result comes in during the wait below.
    EXPECT_TRUE(detail->isVerifying());
    EXPECT_FALSE(verify->isEnabled());  // no second press while one runs
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
    EXPECT_TRUE(done.first().first().toBool());
    // (the server's parser trims the header's end; the stored key below keeps it)
    EXPECT_TRUE(server.lastRequest().header("Authorization").startsWith("Bearer   sk-groq-test"));
    // storedKey() asks the Secret Service through the separate secret-tool program, so it shows
    // what was really stored and not what the key manager may remember.
    EXPECT_EQ(storedKey(AIProvider::groq), "  sk-groq-test ");
    EXPECT_EQ(storedKey(AIProvider::openAI), "");
    EXPECT_EQ(ai->selectedProvider(), AIProvider::openAI);
    EXPECT_FALSE(providersSeen.contains(QStringLiteral("Groq")));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("selectedAIProvider")), "OpenAI");
    // Index 1 is the display for a stored key and index 0 the entry form, to which the page
    // returns when the key is removed below.
    EXPECT_EQ(child<QStackedWidget>(detail, QStringLiteral("keyDisplays"))->currentIndex(), 1);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(detail->statusLine()->text(), "Connected");
    EXPECT_EQ(detail->alert(), nullptr);
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-key-stored"));

    QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("removeKeyButton")), Qt::LeftButton);
    EXPECT_EQ(storedKey(AIProvider::groq), "");
    EXPECT_EQ(child<QStackedWidget>(detail, QStringLiteral("keyDisplays"))->currentIndex(), 0);
    EXPECT_EQ(detail->statusLine()->text(), "Not Connected");
    EXPECT_EQ(ai->selectedProvider(), AIProvider::openAI);
}

TEST_F(ProvidersPageTest, FailedVerificationsShowABoundedAlertAndStoreNothing) {
    // The body repeats the key and is more than 2000 characters long, so one answer tests both the
    // masking of the key and the limit on the alert's length.
    const std::string longBody = "{\"error\":\"invalid key sk-bad-123 " + std::string(2000, 'x') + "\"}";
    server.handle("POST", "/openai/v1/chat/completions", answer(401, longBody));
    // Answers with success after 1500 ms, while this case allows 300 ms, so the failure can come
    // only from the time-out and not from the status.
    server.handle("POST", "/v1/chat/completions", [](const HttpRequestRecord&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.status = 200;
    });
    auto page = makePage();
    page->show();
    // Three ways to fail: a refusal by the server, a time-out, and a key turned down before any
    // request. The last key is written as two literals because a hex escape takes in every hex
    // digit after it, and c and d would be read as part of it.
    struct Case {
        AIProvider provider;
        QString key;
        QString expectedStart;  // of the alert's text
        bool reachesServer;
    } cases[] = {
        {AIProvider::groq, QStringLiteral("sk-bad-123"), QStringLiteral("{\"error\":\"invalid key ••••"), true},
        {AIProvider::openAI, QStringLiteral("sk-slow"), QString(), true},  // time-out
        {AIProvider::groq,
         QStringLiteral("ab\x01"
                        "cd"),
         QStringLiteral("The key contains"), false},  // control character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Only the slow peer's answer is to come too late: on a loaded machine the others
        // take longer than that short bound too.
        const bool slowPeer = c.provider == AIProvider::openAI;
        cloud::setRequestTimeoutOverride(slowPeer ? std::optional<int>(300) : std::nullopt);
        // The count below must cover this case alone; the last case expects it to be zero.
        server.clearRequests();
        AIProviderDetailView* detail = openDetail(*page, c.provider);
        auto* field = child<QLineEdit>(detail, QStringLiteral("apiKeyField"));
        type(field, c.key);
        QSignalSpy done(detail, &AIProviderDetailView::verificationFinished);
        QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("verifyAndSaveButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
        EXPECT_FALSE(done.first().first().toBool());
        ASSERT_NE(detail->alert(), nullptr);
        const QString text = detail->alert()->text();
        EXPECT_EQ(detail->alert()->windowTitle(), "Error");
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(c.key)) << "the key is never shown";
        // The text may be one character longer than the limit and no more.
        EXPECT_LE(text.size(), AIProviderDetailView::maxAlertMessageLength + 1);
        // The time-out's row leaves the start empty, since its wording is not fixed here; the
        // checks on length and on the hidden key still apply to it.
        if (!c.expectedStart.isEmpty()) {
            EXPECT_TRUE(text.startsWith(c.expectedStart)) << text.toStdString();
        }
        EXPECT_EQ(server.requestCount() > 0, c.reachesServer);
        EXPECT_EQ(storedKey(c.provider), "");
        // The field is emptied after a failure just as after a success, so the next attempt starts
        // with a newly typed key.
        EXPECT_TRUE(field->text().isEmpty());
        // Groq appears in two rows; reachesServer picks the refusal, so the control-character case
        // does not save a picture under the same name.
        if (c.provider == AIProvider::groq && c.reachesServer)
            saveScreenshot(detail->alert(), QStringLiteral("ai-provider-detail-verification-failed"));
        detail->alert()->close();
    }
    // The override is shared beyond this page, so it is cleared here whatever the last row of the
    // table may be.
    cloud::setRequestTimeoutOverride(std::nullopt);
}

TEST_F(ProvidersPageTest, AKeyStoredElsewhereCountsAtOnceAndTheStatusIsThePagesOwn) {
    defaults.set(QStringLiteral("selectedAIProvider"), QStringLiteral("Groq"));
    auto page = makePage();
    EXPECT_FALSE(ai->isAPIKeyValid());
    // A key stored by another part (a model card) reaches the running service at once.
    ASSERT_TRUE(keys->saveAPIKey(QStringLiteral("from-elsewhere"), QStringLiteral("Groq")));
    // Nothing is called on the service between the save and this line, so it has to pick up the
    // change through the key manager they share. The deletion below works the same way.
    EXPECT_EQ(ai->apiKey(), "from-elsewhere");
    EXPECT_TRUE(ai->isAPIKeyValid());
    ASSERT_TRUE(keys->deleteAPIKey(QStringLiteral("Groq")));
    EXPECT_EQ(ai->apiKey(), "");
    EXPECT_FALSE(ai->isAPIKeyValid());

    // With Groq selected and keyless, the page of OpenAI (which has a key) says Connected.
    ASSERT_TRUE(keys->saveAPIKey(QStringLiteral("openai-key"), QStringLiteral("OpenAI")));
    AIProviderDetailView* detail = openDetail(*page, AIProvider::openAI);
    EXPECT_EQ(detail->statusLine()->text(), "Connected");
    // The key comes from the store and not from the environment, so the line carries no badge.
    EXPECT_EQ(detail->statusLine()->envBadgeColor(), std::nullopt);
}

TEST_F(ProvidersPageTest, CustomEndpointFieldsStoreAsTypedAndVerifyAtTheEditedAddress) {
    server.handle("POST", "/my/chat", answer(200, R"({"choices":[]})"));
    auto page = makePage();
    page->show();
    AIProviderDetailView* detail = openDetail(*page, AIProvider::custom);
    auto* url = child<QLineEdit>(detail, QStringLiteral("customEndpointField"));
    auto* model = child<QLineEdit>(detail, QStringLiteral("customModelField"));
    auto* key = child<QLineEdit>(detail, QStringLiteral("apiKeyField"));
    auto* verify = child<QPushButton>(detail, QStringLiteral("verifyAndSaveButton"));
    // Each row retypes all three fields. The button needs an accepted address, a model and a key
    // together: the first row lacks address and model, the fourth the model, the fifth the key,
    // and the sixth has them all. In the second and third rows the address is refused, so the
    // stored one stays empty.
    struct Step {
        QString url, model, key;
        bool enabled;
        QString storedURL;
    } steps[] = {
        {"", "", "k", false, ""},
        {"ftp://127.0.0.1/x", "m", "k", false, ""},  // refused: not stored
        {"file:///etc/passwd", "m", "k", false, ""},
        {server.baseUrl() + "/my/chat", "", "k", false, server.baseUrl() + "/my/chat"},
        {server.baseUrl() + "/my/chat", "my-model", "", false, server.baseUrl() + "/my/chat"},
        {server.baseUrl() + "/my/chat", "my-model", "k", true, server.baseUrl() + "/my/chat"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.url.toStdString());
        type(url, s.url);
        type(model, s.model);
        type(key, s.key);
        EXPECT_EQ(verify->isEnabled(), s.enabled);
        // value_or() treats a setting that was never stored and one stored as empty alike, since
        // the first row may leave either.
        EXPECT_EQ(defaults.stringValue(QStringLiteral("customProviderBaseURL")).value_or(QString()), s.storedURL);
        // isVisibleTo() asks whether the label would show if the detail page did. An empty address
        // is incomplete but raises no error.
        EXPECT_EQ(child<QLabel>(detail, QStringLiteral("customEndpointError"))->isVisibleTo(detail),
                  s.url.startsWith(u"ftp") || s.url.startsWith(u"file"));
    }
    EXPECT_EQ(defaults.stringValue(QStringLiteral("customProviderModel")), "my-model");
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-custom"));
    QSignalSpy done(detail, &AIProviderDetailView::verificationFinished);
    QTest::mouseClick(verify, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWaitMs);
    EXPECT_TRUE(done.first().first().toBool());
    // The typed address is used as it stands, with no path added to it.
    EXPECT_EQ(server.lastRequest().path, "/my/chat");
    EXPECT_EQ(QJsonDocument::fromJson(server.lastRequest().body).object().value("model").toString(), "my-model");
    EXPECT_EQ(storedKey(AIProvider::custom), "k");
    EXPECT_EQ(child<QStackedWidget>(detail, QStringLiteral("keyDisplays"))->currentIndex(), 1);
}

// Typed key by key into whatever holds the focus, as a user types: every stored edit
// rebuilds the hidden grid, which must not take the focus back to its last card.
TEST_F(ProvidersPageTest, CustomEndpointFieldsKeepEveryTypedKey) {
    auto page = makePage();
    page->show();
    // Widgets receive the keyboard focus only in an active window, so without this the focus
    // checks below could not hold.
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ProviderCard* card = page->card(AIProvider::custom);
    // The page is opened from the keyboard so that this card is the last to hold the focus, which
    // is the one a rebuilt grid might give it back to.
    card->setFocus();
    QTRY_VERIFY(card->hasFocus());
    QTest::keyClick(card, Qt::Key_Space);
    AIProviderDetailView* detail = page->detailView();
    ASSERT_NE(detail, nullptr);
    const QString address = server.baseUrl() + QStringLiteral("/v1/chat/completions");
    const struct {
        const char* field;
        QString text;
        const char* key;
    } fields[] = {{"customEndpointField", address, "customProviderBaseURL"},
                  {"customModelField", QStringLiteral("qwen2.5-coder:7b"), "customProviderModel"}};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        auto* field = child<QLineEdit>(detail, QString::fromLatin1(f.field));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        // With no widget given, each key goes to whatever has the focus at that moment. If storing
        // one character moved the focus, the rest would land elsewhere and the field's text would
        // come out short.
        for (const QChar c : f.text) QTest::keyClicks(nullptr, QString(c));
        EXPECT_EQ(field->text(), f.text);
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(defaults.stringValue(QString::fromLatin1(f.key)).value_or(QString()), f.text);
    }
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-custom-typed"));
}

TEST_F(ProvidersPageTest, OllamaConnectsListsModelsAndRefusesBadAddresses) {
    server.handle("GET", "/", answer(200, "Ollama is running", "text/plain"));
    server.handle("GET", "/v1/models",
                  answer(200, R"({"object":"list","data":[{"id":"llama3:8b"},{"id":"qwen2:7b"}]})"));
    auto page = makePage();
    page->show();
    AIProviderDetailView* detail = openDetail(*page, AIProvider::ollama);
    QSignalSpy finished(detail, &AIProviderDetailView::ollamaCheckFinished);
    // Opening the page starts a check by itself, so the test presses nothing before this wait.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1 && !detail->isCheckingOllama(), kWaitMs);
    EXPECT_EQ(detail->statusLine()->text(), "Connected");
    auto* picker = child<QComboBox>(detail, QStringLiteral("ollamaModelPicker"));
    EXPECT_TRUE(picker->isVisibleTo(detail));
    EXPECT_EQ(picker->count(), 2);
    // "mistral" (the page's fallback) is not listed: the first model takes its place.
    EXPECT_EQ(picker->currentText(), "llama3:8b");
    EXPECT_EQ(defaults.stringValue(QStringLiteral("ollamaSelectedModel")), "llama3:8b");
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-ollama-connected"));

    // Addresses that are no web address are refused where they are typed.
    QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("editAddressButton")), Qt::LeftButton);
    auto* field = child<QLineEdit>(detail, QStringLiteral("addressField"));
    // Empty, without a web scheme, and with the wrong one. In URL syntax "localhost:11434" reads
    // as the scheme "localhost" followed by a path, so it is no http address although it looks
    // like one.
    for (const QString& bad : {QString(), QStringLiteral("localhost:11434"), QStringLiteral("ftp://127.0.0.1")}) {
        field->setText(bad);
        QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("saveAddressButton")), Qt::LeftButton);
        EXPECT_TRUE(child<QLabel>(detail, QStringLiteral("addressError"))->isVisibleTo(detail));
        EXPECT_EQ(defaults.stringValue(QStringLiteral("ollamaBaseURL")), server.baseUrl());
    }
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-ollama-bad-address"));

    // A server that is not there: the check fails and says so.
    field->setText(QStringLiteral("http://127.0.0.1:9"));
    // The first check has already been counted; without clearing, the wait below could be met by
    // it and not by the check of the new address.
    finished.clear();
    QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("saveAddressButton")), Qt::LeftButton);
    // The address is well formed and so is stored even though nothing answers there: its form
    // decides about saving, and the connection is tried afterwards.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("ollamaBaseURL")), "http://127.0.0.1:9");
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1 && !detail->isCheckingOllama(), kWaitMs);
    EXPECT_EQ(detail->statusLine()->text(), "Disconnected");
    EXPECT_FALSE(picker->isVisibleTo(detail));
    ASSERT_NE(detail->alert(), nullptr);
    EXPECT_EQ(detail->alert()->text(),
              "Could not connect to Ollama. Please check if Ollama is running and the base URL is correct.");
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-ollama-disconnected"));
}

// Two servers take the place of an old and a new address. The old one's answer is held until the
// new check has finished, then let go, and the page must still show the new server's model.
TEST_F(ProvidersPageTest, OlderOllamaChecksAreDropped) {
    // The first address answers slowly and with models; by then the address has moved.
    LoopbackHttpServer slow;
    std::atomic<bool> release{false};
    slow.handle("GET", "/", [&](const HttpRequestRecord&, httplib::Response& res) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.status = 200;
    });
    slow.handle("GET", "/v1/models", answer(200, R"({"data":[{"id":"stale-model"}]})"));
    server.handle("GET", "/", answer(200, "ok", "text/plain"));
    server.handle("GET", "/v1/models", answer(200, R"({"data":[{"id":"fresh-model"}]})"));
    // Stored before the page is built, so the check that starts on opening goes to the slow
    // server.
    defaults.set(QStringLiteral("ollamaBaseURL"), slow.baseUrl());
    auto page = makePage();
    page->show();
    AIProviderDetailView* detail = openDetail(*page, AIProvider::ollama);  // checks the slow address
    // The old check must be under way before the address changes; otherwise there would be no late
    // answer to drop.
    QTRY_VERIFY_WITH_TIMEOUT(slow.requestCount() >= 1, kWaitMs);
    QSignalSpy finished(detail, &AIProviderDetailView::ollamaCheckFinished);
    QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("editAddressButton")), Qt::LeftButton);
    child<QLineEdit>(detail, QStringLiteral("addressField"))->setText(server.baseUrl());
    QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("saveAddressButton")), Qt::LeftButton);
    // The new check has to finish while the old one is still held, which shows that it does not
    // wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, kWaitMs);
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!detail->isCheckingOllama(), kWaitMs);
    auto* picker = child<QComboBox>(detail, QStringLiteral("ollamaModelPicker"));
    // One entry, so the old server's model neither replaced the new one nor was added beside it.
    EXPECT_EQ(picker->count(), 1);
    EXPECT_EQ(picker->currentText(), "fresh-model");
    EXPECT_EQ(detail->alert(), nullptr);
}

TEST_F(ProvidersPageTest, LocalModelCardsFollowTheService) {
    // One model on disk (a generated GGUF), the others not.
    const LlamaModelDefinition& model = LlamaLocalModelService::allModels()[1];
    // The service gets modelsRoot as its folder and finds a model under its repository name and
    // file name, so the file must lie at exactly that path.
    const QString dir = modelsRoot.filePath(model.repository);
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(ai::writeTinyLlamaModel(dir + QLatin1Char('/') + model.fileName));
    auto page = makePage();
    page->show();
    AIProviderDetailView* detail = openDetail(*page, AIProvider::mlxLocal);
    EXPECT_EQ(detail->statusLine()->text(), "No Model Loaded");
    // Looks the card up anew each time, since a state change may replace it. It captures detail by
    // reference and so also works after that variable is set to the reopened page below.
    auto card = [&] { return child<LlamaModelCard>(detail, QStringLiteral("llamaModelCard_") + model.id); };
    EXPECT_TRUE(card()->findChild<QPushButton*>(QStringLiteral("useModelButton")));
    EXPECT_TRUE(
        child<LlamaModelCard>(detail, QStringLiteral("llamaModelCard_") + LlamaLocalModelService::allModels()[0].id)
            ->findChild<QPushButton*>(QStringLiteral("downloadButton")));
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-local-models"));

    QTest::mouseClick(card()->findChild<QPushButton*>(QStringLiteral("useModelButton")), Qt::LeftButton);
    // Loading runs in the background; the card and the status line are checked only when the
    // service reports the model as loaded.
    QTRY_VERIFY_WITH_TIMEOUT(local->state(model.id) == LocalModelState::loaded(), kWaitMs);
    EXPECT_TRUE(card()->isActive());
    EXPECT_TRUE(card()->findChild<QLabel*>(QStringLiteral("activeLabel")));
    EXPECT_EQ(detail->statusLine()->text(), "Model Loaded");
    saveScreenshot(page.get(), QStringLiteral("ai-provider-detail-local-model-active"));
    QTest::mouseClick(child<QToolButton>(detail, QStringLiteral("backButton")), Qt::LeftButton);
    EXPECT_EQ(cardStatus(*page, AIProvider::mlxLocal), "Connected");

    // Going back closed the old view, so the variable is set again before card() uses it.
    detail = openDetail(*page, AIProvider::mlxLocal);
    QTest::mouseClick(card()->findChild<QPushButton*>(QStringLiteral("deleteButton")), Qt::LeftButton);
    // Checked without a wait: the deletion of a loaded model is complete when the click returns,
    // file included.
    EXPECT_EQ(local->state(model.id), LocalModelState::notDownloaded());
    EXPECT_FALSE(QFileInfo::exists(dir + QLatin1Char('/') + model.fileName));
    EXPECT_TRUE(card()->findChild<QPushButton*>(QStringLiteral("downloadButton")));
    EXPECT_FALSE(card()->isActive());
    EXPECT_EQ(detail->statusLine()->text(), "No Model Loaded");
}

TEST(LlamaModelCardFaces, ControlsFollowTheState) {
    const LlamaModelDefinition& model = LlamaLocalModelService::allModels()[0];
    // The card is built straight from a state, with no service behind it. The buttons follow the
    // state and not the active flag: a downloaded model marked active still offers useModelButton,
    // and a loaded one not marked active still shows activeLabel.
    struct Case {
        LocalModelState state;
        bool active;
        QStringList buttons;
        QString extra;
    } cases[] = {
        {LocalModelState::notDownloaded(), false, {"downloadButton"}, {}},
        {LocalModelState::error(QStringLiteral("Failed to download: disk full")),
         false,
         {"downloadButton"},
         "modelError"},
        {LocalModelState::downloading(0.0), false, {"cancelButton"}, "downloadPercent"},
        {LocalModelState::downloading(0.999), false, {"cancelButton"}, "downloadPercent"},
        {LocalModelState::downloaded(), true, {"useModelButton", "deleteButton"}, {}},
        {LocalModelState::loading(), false, {}, "loadingLabel"},
        {LocalModelState::loaded(), false, {"deleteButton"}, "activeLabel"},
    };
    int calls = 0;
    LlamaModelCard::Actions actions{[&] { ++calls; }, [&] { ++calls; }, [&] { ++calls; }, [&] { ++calls; }};
    int index = 0;
    for (const Case& c : cases) {
        LlamaModelCard card(model, c.state, c.active, actions);
        card.resize(560, 100);
        QStringList buttons;
        for (QPushButton* b : card.findChildren<QPushButton*>()) buttons.append(b->objectName());
        // Compares the full list in child order, so an extra button fails as well as a missing
        // one. The index names the row, and it is raised only at the end of the round.
        EXPECT_EQ(buttons, c.buttons) << index;
        EXPECT_EQ(card.isActive(), c.active);
        if (!c.extra.isEmpty()) {
            EXPECT_TRUE(card.findChild<QWidget*>(c.extra)) << c.extra.toStdString();
        }
        saveScreenshot(&card, QStringLiteral("local-model-card-%1").arg(index++));
    }
    EXPECT_EQ(LlamaModelCard::percentText(0.0), "0%");
    EXPECT_EQ(LlamaModelCard::percentText(0.42), "42%");
    // Rounded, not cut off: 0.999 is 99.9 percent and shows as 100%, where cutting would give 99%.
    EXPECT_EQ(LlamaModelCard::percentText(0.999), "100%");
}

// From the pages to the request: a key verified on Groq's page, a preset made in the
// editor, and the rewrite of a transcript reaches the provider with that preset's
// instructions, that model and that key.
TEST_F(ProvidersPageTest, KeyAndPresetFromThePagesReachTheProvidersRequest) {
    std::atomic<int> chats{0};
    HttpRequestRecord lastChat;
    std::mutex lastChatMutex;
    server.handle("POST", "/openai/v1/chat/completions", [&](const HttpRequestRecord& request, httplib::Response& res) {
        // Verifying the key on Groq's page posts to this same path. Recording only bodies with
        // more than one message keeps such a request from being taken for the rewrite.
        if (QJsonDocument::fromJson(request.body).object().value("messages").toArray().size() > 1) {
            // The record is written by the server's thread and read by the test's, so both sides
            // hold this lock.
            std::lock_guard lock(lastChatMutex);
            lastChat = request;
            ++chats;
        }
        res.status = 200;
        res.set_content(R"({"choices":[{"message":{"content":"Dear team, hello."}}]})", "application/json");
    });
    QString error;
    // Opened before the enhancement service and the presets page that are given it, so it is
    // destroyed after them.
    auto store = DataStore::open(AppPaths::storeFile(), &error);
    ASSERT_TRUE(store) << error.toStdString();
    auto page = makePage();
    page->show();
    // Uses the same AI service as the provider page, which is how the key verified there reaches
    // the rewrite.
    AIEnhancementService enhancement(*ai, *store);
    EnhancementShortcutSettings shortcuts(defaults);

    // The key, on the provider's page.
    AIProviderDetailView* detail = openDetail(*page, AIProvider::groq);
    type(child<QLineEdit>(detail, QStringLiteral("apiKeyField")), QStringLiteral("gsk-e2e"));
    QSignalSpy verified(detail, &AIProviderDetailView::verificationFinished);
    QTest::mouseClick(child<QPushButton>(detail, QStringLiteral("verifyAndSaveButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(verified.count(), 1, kWaitMs);
    ASSERT_TRUE(verified.first().first().toBool());

    // The preset, in the editor of the presets page.
    PresetsSettingsView presets(enhancement, *store, defaults, shortcuts);
    presets.resize(900, 700);
    presets.show();
    QTest::mouseClick(presets.addButton(), Qt::LeftButton);
    ASSERT_TRUE(presets.editor());
    presets.editor()->findChild<QLineEdit*>(QStringLiteral("nameField"))->setText(QStringLiteral("Team Email"));
    presets.editor()
        ->findChild<QPlainTextEdit*>(QStringLiteral("instructionsEditor"))
        ->setPlainText(QStringLiteral("Turn the transcript into a short email to the team."));
    QTest::mouseClick(presets.editor()->primaryButton(), Qt::LeftButton);
    // The editor does not hand back what it saved, so the preset is looked up by name in the
    // store; its id is needed for the selection below.
    std::optional<RewritePreset> made;
    for (const RewritePreset& p : store->rewritePresets())
        if (p.name == QStringLiteral("Team Email")) made = p;
    ASSERT_TRUE(made);

    // The choices the enhancement settings make, then the rewrite of a transcript.
    ai->setSelectedProvider(AIProvider::groq);
    ai->selectModel(QStringLiteral("llama-3.3-70b-versatile"));
    enhancement.setSelectedPresetId(made->id);
    enhancement.setEnhancementEnabled(true);
    ASSERT_TRUE(enhancement.isConfigured());
    const EnhancementResult result = await(enhancement.enhance(QStringLiteral("hello team")));
    EXPECT_EQ(result.text, "Dear team, hello.");
    // Stops the test if no rewrite was recorded, since the checks below would then read an empty
    // record.
    ASSERT_GE(chats.load(), 1);
    std::lock_guard lock(lastChatMutex);
    const QJsonObject body = QJsonDocument::fromJson(lastChat.body).object();
    EXPECT_EQ(body.value("model").toString(), "llama-3.3-70b-versatile");
    EXPECT_EQ(lastChat.header("Authorization"), "Bearer gsk-e2e");
    // The messages are searched as one text, so the test does not depend on which of them carries
    // the instructions and which the transcript.
    const QString sent = QString::fromUtf8(QJsonDocument(body.value("messages").toArray()).toJson());
    EXPECT_TRUE(sent.contains(QStringLiteral("Turn the transcript into a short email to the team.")))
        << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("hello team")));
}
