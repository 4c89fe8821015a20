/*
 * Backs the channel pairing screen, holding the channel name, the busy flag and the error message
 * as notifying properties. Pairing starts through an injected authenticator when one is set,
 * otherwise through the ChannelAuthentication object. On success the result value goes to the
 * Coordinator; on failure the error text is shown. Each setter emits its signal only when the
 * value changes.
 */
#include "shell/ChannelAuthenticationView.h"

#include "pairing/ChannelAuthentication.h"
#include "platform/BuildSettings.h"
#include "platform/UrlText.h"
#include "shell/Coordinator.h"

#include <QDesktopServices>
#include <QPointer>

namespace Orvane {

using Authentication::ChannelAuthentication;

ChannelAuthenticationView::ChannelAuthenticationView(ChannelAuthentication *authentication, Coordinator *coordinator,
                                                     QObject *parent)
    : QObject(parent)
    , m_authentication(authentication)
    , m_coordinator(coordinator)
{
}

void ChannelAuthenticationView::setChannelName(const QString &name)
{
    if (name == m_channelName)
        return;
    m_channelName = name;
    Q_EMIT channelNameChanged();
}

QString ChannelAuthenticationView::domainLabel() const
{
    return Platform::BuildSettings::shared().value(QStringLiteral("orvaneWebDomain")) + QLatin1Char('/');
}

QUrl ChannelAuthenticationView::helpUrl() const
{
    const QUrl url = Platform::BuildSettings::shared().url(QStringLiteral("orvaneHelpUrl"));
    // The configured help link is returned only when isAllowedRemoteUrl accepts it; otherwise the
    // result is an empty URL, which openHelp ignores.
    return Platform::isAllowedRemoteUrl(url) ? url : QUrl();
}

void ChannelAuthenticationView::openHelp() const
{
    const QUrl url = helpUrl();
    if (url.isValid() && !url.isEmpty())
        QDesktopServices::openUrl(url);
}

void ChannelAuthenticationView::registerChannel()
{
    // A name made only of whitespace counts as empty, and no pairing starts.
    if (m_channelName.trimmed().isEmpty()) {
        setErrorMessage(emptyNameMessage);
        return;
    }
    setErrorMessage(QString());
    setRegistering(true);
    // A guarded pointer, so a coordinator destroyed while pairing is pending is skipped rather
    // than used.
    QPointer<Coordinator> coordinator = m_coordinator;
    QFuture<AuthenticationResult> pairing =
        m_authenticator ? m_authenticator(m_channelName) : m_authentication->authenticate(m_channelName);
    // With this as the context object, the continuation is dropped if the view is destroyed before
    // the pairing finishes.
    pairing.then(this, [this, coordinator](const AuthenticationResult &result) {
        if (result.isSuccess()) {
            if (coordinator)
                coordinator->authenticate(result.value());
        } else {
            setErrorMessage(QStringLiteral("Pairing failed: ") + result.error().localizedDescription());
        }
        // The busy flag is cleared after both outcomes.
        setRegistering(false);
    });
}

void ChannelAuthenticationView::setRegistering(bool registering)
{
    if (registering == m_isRegistering)
        return;
    m_isRegistering = registering;
    Q_EMIT isRegisteringChanged();
}

void ChannelAuthenticationView::setErrorMessage(const QString &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

} // namespace Orvane
