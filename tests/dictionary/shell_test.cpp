// The dictionary in the running shell: its migration on the first show of the main
// content, and its page in the main window.
#include "support/app_fixture.h"
#include "support/waits.h"
#include "dictionary/dictionary_migration_service.h"
#include "dictionary/ui/dictionary_settings_view.h"
#include "model/settings/settings_keys.h"
#include "ui/main/content_view.h"
#include "ui/main/main_window.h"

#include <QTest>

namespace quillsong::test {
namespace {

using DictionaryShell = AppFixture;

TEST_F(DictionaryShell, TheMainWindowMigratesAndShowsTheDictionary) {
    defaults->set(QStringLiteral("hasCompletedOnboarding"), true);
    defaults->set(settings::customVocabularyItems, QByteArray(R"([{"word": "Kubernetes"}])"));
    defaults->set(settings::wordReplacements, QVariantMap{{"teh", "the"}});
    QuillsongApp& quillsong = launch();
    quillsong.start();
    ContentView* content = quillsong.mainWindow()->contentView();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->isVisible(); }, kEventWaitMs));
    const DataStore& store = *quillsong.container().store;
    EXPECT_EQ(store.vocabularyWords().size(), 1);
    EXPECT_EQ(store.wordReplacements().size(), 1);
    EXPECT_TRUE(defaults->boolValue(settings::hasMigratedDictionaryToSwiftData_v2));

    content->select(ViewType::dictionary);
    auto* page = qobject_cast<DictionarySettingsView*>(content->currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedSection(), DictionarySettingsView::DictionarySection::replacements);
}

}  // namespace
}  // namespace quillsong::test
