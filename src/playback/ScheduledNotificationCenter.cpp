/*
 * Runs a screen's delayed notification posts on the centre's owner thread. Each public operation
 * makes a started promise, hops to the owner thread and chains waits through after(), finishing
 * the promise at the end. after() arms a single-shot timer and a watch on the returned future's
 * cancellation, both owned by a throwaway waiter object; a shared flag lets only the first of the
 * two run the continuation. The pending-name set is only touched inside these hops.
 */
#include "playback/ScheduledNotificationCenter.h"

#include "platform/NotificationBus.h"
#include "playback/Notification.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QTimer>
#include <climits>
#include <cmath>
#include <memory>

namespace CorePlaylist {

namespace {

using Promise = std::shared_ptr<QPromise<void>>;

Promise startedPromise()
{
    auto promise = std::make_shared<QPromise<void>>();
    // Started at once, so the returned future reads as running until finish().
    promise->start();
    return promise;
}

// A delay in seconds as whole milliseconds; NaN and negative delays count as none.
std::chrono::milliseconds milliseconds(double seconds)
{
    // Written as !(x > 0) so that NaN, which fails every comparison, also counts as zero.
    if (!(seconds > 0.0))
        return std::chrono::milliseconds(0);
    // Example: 1.2345 s is 1234.5 ms, which rounds to 1235; anything above INT_MAX ms is capped
    // there.
    return std::chrono::milliseconds(qint64(std::min(std::round(seconds * 1000.0), double(INT_MAX))));
}

} // namespace

ScheduledNotificationCenter::ScheduledNotificationCenter(qint64 screenIndex, QObject *parent)
    : QObject(parent), m_screenIndex(screenIndex)
{
}

void ScheduledNotificationCenter::postAssetLoaded(qint64 screenIndex)
{
    Notification::post(Notification::Action::assetLoaded, screenIndex);
}

void ScheduledNotificationCenter::onOwnerThread(std::function<void()> work)
{
    // The default automatic connection calls the functor directly on the owner thread and queues
    // it from any other thread.
    QMetaObject::invokeMethod(this, std::move(work));
}

void ScheduledNotificationCenter::after(std::chrono::milliseconds wait, const QFuture<void> &future,
                                        std::function<void()> then)
{
    // The waiter carries the timer and the cancellation watch; it dies with the centre.
    auto *waiter = new QObject(this);
    // Shared by the timer and the watcher, so whichever fires second does nothing.
    auto fired = std::make_shared<bool>(false);
    auto fire = [waiter, fired, then = std::move(then)]() {
        if (*fired)
            return;
        *fired = true;
        // Deferred deletion, because fire runs inside the waiter's own timer or watcher signal;
        // once deleted, the other source can no longer fire.
        waiter->deleteLater();
        then();
    };
    if (future.isCanceled()) {
        // Queued, so `then` still runs in a later event-loop turn and never inside the caller.
        QMetaObject::invokeMethod(waiter, fire, Qt::QueuedConnection);
        return;
    }
    // Capped to what an int of milliseconds holds.
    const auto clamped = std::min<std::chrono::milliseconds>(wait, std::chrono::milliseconds(INT_MAX));
    QTimer::singleShot(clamped, waiter, fire);
    auto *watcher = new QFutureWatcher<void>(waiter);
    connect(watcher, &QFutureWatcher<void>::canceled, waiter, fire);
    watcher->setFuture(future);
}

void ScheduledNotificationCenter::fadeInStep(const QFuture<void> &future, std::function<void()> done)
{
    after(m_waits.fadeInDelay, future, [this, done = std::move(done)]() {
        Notification::post(Notification::Action::fadeInItem, m_screenIndex);
        done();
    });
}

QFuture<void> ScheduledNotificationCenter::cancelAll()
{
    const Promise promise = startedPromise();
    const QFuture<void> future = promise->future();
    onOwnerThread([this, promise, future]() {
        // Waits that are already running still wake, find their names gone and skip both posts.
        m_scheduledNotifications.clear();
        Notification::post(Notification::Action::fadeOutItem, m_screenIndex);
        after(m_waits.cancelSettle, future, [promise]() { promise->finish(); });
    });
    return future;
}

QFuture<void> ScheduledNotificationCenter::schedule(const QString &notification, double delaySeconds, bool skipFadeIn)
{
    const Promise promise = startedPromise();
    const QFuture<void> future = promise->future();
    onOwnerThread([this, promise, future, notification, delaySeconds, skipFadeIn]() {
        m_scheduledNotifications.insert(notification);
        // The same future serves this wait and the fade-in wait, so one cancel cuts whichever is
        // current.
        after(milliseconds(delaySeconds) + m_waits.fadeOutLead, future, [this, promise, future, notification, skipFadeIn]() {
            // One check decides both posts.
            if (m_scheduledNotifications.contains(notification)) {
                Notification::post(Notification::Action::fadeOutItem, m_screenIndex);
                Platform::NotificationBus::defaultCenter().post(notification);
            }
            // Removed after the check, so a second schedule of the same name wakes to find it
            // gone.
            m_scheduledNotifications.remove(notification);
            if (skipFadeIn) {
                promise->finish();
                return;
            }
            fadeInStep(future, [promise]() { promise->finish(); });
        });
    });
    return future;
}

QFuture<void> ScheduledNotificationCenter::fadeInLater()
{
    const Promise promise = startedPromise();
    const QFuture<void> future = promise->future();
    onOwnerThread([this, promise, future]() { fadeInStep(future, [promise]() { promise->finish(); }); });
    return future;
}

} // namespace CorePlaylist
