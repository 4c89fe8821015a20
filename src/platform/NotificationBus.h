#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace Platform {

// Process-wide notification centre. post() may be called from any thread; each observer's
// handler runs on its context object's thread (the main thread for views and models),
// always queued, never inside post(). An observation ends when its context object is
// destroyed, or when the returned connection is disconnected.
class NotificationBus : public QObject
{
    Q_OBJECT
public:
    static NotificationBus &defaultCenter();

    void post(const QString &name);

    QMetaObject::Connection observe(const QString &name, QObject *context, std::function<void()> handler);

Q_SIGNALS:
    void posted(const QString &name);

private:
    NotificationBus();
};

} // namespace Platform
