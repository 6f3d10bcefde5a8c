// The AT-SPI rig: the accessibility registry answers for the desktop.
#include "support/rigs.h"

#include <gtest/gtest.h>

#include <atspi/atspi.h>

using namespace quillsong::test;

TEST(AtSpiRig, RegistryDesktopAnswers) {
    ASSERT_TRUE(requireRig(Rig::AtSpi));
    ASSERT_EQ(atspi_init(), 0);
    AtspiAccessible* desktop = atspi_get_desktop(0);
    ASSERT_NE(desktop, nullptr);
    GError* error = nullptr;
    gchar* role = atspi_accessible_get_role_name(desktop, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    EXPECT_STREQ(role, "desktop frame");
    atspi_accessible_get_child_count(desktop, &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    g_free(role);
    g_object_unref(desktop);
    atspi_exit();
}
