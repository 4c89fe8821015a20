#pragma once

#include "platform/NotificationBus.h"

#include <QObject>
#include <QStringList>

// Every name posted on the default notification bus while it exists, in order, recorded
// as it is posted.
class PostRecorder
{
public:
    PostRecorder()
    {
        m_connection = QObject::connect(&Platform::NotificationBus::defaultCenter(), &Platform::NotificationBus::posted,
                                        [this](const QString &name) { m_names.append(name); });
    }
    ~PostRecorder() { QObject::disconnect(m_connection); }
    PostRecorder(const PostRecorder &) = delete;
    PostRecorder &operator=(const PostRecorder &) = delete;

    const QStringList &names() const { return m_names; }
    int count(const QString &name) const { return int(m_names.count(name)); }

private:
    QMetaObject::Connection m_connection;
    QStringList m_names;
};
