/*
 * Records a channel as paired. authenticateHere() appends the name to the coordinator's list and
 * keeps it as this object's channel. authenticate() wraps that in a future that runs on the
 * object's thread. requestAuthentication() turns the outcome into a success or failure signal. The
 * shared coordinator is used whenever none was passed in.
 */
#include "pairing/ChannelAuthentication.h"

#include "pairing/ChannelAuthenticationCoordinator.h"

#include <QPromise>
#include <QThread>
#include <memory>

namespace Authentication {

ChannelAuthentication::ChannelAuthentication(std::optional<QString> channelName,
                                             ChannelAuthenticationCoordinator *coordinator, QObject *parent)
    : QObject(parent), m_coordinator(coordinator)
{
    if (channelName)
        m_channel = Channel{*channelName};
}

ChannelAuthentication::AuthenticationResult ChannelAuthentication::authenticateHere(const QString &name)
{
    ChannelAuthenticationCoordinator &coordinator =
        m_coordinator ? *m_coordinator : ChannelAuthenticationCoordinator::shared();
    const Channel channel{name};
    // The name is appended as given, so a name already in the list is appended again; the result
    // is always success.
    coordinator.modifyPairedChannels([&](QList<Channel> &channels) { channels.append(channel); });
    m_channel = channel;
    emit stateChanged();
    return AuthenticationResult::success(channel);
}

QFuture<ChannelAuthentication::AuthenticationResult> ChannelAuthentication::authenticate(const QString &name)
{
    // The promise is shared because the lambda may be copied into a queued call that runs after
    // this function returns.
    auto promise = std::make_shared<QPromise<AuthenticationResult>>();
    QFuture<AuthenticationResult> future = promise->future();
    promise->start();
    auto run = [this, promise, name] {
        promise->addResult(authenticateHere(name));
        promise->finish();
    };
    // On the object's own thread the work runs at once, and the returned future is already
    // finished.
    if (QThread::currentThread() == thread()) {
        run();
    } else {
        // If this object is gone before the queued call runs, the promise is dropped and
        // the future reports cancellation.
        QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
    }
    return future;
}

void ChannelAuthentication::requestAuthentication(const QString &name)
{
    // result() blocks. Called from another thread, it waits until the object's thread runs the
    // queued call, so that thread's event loop must be running.
    const AuthenticationResult result = authenticate(name).result();
    if (result.isSuccess())
        emit authenticationSucceeded(result.value().name);
    else
        emit authenticationFailed(result.error().localizedDescription());
}

} // namespace Authentication
