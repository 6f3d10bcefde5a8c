// The Secret Service rig: a secret stored through libsecret comes back, and is gone
// after clearing.
#include "support/rigs.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

using namespace quillsong::test;

namespace {
const SecretSchema kSchema = [] {
    SecretSchema schema{};
    schema.name = "com.quellstone.Quillsong.RigTest";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}();

std::string takeError(GError*& error) {
    std::string message = error ? error->message : "";
    g_clear_error(&error);
    return message;
}
}  // namespace

TEST(SecretServiceRig, StoresReadsAndClearsASecret) {
    ASSERT_TRUE(requireRig(Rig::SecretService));
    GError* error = nullptr;
    ASSERT_TRUE(secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, "Quillsong rig test",
                                           "s3cr3t \xe2\x9c\x93", nullptr, &error, "account", "rig", nullptr))
        << takeError(error);

    gchar* read = secret_password_lookup_sync(&kSchema, nullptr, &error, "account", "rig", nullptr);
    ASSERT_EQ(error, nullptr) << takeError(error);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read, "s3cr3t \xe2\x9c\x93");
    secret_password_free(read);

    EXPECT_TRUE(secret_password_clear_sync(&kSchema, nullptr, &error, "account", "rig", nullptr)) << takeError(error);
    read = secret_password_lookup_sync(&kSchema, nullptr, &error, "account", "rig", nullptr);
    EXPECT_EQ(read, nullptr);
    secret_password_free(read);
    g_clear_error(&error);
}
