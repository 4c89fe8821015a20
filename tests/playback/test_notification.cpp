/*
 * Tests the notification actions: each action's raw string and its parse back, and the per-screen
 * name made from the raw value, an underscore and the screen number. Observers are registered for
 * an action, a screen and a context object. The second test posts from a worker thread and checks
 * that each post is queued, runs on the main thread and reaches only the observer whose action and
 * screen both match.
 */
#include "playback/Notification.h"
#include "platform/NotificationBus.h"

#include <QCoreApplication>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

using CorePlaylist::Notification;
using Action = CorePlaylist::Notification::Action;

TEST(Notification, RawValuesAndScreenNames)
{
    // The order of this list must match the order of allActions().
    const QStringList rawValues{"fadeInItem",      "fadeOutItem",
                                "playItem",        "assetLoaded",
                                "rotateClockwise", "rotateTitleCardClockwise",
                                "toggleTitleCards", "toggleTitleCardExternalUrl"};
    ASSERT_EQ(Notification::allActions().size(), rawValues.size());
    for (qsizetype i = 0; i < rawValues.size(); ++i) {
        const Action action = Notification::allActions().at(i);
        EXPECT_EQ(Notification::rawValue(action), rawValues.at(i));
        EXPECT_EQ(Notification::fromRawValue(rawValues.at(i)), action);
        // Raw values contain no underscore, the character that name() puts before the screen
        // number.
        EXPECT_FALSE(rawValues.at(i).contains('_'));
    }

    const struct
    {
        Action action;
        qint64 screen;
        QString name;
    } names[] = {
        {Action::fadeOutItem, 0, "fadeOutItem_0"},
        {Action::toggleTitleCards, 12, "toggleTitleCards_12"},
        {Action::fadeInItem, -1, "fadeInItem_-1"},
        {Action::rotateClockwise, 1, "rotateClockwise_1"},
        {Action::rotateClockwise, 11, "rotateClockwise_11"},
        {Action::assetLoaded, 1234567890123, "assetLoaded_1234567890123"},
    };
    // The screen number is written in decimal with its sign, including values beyond 32 bits. For
    // example, 1234567890123 gives "assetLoaded_1234567890123".
    for (const auto &n : names)
        EXPECT_EQ(Notification::name(n.action, n.screen), n.name);

    // Parsing is exact: a different case, an empty string, a full per-screen name or a leading
    // space all give nullopt.
    for (const QString text : {"FadeInItem", "", "fadeInItem_0", " assetLoaded"})
        EXPECT_EQ(Notification::fromRawValue(text), std::nullopt) << text.toStdString();
    EXPECT_EQ(Notification::fromRawValue("assetLoaded"), Action::assetLoaded);
}

TEST(Notification, PostsFromAWorkerReachOnlyTheScreensObserverOnTheMainThread)
{
    QObject screen1;
    QObject screen11;
    QList<QThread *> screen1Threads;
    int screen11Fades = 0;
    int screen1Rotations = 0;
    // Screen 11 observes the same action on another screen number. Screen 1 also observes a second
    // action that is never posted.
    Notification::observe(Action::fadeOutItem, 1, &screen1, [&] { screen1Threads.append(QThread::currentThread()); });
    Notification::observe(Action::fadeOutItem, 11, &screen11, [&] { ++screen11Fades; });
    Notification::observe(Action::rotateClockwise, 1, &screen1, [&] { ++screen1Rotations; });

    QThread *poster = nullptr;
    // waitForFinished blocks the main thread, so no queued delivery can run until the worker's
    // three posts are done. The playItem post has no observer.
    QtConcurrent::run([&poster] {
        poster = QThread::currentThread();
        Notification::post(Action::fadeOutItem, 1);
        Notification::post(Action::fadeOutItem, 1);
        Notification::post(Action::playItem, 1);
    }).waitForFinished();

    EXPECT_TRUE(screen1Threads.isEmpty()) << "delivery is queued, never inside post()";
    // qWaitFor runs the event loop until both fades arrive. The extra processEvents then lets any
    // further pending delivery run, so the count of exactly 2 also excludes a late duplicate.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen1Threads.size() >= 2; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen1Threads.size(), 2);
    for (QThread *thread : screen1Threads) {
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());
        EXPECT_NE(thread, poster);
    }
    // Matching on the action alone is not enough, since screen 11 observes the posted action but
    // gets nothing. The rotation observer on screen 1 gets nothing either.
    EXPECT_EQ(screen11Fades, 0);
    EXPECT_EQ(screen1Rotations, 0);
}
