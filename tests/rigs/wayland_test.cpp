// The Wayland rig: headless sway answers on its IPC socket, offers the protocols the
// paste needs, and a key of the seat keyboard reaches sway (seen through a binding).
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/wayland_connection.h"
#include "support/rigs.h"
#include "support/waits.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace quillsong;
using namespace quillsong::test;

TEST(WaylandRig, SwayOffersTheProtocolsAndSeesTheSeatKeyboard) {
    ASSERT_TRUE(requireRig(Rig::Wayland));
    WaylandConnection connection(waylandDisplay());
    ASSERT_TRUE(connection.isConnected()) << connection.error().toStdString();
    EXPECT_GT(connection.globalVersion("zwlr_data_control_manager_v1"), 1u);
    EXPECT_GT(connection.globalVersion("zwp_virtual_keyboard_manager_v1"), 0u);
    EXPECT_TRUE(connection.seat());
    EXPECT_TRUE(SwayIpc::request(1 /* GET_WORKSPACES */).contains("\"name\""));

    // sway runs as another user: the binding's command leaves a mark in a folder it may write.
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                      QFileDevice::ExeOther));
    const QString mark = dir.filePath(QStringLiteral("pressed"));
    ASSERT_TRUE(SwayIpc::request(0, QStringLiteral("bindsym Ctrl+Alt+F9 exec touch %1").arg(mark).toUtf8())
                    .contains("\"success\": true"));
    ASSERT_TRUE(waylandChord({KEY_LEFTCTRL, KEY_LEFTALT}, KEY_F9));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(mark); }, kEventWaitMs)) << "the key never reached sway";
    SwayIpc::request(0, QByteArrayLiteral("unbindsym Ctrl+Alt+F9"));
}
