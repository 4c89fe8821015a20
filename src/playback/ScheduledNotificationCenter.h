#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>

namespace CorePlaylist {

// Posts one screen's notifications later, wrapped in the screen's fade notices: a
// scheduled notification is preceded by the screen's fade-out notice and followed, a few
// seconds later, by its fade-in notice; every pending one can be called off at once.
// Everything is posted on the default notification bus.
//
// The set of pending notifications belongs to the thread the centre lives on: the
// operations may be called from any thread and hop there. Each returns a future that
// finishes when the operation has run to its end. Cancelling a returned future cuts the
// operation's current wait short and the operation carries on at once. Destroying the
// centre stops every wait; nothing is posted afterwards.
class ScheduledNotificationCenter : public QObject
{
    Q_OBJECT
public:
    // The fixed waits (tests shorten them).
    struct Waits
    {
        std::chrono::milliseconds fadeOutLead{2000};  // added to a scheduled notification's delay
        std::chrono::milliseconds fadeInDelay{4000};  // before the fade-in notice
        std::chrono::milliseconds cancelSettle{500};  // after cancelAll's fade-out notice
    };

    explicit ScheduledNotificationCenter(qint64 screenIndex, QObject *parent = nullptr);

    qint64 screenIndex() const { return m_screenIndex; }

    // The notification names scheduled and not yet posted or called off (owner thread).
    QSet<QString> scheduledNotifications() const { return m_scheduledNotifications; }

    // Calls off every pending notification, posts the fade-out notice, then waits the
    // settle time. No fade-in notice follows.
    QFuture<void> cancelAll();

    // Waits delay + the fade-out lead; then, if the notification is still pending, posts the
    // fade-out notice and right after it the notification itself. Unless skipFadeIn, then
    // runs fadeInLater() and finishes after it (also when the notification was called off).
    // The same name scheduled twice is pending once: the first to wake posts it.
    QFuture<void> schedule(const QString &notification, double delaySeconds, bool skipFadeIn);

    // Waits the fade-in delay, then posts the fade-in notice.
    QFuture<void> fadeInLater();

    // Posts the screen's "assetLoaded" notification at once, on the caller's thread.
    static void postAssetLoaded(qint64 screenIndex);

    void setWaits(const Waits &waits) { m_waits = waits; }
    const Waits &waits() const { return m_waits; }

private:
    // Runs work on the centre's thread (at once when already there).
    void onOwnerThread(std::function<void()> work);
    // Runs then on the centre's thread after wait, or as soon as future is cancelled.
    void after(std::chrono::milliseconds wait, const QFuture<void> &future, std::function<void()> then);
    void fadeInStep(const QFuture<void> &future, std::function<void()> done);

    const qint64 m_screenIndex;
    QSet<QString> m_scheduledNotifications;
    Waits m_waits;
};

} // namespace CorePlaylist
