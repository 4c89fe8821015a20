#pragma once

#include <QDateTime>
#include <QMutex>
#include <QTimeZone>
#include <functional>

namespace Platform {

// The source of "now". Components that decide by time take a Clock so that tests can
// set the time; wait durations are plain constructor or setter arguments of each component.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The system clock (UTC).
    static Clock &system();
};

// A clock that tests set and advance by hand. Safe to use from several threads.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    QDateTime now() const override;
    void set(const QDateTime &time);
    void advance(qint64 milliseconds);

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
};

// A name for a copy made now: `stem` and the system clock's UTC time ("20261215T133355Z"),
// with "-2", "-3"... added while `taken` says that the name is in use.
QString timeStampedName(const QString &stem, const std::function<bool(const QString &)> &taken);

} // namespace Platform
