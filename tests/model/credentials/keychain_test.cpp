// The Secret Service store: replacement, missing and empty items, the two kinds of
// item, and a session without a Secret Service.
#include "credentials_support.h"

#include "model/credentials/keychain_service.h"

#include <libsecret/secret.h>

using namespace quillsong;

namespace {

// Our items of the service and account, of either kind and with any further attributes.
int countItems(const QString& service, const QString& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("com.quellstone.Quillsong"));
    GList* items = secret_password_searchv_sync(nullptr, attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    return count;
}

}  // namespace

TEST(KeychainTest, SaveReplacesAndLeavesOneItem) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    KeychainService keychain(test::uniqueService());
    const QString account = QStringLiteral("groqAPIKey");

    // An item an older writer left with an extra attribute must not shadow the new one.
    {
        GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
        const QByteArray s = keychain.service().toUtf8(), a = account.toUtf8();
        g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
        g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
        g_hash_table_insert(attributes, const_cast<char*>("synchronizable"), const_cast<char*>("true"));
        g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), const_cast<char*>("com.quellstone.Quillsong"));
        g_hash_table_insert(attributes, const_cast<char*>("origin"), const_cast<char*>("older"));
        ASSERT_TRUE(secret_password_storev_sync(nullptr, attributes, SECRET_COLLECTION_DEFAULT, "old", "stale", nullptr,
                                                nullptr));
        g_hash_table_unref(attributes);
    }

    test::LogCapture logs;
    EXPECT_TRUE(keychain.saveString(QStringLiteral("first-secret"), account, true));
    EXPECT_TRUE(keychain.saveString(QStringLiteral("second-secret"), account, true));
    EXPECT_EQ(keychain.getData(account, true), QByteArray("second-secret"));
    EXPECT_EQ(countItems(keychain.service(), account), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("Successfully saved keychain item for key: groqAPIKey")));
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();

    EXPECT_TRUE(keychain.deleteItem(account, true));
    EXPECT_EQ(countItems(keychain.service(), account), 0);
}

TEST(KeychainTest, MissingAndEmptyItems) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    KeychainService keychain(test::uniqueService());
    test::LogCapture logs;
    EXPECT_FALSE(keychain.getData(QStringLiteral("never"), true));
    EXPECT_TRUE(keychain.deleteItem(QStringLiteral("never"), true));
    EXPECT_TRUE(logs.lines().isEmpty());

    EXPECT_TRUE(keychain.saveData(QByteArray(), QStringLiteral("empty"), true));
    const auto empty = keychain.getData(QStringLiteral("empty"), true);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    keychain.deleteItem(QStringLiteral("empty"), true);
}

TEST(KeychainTest, TheTwoKindsAreKeptApart) {
    ASSERT_TRUE(test::requireRig(test::Rig::SecretService));
    KeychainService keychain(test::uniqueService());
    const QString account = QStringLiteral("openAIAPIKey");
    ASSERT_TRUE(keychain.saveString(QStringLiteral("local"), account, false));
    EXPECT_FALSE(keychain.getData(account, true));
    ASSERT_TRUE(keychain.saveString(QStringLiteral("synced"), account, true));
    EXPECT_EQ(keychain.getData(account, false), QByteArray("local"));
    EXPECT_EQ(keychain.getData(account, true), QByteArray("synced"));
    EXPECT_TRUE(keychain.deleteItem(account, true));
    EXPECT_EQ(keychain.getData(account, false), QByteArray("local"));
    EXPECT_FALSE(keychain.getData(account, true));
    EXPECT_TRUE(keychain.deleteItem(account, false));
}

TEST(KeychainTest, NoSecretServiceIsAnErrorWithoutFallback) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillsong-test-bus");
    KeychainService::setOperationTimeout(std::chrono::milliseconds(2000));
    KeychainService keychain(test::uniqueService());
    test::LogCapture logs;
    EXPECT_FALSE(keychain.saveString(QStringLiteral("value-that-must-not-leak"), QStringLiteral("acct"), true));
    EXPECT_FALSE(keychain.getData(QStringLiteral("acct"), true));
    EXPECT_FALSE(keychain.deleteItem(QStringLiteral("acct"), true));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to save keychain item for key: acct, status: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to retrieve keychain item for key: acct, status: ")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to delete keychain item for key: acct, status: ")));
    for (const QString& line : logs.lines()) EXPECT_FALSE(line.contains(QStringLiteral("must-not-leak")));
}
