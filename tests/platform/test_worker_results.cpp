// Results of pool work handed to an object on its own thread: each result once, on the
// receiving object's thread, never after that object is gone; errors and followed futures.
#include "platform/Error.h"
#include "platform/WorkerResults.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Platform;

namespace {

// Many rounds, so that jobs finish before, during and after the watcher is attached.
constexpr int kRounds = 3000;

struct Deliveries
{
    std::vector<int> counts = std::vector<int>(kRounds, 0);
    int wrongThread = 0;
    int total = 0;
};

// Gives every round's job to the pool at once, each result going to `context`.
void startRounds(QObject *context, QThreadPool &pool, Deliveries &deliveries)
{
    QThread *receiving = context->thread();
    for (int round = 0; round < kRounds; ++round) {
        runAndDeliver(
            context, &pool,
            [round] {
                // Some jobs do a little work, so that their ends spread over the attachment.
                volatile int spin = 0;
                for (int i = 0; i < (round % 7) * 200; ++i)
                    spin = spin + i;
                return round;
            },
            [&deliveries, receiving](int round) {
                ++deliveries.counts[size_t(round)];
                ++deliveries.total;
                if (QThread::currentThread() != receiving)
                    ++deliveries.wrongThread;
            });
    }
}

int roundsNotDeliveredOnce(const Deliveries &deliveries)
{
    return int(std::count_if(deliveries.counts.cbegin(), deliveries.counts.cend(), [](int n) { return n != 1; }));
}

} // namespace

TEST(WorkerResults, EachResultReachesTheContextOnceOnItsThread)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);

    // A context on this thread.
    {
        QObject context;
        Deliveries deliveries;
        startRounds(&context, pool, deliveries);
        ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.total >= kRounds; }, 60000)) << deliveries.total;
        pool.waitForDone();
        QCoreApplication::processEvents();
        QTest::qWait(50); // a second delivery would come in a later turn
        EXPECT_EQ(roundsNotDeliveredOnce(deliveries), 0);
        EXPECT_EQ(deliveries.wrongThread, 0);
        EXPECT_EQ(deliveries.total, kRounds);
    }

    // A context on a thread of its own, the calls made there.
    {
        QThread thread;
        thread.start();
        auto *context = new QObject;
        context->moveToThread(&thread);
        Deliveries deliveries;
        QMetaObject::invokeMethod(context, [&] { startRounds(context, pool, deliveries); }, Qt::BlockingQueuedConnection);
        // The counts are the receiving thread's: read them there.
        const auto totalThere = [&] {
            int total = 0;
            QMetaObject::invokeMethod(context, [&] { total = deliveries.total; }, Qt::BlockingQueuedConnection);
            return total;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return totalThere() >= kRounds; }, 60000));
        pool.waitForDone();
        QTest::qWait(50);
        EXPECT_EQ(totalThere(), kRounds);
        EXPECT_EQ(roundsNotDeliveredOnce(deliveries), 0);
        EXPECT_EQ(deliveries.wrongThread, 0);
        QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
}

TEST(WorkerResults, NothingReachesAContextThatIsGone)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    int delivered = 0;
    std::vector<QFuture<void>> results;

    // Gone while its job still runs.
    {
        // Shared with the job, which may start only after this block.
        auto release = std::make_shared<QSemaphore>();
        auto context = std::make_unique<QObject>();
        results.push_back(runAndDeliver(
            context.get(), &pool, [release] { release->acquire(); return 1; }, [&delivered](int) { ++delivered; }));
        context.reset();
        release->release();
    }
    // Gone just as the jobs end, round after round.
    for (int round = 0; round < kRounds / 10; ++round) {
        auto context = std::make_unique<QObject>();
        results.push_back(runAndDeliver(context.get(), &pool, [] { return 2; }, [&delivered](int) { ++delivered; }));
        if (round % 2)
            QThread::yieldCurrentThread();
    }

    pool.waitForDone();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(delivered, 0);
    for (const QFuture<void> &result : results) {
        EXPECT_TRUE(result.isFinished());
        EXPECT_TRUE(result.isCanceled());
    }
}

TEST(WorkerResults, ErrorsAndFollowedFutures)
{
    QObject context;

    // A job that throws: nothing is delivered and the error reaches the future given.
    bool received = false;
    QFuture<void> failed = runAndDeliver(
        &context, QThreadPool::globalInstance(), []() -> int { throw Platform::Error(QStringLiteral("no good")); },
        [&received](int) { received = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.isFinished(); }, 30000));
    EXPECT_FALSE(received);
    try {
        failed.waitForFinished();
        ADD_FAILURE() << "the job's error was lost";
    } catch (const Platform::Error &error) {
        EXPECT_EQ(error.message(), QStringLiteral("no good"));
    }

    // What the receiver returns is the future's value.
    QFuture<int> doubled =
        runAndDeliver(&context, QThreadPool::globalInstance(), [] { return 21; }, [](int value) { return value * 2; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return doubled.isFinished(); }, 30000));
    EXPECT_EQ(doubled.result(), 42);

    // A future that `next` returns is followed to its end: its value, and its cancellation
    // when the object that was to receive it goes first.
    QFuture<int> followed = whenFinished(&context, doubled, [&context](QFuture<int> done) {
        const int value = done.result();
        return runAndDeliver(&context, QThreadPool::globalInstance(), [value] { return value + 1; },
                             [](int next) { return next; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return followed.isFinished(); }, 30000));
    EXPECT_EQ(followed.result(), 43);

    auto inner = std::make_unique<QObject>();
    // Shared with the job: the pool may start it only after this test has ended.
    auto release = std::make_shared<QSemaphore>();
    QFuture<int> abandoned = whenFinished(&context, doubled, [&inner, release](QFuture<int>) {
        return runAndDeliver(
            inner.get(), QThreadPool::globalInstance(), [release] { release->acquire(); return 0; }, [](int v) { return v; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inner->children().size() == 1; }, 30000)); // the inner job started
    inner.reset();
    release->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return abandoned.isFinished(); }, 30000));
    EXPECT_TRUE(abandoned.isCanceled());
    EXPECT_EQ(abandoned.resultCount(), 0);
}
