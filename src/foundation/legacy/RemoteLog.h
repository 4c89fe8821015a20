#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

namespace Core {

// Posts check-in and mint events of one wallet to the remote log service as one JSON
// request. Fire and forget: the answer is never read and no failure is reported.
class RemoteLog
{
public:
    RemoteLog() = delete;

    class LogType
    {
    public:
        enum class Kind { checkin, mint };

        static LogType checkin(qint64 projectId, qint64 ticket) { return LogType(Kind::checkin, projectId, ticket, 0); }
        static LogType mint(qint64 projectId, qint64 ticket, qint64 token) { return LogType(Kind::mint, projectId, ticket, token); }

        Kind kind() const { return m_kind; }
        qint64 projectId() const { return m_projectId; }
        qint64 ticket() const { return m_ticket; }
        // The token of a mint (0 for a check-in).
        qint64 token() const { return m_token; }

        bool operator==(const LogType &) const = default;

    private:
        LogType(Kind kind, qint64 projectId, qint64 ticket, qint64 token)
            : m_kind(kind), m_projectId(projectId), m_ticket(ticket), m_token(token) {}

        Kind m_kind;
        qint64 m_projectId;
        qint64 m_ticket;
        qint64 m_token;
    };

    // Events on goerli are test events.
    enum class Network { goerli, mainnet };

    // The service's "/api/log" below the build setting remoteLogBase (scheme, host and port),
    // made once on first use. Invalid when the setting is not an https URL (or http to this
    // machine); nothing is sent then.
    static QUrl endpoint();
    // The endpoint below one base text; invalid for anything but an https scheme, host and
    // optional port (plain http only to this machine).
    static QUrl endpointFrom(const QString &base);

    // Starts one POST with a record per event, in the list's order, and returns. May be
    // called from any thread; the request itself runs on the main thread.
    static void sendRemoteLog(const QString &walletAddress, const QList<LogType> &events, Network network);

    // "checkin-7", "mint-7-test", ...
    static QString scope(Network network, const LogType &event);
    // "12", "12-test, 345-test", ...
    static QString note(Network network, const LogType &event);

    // The compact JSON body {"logs":[...]}; each record reads the clock when it is made.
    static QByteArray body(const QString &walletAddress, const QList<LogType> &events, Network network,
                           const Platform::Clock &clock = Platform::Clock::system());
    // The request for `url` with the method's headers and its 60 s timeout.
    static QNetworkRequest request(const QUrl &url);
    // "yyyy-MM-dd'T'HH:mm:ssZ" in the local time zone, as 2026-12-13T10:00:11+0000.
    static QString dateText(const QDateTime &time);
};

} // namespace Core

// The two live logger modules carry the remote log as well.
namespace Logs {
using RemoteLog = Core::RemoteLog;
}
namespace CoreLog {
using RemoteLog = Core::RemoteLog;
}
