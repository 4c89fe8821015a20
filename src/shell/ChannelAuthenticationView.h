#pragma once

#include "pairing/ChannelAuthentication.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace Orvane {

class Coordinator;

// The state of the pairing form of an unpaired screen window: the typed channel name, whether
// a pairing runs, and the failure text shown under the field. Main thread only.
class ChannelAuthenticationView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString channelName READ channelName WRITE setChannelName NOTIFY channelNameChanged)
    Q_PROPERTY(bool isRegistering READ isRegistering NOTIFY isRegisteringChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    // The row's prefix label: the service's web domain followed by "/".
    Q_PROPERTY(QString domainLabel READ domainLabel CONSTANT)
    // The service's web site (the help link); empty when the setting is not a web address.
    Q_PROPERTY(QUrl helpUrl READ helpUrl CONSTANT)

public:
    using AuthenticationResult = Authentication::ChannelAuthentication::AuthenticationResult;
    using Authenticator = std::function<QFuture<AuthenticationResult>(const QString &name)>;

    ChannelAuthenticationView(Authentication::ChannelAuthentication *authentication, Coordinator *coordinator,
                              QObject *parent = nullptr);

    QString channelName() const { return m_channelName; }
    void setChannelName(const QString &name);
    bool isRegistering() const { return m_isRegistering; }
    QString errorMessage() const { return m_errorMessage; }
    QString domainLabel() const;
    QUrl helpUrl() const;

    // Shown under the field when the name is empty or only blanks.
    static inline const QString emptyNameMessage = QStringLiteral("Enter the name of a channel.");

    // Pairs the window with the current name as typed (blanks around it kept). A name that
    // is empty after trimming is refused with emptyNameMessage: it would pair a nameless
    // channel whose stream address has no channel in it.
    Q_INVOKABLE void registerChannel();
    // Replaces the pairing step (the window's ChannelAuthentication by default).
    void setAuthenticator(Authenticator authenticator) { m_authenticator = std::move(authenticator); }

    // Opens the help link in the user's browser.
    Q_INVOKABLE void openHelp() const;

Q_SIGNALS:
    void channelNameChanged();
    void isRegisteringChanged();
    void errorMessageChanged();

private:
    void setRegistering(bool registering);
    void setErrorMessage(const QString &message);

    Authentication::ChannelAuthentication *m_authentication;
    Coordinator *m_coordinator;
    Authenticator m_authenticator;
    QString m_channelName;
    bool m_isRegistering = false;
    QString m_errorMessage;
};

} // namespace Orvane
