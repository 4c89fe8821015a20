/*
 * Sends check-in and mint events to a remote log service as fire-and-forget HTTP POSTs. endpoint()
 * derives the URL once from the remoteLogBase build setting, body() turns the events into one
 * compact JSON document from scope(), note() and dateText(), and request() adds headers and a
 * timeout. sendRemoteLog() builds both on the calling thread, then hands the post to a single
 * network manager on the application's thread, queueing it there when called from another thread.
 * When the URL is invalid or no manager exists, the call does nothing.
 */
#include "foundation/legacy/RemoteLog.h"

#include "platform/BuildSettings.h"
#include "platform/UrlText.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimeZone>
#include <QtDebug>

#include <mutex>

namespace Core {

namespace {

const char *const kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                               "Chrome/97.0.4692.71 Safari/537.36";

// Owns the one network manager of the remote log, on the main thread; dies with the application.
QPointer<QNetworkAccessManager> sender()
{
    static QPointer<QNetworkAccessManager> manager;
    static std::once_flag once;
    // The lambda runs at most once; when that first call comes before a QCoreApplication exists,
    // the pointer stays null for every later call too.
    std::call_once(once, [] {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        auto *created = new QNetworkAccessManager;
        // Moved before the parent is set, because a QObject's parent must live in the same thread;
        // the application then deletes it when it is destroyed, and the QPointer turns null.
        created->moveToThread(app->thread());
        created->setParent(app);
        manager = created;
    });
    return manager;
}

QString withTestSuffix(const QString &text, RemoteLog::Network network)
{
    // Only goerli events get the suffix; for example "12" becomes "12-test".
    return network == RemoteLog::Network::goerli ? text + QStringLiteral("-test") : text;
}

} // namespace

QUrl RemoteLog::endpointFrom(const QString &base)
{
    QUrl parsed(base, QUrl::StrictMode);
    // Refuses a base with any path (a trailing slash alone gives path "/"), a query, a fragment or
    // user info, and anything Platform::isAllowedRemoteUrl refuses; an empty QUrl signals the
    // refusal.
    if (!parsed.isValid() || !parsed.path().isEmpty() || parsed.hasQuery() || parsed.hasFragment()
        || !parsed.userInfo().isEmpty() || !Platform::isAllowedRemoteUrl(parsed))
        return QUrl();
    parsed.setPath(QStringLiteral("/api/log"));
    return parsed;
}

QUrl RemoteLog::endpoint()
{
    // Static initialization makes this once and thread-safely, so the setting is read and the
    // warning printed at most once per process.
    static const QUrl url = [] {
        const QUrl made = endpointFrom(Platform::BuildSettings::shared().value(QStringLiteral("remoteLogBase")));
        if (!made.isValid())
            qWarning("Remote log: the setting remoteLogBase is not an https address of scheme, host and port; "
                     "remote log events are not sent.");
        return made;
    }();
    return url;
}

QString RemoteLog::scope(Network network, const LogType &event)
{
    // A mint of project 7 on goerli gives "mint-7-test"; any kind other than checkin is written as
    // mint.
    const QString kind = event.kind() == LogType::Kind::checkin ? QStringLiteral("checkin-") : QStringLiteral("mint-");
    return withTestSuffix(kind + QString::number(event.projectId()), network);
}

QString RemoteLog::note(Network network, const LogType &event)
{
    const QString ticket = withTestSuffix(QString::number(event.ticket()), network);
    if (event.kind() == LogType::Kind::checkin)
        return ticket;
    // Each number is suffixed separately, so a mint on goerli carries the suffix twice.
    return ticket + QStringLiteral(", ") + withTestSuffix(QString::number(event.token()), network);
}

QString RemoteLog::dateText(const QDateTime &time)
{
    const QDateTime local = time.toTimeZone(QTimeZone::systemTimeZone());
    // Offset in seconds, e.g. 19800 for five and a half hours east: 330 minutes, printed as
    // "+0530"; -12600 gives "-0330".
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    // The C locale keeps the digits ASCII whatever the user's locale.
    return QLocale::c().toString(local, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
        + (offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray RemoteLog::body(const QString &walletAddress, const QList<LogType> &events, Network network,
                           const Platform::Clock &clock)
{
    QJsonArray logs;
    for (const LogType &event : events) {
        logs.append(QJsonObject{{QStringLiteral("wallet"), walletAddress},
                                {QStringLiteral("date"), dateText(clock.now())},
                                {QStringLiteral("scope"), scope(network, event)},
                                {QStringLiteral("note"), note(network, event)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("logs"), logs}}).toJson(QJsonDocument::Compact);
}

QNetworkRequest RemoteLog::request(const QUrl &url)
{
    QNetworkRequest request(url);
    // A transfer with no progress for 60 000 ms is aborted; the reply still finishes and is
    // deleted.
    request.setTransferTimeout(60 * 1000);
    const QByteArray json = QByteArrayLiteral("application/json; charset=utf-8");
    request.setRawHeader("Content-Type", json);
    request.setRawHeader("Accept", json);
    request.setRawHeader("User-Agent", kUserAgent);
    return request;
}

void RemoteLog::sendRemoteLog(const QString &walletAddress, const QList<LogType> &events, Network network)
{
    const QUrl url = endpoint();
    QPointer<QNetworkAccessManager> manager = sender();
    if (!url.isValid() || !manager)
        return;
    const QNetworkRequest post = request(url);
    // Built here, on the caller's thread, so the record dates are those of the call, not of the
    // later post.
    const QByteArray payload = body(walletAddress, events, network);
    // Captures copies and the guarded pointer, so a queued run after the manager is gone just
    // returns.
    auto start = [manager, post, payload] {
        if (!manager)
            return;
        QNetworkReply *reply = manager->post(post, payload);
        // The reply is never read; it deletes itself once finished, whatever the outcome.
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    };
    if (manager->thread() == QThread::currentThread())
        start();
    else
        QMetaObject::invokeMethod(manager, start, Qt::QueuedConnection);
}

} // namespace Core
