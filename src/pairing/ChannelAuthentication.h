#pragma once

#include "pairing/AuthenticationError.h"
#include "pairing/Channel.h"
#include "pairing/Result.h"

#include <QFuture>
#include <QObject>
#include <optional>

namespace Authentication {

class ChannelAuthenticationCoordinator;

// The pairing state of one screen window: either paired to a channel (the window plays it)
// or not yet (the window shows the pairing form). Pairing is local: it appends the channel
// to the shared list and marks the window paired. State changes on the owner's thread only.
class ChannelAuthentication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)
    // The paired channel's name; empty while not authenticated.
    Q_PROPERTY(QString channelName READ channelName NOTIFY stateChanged)

public:
    enum class State { NotAuthenticated, Authenticated };
    Q_ENUM(State)

    using AuthenticationError = Authentication::AuthenticationError;
    using AuthenticationResult = Result<Channel, AuthenticationError>;

    // With a name the window starts paired to that channel (nothing is stored); without one it
    // starts unpaired. `coordinator` is the list pairing appends to (the shared one when null).
    explicit ChannelAuthentication(std::optional<QString> channelName = std::nullopt,
                                   ChannelAuthenticationCoordinator *coordinator = nullptr,
                                   QObject *parent = nullptr);

    State state() const { return m_channel ? State::Authenticated : State::NotAuthenticated; }
    bool isAuthenticated() const { return m_channel.has_value(); }
    QString channelName() const { return m_channel ? m_channel->name : QString(); }
    // The paired channel, none while not authenticated.
    const std::optional<Channel> &channel() const { return m_channel; }

    // Pairs the window to the channel `name` (taken unchanged): appends it to the shared list,
    // which stores it, and moves the state to authenticated. May be called from any thread; the
    // work runs on this object's thread and the future finishes there.
    QFuture<AuthenticationResult> authenticate(const QString &name);

    // For the pairing form: runs authenticate() and reports through the signals below.
    Q_INVOKABLE void requestAuthentication(const QString &name);

signals:
    void stateChanged();
    void authenticationSucceeded(const QString &channelName);
    // `message` is the error's localizedDescription().
    void authenticationFailed(const QString &message);

private:
    AuthenticationResult authenticateHere(const QString &name);

    std::optional<Channel> m_channel;
    ChannelAuthenticationCoordinator *m_coordinator;
};

} // namespace Authentication
