/*
 * Checks how posted notifications reach their observers. A post from the observer's own thread
 * runs the matching callbacks before it returns, in the order they were added; a post from another
 * thread is delivered later through the event loop of the context's thread. An observer lasts
 * until its context object is destroyed or its connection is cut.
 */
#include "platform/notifications/notification_center.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using quillsong::Notification;
using quillsong::NotificationCenter;
namespace Names = quillsong::Notifications;

TEST(NotificationCenter, DeliversPayloadSynchronouslyInObserverOrder) {
    NotificationCenter center;
    QObject context;
    QStringList calls;
    Notification received;
    center.addObserver(Names::didChangeModel, &context, [&](const Notification& n) {
        calls << u"first"_s;
        // Copied, because the reference is only good during the callback and the checks come after
        // the post.
        received = n;
    });
    center.addObserver(Names::didChangeModel, &context, [&](const Notification&) { calls << u"second"_s; });
    center.addObserver(Names::languageDidChange, &context, [&](const Notification&) { calls << u"other"_s; });

    center.post(Names::didChangeModel, 7, {{Names::Keys::modelName, u"ggml-base.en"_s}});
    EXPECT_EQ(calls, (QStringList{u"first"_s, u"second"_s}));
    EXPECT_EQ(received.name, u"didChangeModel"_s);
    EXPECT_EQ(received.object, QVariant(7));
    EXPECT_EQ(received.userInfo.value(u"modelName"_s), u"ggml-base.en"_s);
}

TEST(NotificationCenter, ObserverEndsWithItsContextOrConnection) {
    // This center outlives the test while both callbacks refer to local variables, so both
    // observers must have ended before the function returns.
    auto& center = NotificationCenter::defaultCenter();
    auto context = std::make_unique<QObject>();
    QObject other;
    int contextCalls = 0;
    int connectionCalls = 0;
    center.addObserver(Names::toggleMiniRecorder, context.get(), [&](const Notification&) { ++contextCalls; });
    const auto connection =
        center.addObserver(Names::toggleMiniRecorder, &other, [&](const Notification&) { ++connectionCalls; });
    center.post(Names::toggleMiniRecorder);
    // Each observer is ended in a different way, by destroying its context and by disconnecting
    // while its context lives on. The second post must therefore leave both counts at 1.
    context.reset();
    QObject::disconnect(connection);
    center.post(Names::toggleMiniRecorder);
    EXPECT_EQ(contextCalls, 1);
    EXPECT_EQ(connectionCalls, 1);
}

TEST(NotificationCenter, NotificationIsAMetaTypeAndCrossesThreads) {
    EXPECT_TRUE(QMetaType::fromName("quillsong::Notification").isValid());
    const QVariant wrapped = QVariant::fromValue(Notification{Names::transcriptionDeleted, {}, {}});
    EXPECT_EQ(wrapped.value<Notification>().name, u"transcriptionDeleted"_s);

    NotificationCenter center;
    QObject context;
    QThread* deliveredOn = nullptr;
    center.addObserver(Names::audioDeviceChanged, &context,
                       [&](const Notification&) { deliveredOn = QThread::currentThread(); });
    // The callback is not run on the posting thread. Waiting for that thread only ensures that the
    // post was made; the delivery happens once qWaitFor below runs this thread's event loop.
    std::unique_ptr<QThread> poster(QThread::create([&] { center.post(Names::audioDeviceChanged); }));
    poster->start();
    poster->wait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return deliveredOn != nullptr; }));
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}
