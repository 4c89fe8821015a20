#pragma once

#include "pairing/AuthenticationError.h"
#include "pairing/PairedScreen.h"
#include "pairing/Result.h"

#include <QFuture>
#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

namespace Platform {
struct BoundedBody;
}

namespace Authentication {

// Asks the service's display-resolve endpoint for a paired display, by pass phrase or by
// connection id, with the built-in request key. One network manager per resolver; use it on
// its own thread (the main thread). Failures come back as result values, never as exceptions.
class DisplayResolver : public QObject
{
    Q_OBJECT
public:
    using ResolveResult = Result<PairedScreen, AuthenticationError>;

    static inline const QString kResolvePath = QStringLiteral("/api/gallery/displays/resolve");

    // The process-wide resolver over the build setting "displayResolveBase".
    static DisplayResolver &shared();

    // A resolver for the service at `serviceBase` (https, or http to a loopback host).
    explicit DisplayResolver(const QUrl &serviceBase, QObject *parent = nullptr);

    // The endpoint's address; invalid when the service base is missing or not allowed.
    const QUrl &displayResolveUrl() const { return m_resolveUrl; }

    QFuture<ResolveResult> resolvePhrase(const QString &phrase);
    QFuture<ResolveResult> resolveConnectionId(const QString &connectionId);

    // Answers larger than this are refused as malformed.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    // Classifies a finished reply: by HTTP status (200 to 300 inclusive is success), reading
    // the body of failures for the service's message.
    static ResolveResult classify(const Platform::BoundedBody &read);

private:
    QFuture<ResolveResult> resolve(const QString &queryName, const QString &value);

    QNetworkAccessManager *m_network;
    QUrl m_resolveUrl;
};

} // namespace Authentication
