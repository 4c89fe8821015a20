// Scheduled notification centre with shortened waits: the order of the fade notices and
// the scheduled notification, calling off, the same notification twice, a delay of 0,
// skipping the fade-in, cutting waits short, and the centre's end.
#include "PostRecorder.h"
#include "platform/NotificationBus.h"
#include "playback/ScheduledNotificationCenter.h"

#include <QFuture>
#include <QStringList>
#include <QTest>
#include <QtConcurrent>
#include <gtest/gtest.h>
#include <memory>

using namespace CorePlaylist;
using namespace std::chrono_literals;

namespace {

class ScheduledCenterTest : public ::testing::Test
{
protected:
    // Short waits keep each test well under a second: a 60 ms fade-out lead, a 120 ms fade-in
    // delay and 30 ms to settle after a cancel.
    ScheduledCenterTest()
    {
        ScheduledNotificationCenter::Waits waits;
        waits.fadeOutLead = 60ms;
        waits.fadeInDelay = 120ms;
        waits.cancelSettle = 30ms;
        center->setWaits(waits);
    }

    // qWaitFor runs this thread's events while polling, so the centre's timers can fire; the
    // default limit is 30 s.
    static bool finishes(const QFuture<void> &future, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
    }

    // Declared before center, so the recorder is destroyed after the centre and still records
    // anything posted while it shuts down.
    PostRecorder posts;
    // The constructor argument 3 is the suffix in every notice name, as in fadeOutItem_3.
    std::unique_ptr<ScheduledNotificationCenter> center = std::make_unique<ScheduledNotificationCenter>(3);
};

} // namespace

TEST_F(ScheduledCenterTest, NotificationBetweenFadeNotices)
{
    // A delay of 0 still waits the fade-out lead: nothing is posted during the call.
    const QFuture<void> future = center->schedule(QStringLiteral("rotateClockwise_3"), 0.0, false);
    EXPECT_TRUE(posts.names().isEmpty());
    EXPECT_TRUE(center->scheduledNotifications().contains("rotateClockwise_3"));
    ASSERT_TRUE(finishes(future));
    // Fade-out notice, then the notification, then the fade-in notice.
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3", "rotateClockwise_3", "fadeInItem_3"}));
    EXPECT_TRUE(center->scheduledNotifications().isEmpty());
}

TEST_F(ScheduledCenterTest, DelaysOrderTheNotifications)
{
    // "late" is scheduled first but with the longer delay; both skip the fade-in, so each post is
    // preceded only by its own fade-out notice.
    const QFuture<void> later = center->schedule(QStringLiteral("late"), 0.3, true);
    const QFuture<void> sooner = center->schedule(QStringLiteral("soon"), 0.0, true);
    ASSERT_TRUE(finishes(later));
    // By the time the later one has finished, the sooner one must already be done.
    ASSERT_TRUE(sooner.isFinished());
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3", "soon", "fadeOutItem_3", "late"}));
}

TEST_F(ScheduledCenterTest, CancelAllWhileWaitingStillFadesIn)
{
    const QFuture<void> scheduled = center->schedule(QStringLiteral("toggleTitleCards_3"), 0.05, false);
    // Called before the 0.05 delay plus the 60 ms lead have passed, so the scheduled item has
    // posted nothing yet.
    const QFuture<void> cancelled = center->cancelAll();
    EXPECT_TRUE(center->scheduledNotifications().isEmpty());
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3"})); // cancelAll's own notice, at once
    ASSERT_TRUE(finishes(cancelled));
    ASSERT_TRUE(finishes(scheduled));
    // The called-off notification and its fade-out notice never come; its fade-in does.
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3", "fadeInItem_3"}));
}

