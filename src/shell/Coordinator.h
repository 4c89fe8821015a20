#pragma once

#include "pairing/Channel.h"

#include <QList>
#include <QObject>
#include <functional>

namespace Orvane {

// Hands a paired channel from the pairing form to the screen's root view, and keeps the
// channels it has seen in pairing order (`path`, never shown).
class Coordinator : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const Authentication::Channel &)>;

    explicit Coordinator(QObject *parent = nullptr) : QObject(parent) {}

    const Callback &onAuthenticated() const { return m_onAuthenticated; }
    void setOnAuthenticated(Callback callback) { m_onAuthenticated = std::move(callback); }

    const QList<Authentication::Channel> &path() const { return m_path; }
    void appendToPath(const Authentication::Channel &channel)
    {
        m_path.append(channel);
        Q_EMIT pathChanged();
    }

    // Calls the callback with the channel when one is set, then appends it to the path.
    void authenticate(const Authentication::Channel &channel)
    {
        if (m_onAuthenticated)
            m_onAuthenticated(channel);
        appendToPath(channel);
    }

Q_SIGNALS:
    void pathChanged();

private:
    Callback m_onAuthenticated;
    QList<Authentication::Channel> m_path;
};

} // namespace Orvane
