/*
 * Posting emits one signal with the name; each observe() adds a queued connection to it, so the
 * handler runs later from the event loop of the context object's thread.
 */
#include "platform/NotificationBus.h"

#include <QCoreApplication>

namespace Platform {

NotificationBus &NotificationBus::defaultCenter()
{
    static NotificationBus *instance = [] {
        auto *bus = new NotificationBus;
        // Lives for the whole process; it belongs to the main thread when one exists.
        if (QCoreApplication::instance())
            bus->moveToThread(QCoreApplication::instance()->thread());
        return bus;
    }();
    return *instance;
}

NotificationBus::NotificationBus() = default;

void NotificationBus::post(const QString &name)
{
    Q_EMIT posted(name);
}

QMetaObject::Connection NotificationBus::observe(const QString &name, QObject *context,
                                                 std::function<void()> handler)
{
    return connect(
        this, &NotificationBus::posted, context,
        [name, handler = std::move(handler)](const QString &postedName) {
            // Every observation sees every post; only an exact, case-sensitive name match runs the
            // handler.
            if (postedName == name)
                handler();
        },
        Qt::QueuedConnection);
}

} // namespace Platform