TEST_F(ScheduledCenterTest, SameNotificationTwiceIsPostedOnce)
{
    const QFuture<void> first = center->schedule(QStringLiteral("again"), 0.0, false);
    const QFuture<void> second = center->schedule(QStringLiteral("again"), 0.05, false);
    // Scheduling a name that is already pending adds no second entry.
    EXPECT_EQ(center->scheduledNotifications().size(), 1);
    ASSERT_TRUE(finishes(first));
    ASSERT_TRUE(finishes(second));
    EXPECT_EQ(posts.count("again"), 1);
    EXPECT_EQ(posts.count("fadeOutItem_3"), 1);
    // Only one fade-out and one post, but each of the two calls ends with its own fade-in notice.
    EXPECT_EQ(posts.count("fadeInItem_3"), 2);
}

TEST_F(ScheduledCenterTest, SkipFadeInFinishesRightAfterThePost)
{
    const QFuture<void> future = center->schedule(QStringLiteral("quiet"), 0.0, true);
    ASSERT_TRUE(finishes(future));
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3", "quiet"}));
    // Well past the fade-in delay, still no fade-in notice.
    QTest::qWait(int((center->waits().fadeInDelay * 3).count()));
    EXPECT_EQ(posts.count("fadeInItem_3"), 0);
}

TEST_F(ScheduledCenterTest, CancellingTheFutureCutsTheWaitsShort)
{
    QFuture<void> future = center->schedule(QStringLiteral("someday"), 3600.0, false);
    // Cancelling a one-hour wait makes the operation go on at once rather than end silently.
    future.cancel();
    // The operation carries on at once: the notification is still pending, so it is posted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.count("fadeInItem_3") == 1; }, 30000));
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3", "someday", "fadeInItem_3"}));

    QFuture<void> fadeIn = center->fadeInLater();
    ScheduledNotificationCenter::Waits waits = center->waits();
    waits.fadeInDelay = 1h;
    center->setWaits(waits);
    // The first call finishing within the 30 s limit below shows it kept the 120 ms delay it
    // started with, not the one-hour value set afterwards.
    QFuture<void> longFadeIn = center->fadeInLater();
    longFadeIn.cancel();
    // The cancelled long call posts its fade-in first, before the first call's 120 ms have passed;
    // the first call then brings the count to 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return posts.count("fadeInItem_3") == 2; }, 30000));
    ASSERT_TRUE(finishes(fadeIn));
    EXPECT_EQ(posts.count("fadeInItem_3"), 3);
}

TEST_F(ScheduledCenterTest, CallsFromAnotherThreadRunOnTheCentresThread)
{
    // schedule is called from a pool thread and hands back its future, so the outer future wraps
    // the inner one.
    QFuture<QFuture<void>> started = QtConcurrent::run([this] {
        return center->schedule(QStringLiteral("fromWorker"), 0.0, true);
    });
    // Polls with qWaitFor, which keeps this thread's events running while the worker's call is
    // handled on the centre's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 30000));
    const QFuture<void> future = started.result();
    ASSERT_TRUE(finishes(future));
    EXPECT_EQ(posts.names(), QStringList({"fadeOutItem_3", "fromWorker"}));
}

TEST_F(ScheduledCenterTest, DestroyedCentrePostsNothingMore)
{
    const QFuture<void> future = center->schedule(QStringLiteral("orphan"), 0.0, false);
    // Destroying the centre before the 60 ms lead ends means even the fade-out notice never goes
    // out.
    center.reset();
    // The unfinished operation ends (cancelled), and nothing arrives afterwards.
    EXPECT_TRUE(finishes(future));
    EXPECT_TRUE(future.isCanceled());
    // 300 ms is longer than the lead and the fade-in delay together, so any late post would have
    // shown up.
    QTest::qWait(300);
    EXPECT_TRUE(posts.names().isEmpty());
}

TEST(ScheduledCenterStatic, PostAssetLoadedAtOnce)
{
    PostRecorder posts;
    // Posted at once with no centre instance; a negative id appears in the name as written, as
    // assetLoaded_-1.
    ScheduledNotificationCenter::postAssetLoaded(3);
    ScheduledNotificationCenter::postAssetLoaded(-1);
    EXPECT_EQ(posts.names(), QStringList({"assetLoaded_3", "assetLoaded_-1"}));
}
