/*
 * Supplies the time source: a process-wide SystemClock giving the current UTC time, a ManualClock
 * whose time only changes through set() and advance() under its mutex, and timeStampedName(),
 * which stamps a stem with the system clock and adds a counter while the name is taken.
 */
#include "platform/Clock.h"

#include <QTimeZone>

namespace Platform {

namespace {
class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};
} // namespace

QString timeStampedName(const QString &stem, const std::function<bool(const QString &)> &taken)
{
    const QString stamped = stem + Clock::system().now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = stamped;
    // The first taken name gets "-2", the next "-3", and so on; the loop ends only when `taken`
    // returns false.
    for (int n = 2; taken(name); ++n)
        name = stamped + QLatin1Char('-') + QString::number(n);
    return name;
}

Clock &Clock::system()
{
    // A function-local static, so it is built on first use and the same object is returned on
    // every call.
    static SystemClock clock;
    return clock;
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

QDateTime ManualClock::now() const
{
    QMutexLocker lock(&m_mutex);
    return m_now;
}

void ManualClock::set(const QDateTime &time)
{
    QMutexLocker lock(&m_mutex);
    m_now = time;
}

void ManualClock::advance(qint64 milliseconds)
{
    QMutexLocker lock(&m_mutex);
    m_now = m_now.addMSecs(milliseconds);
}

} // namespace Platform
