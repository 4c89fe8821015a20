// The remote event log: record texts, the JSON body, and the POST that reaches the service.
#include "foundation/legacy/RemoteLog.h"
#include "platform/BuildSettings.h"
#include "support/HttpTestServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using Core::RemoteLog;
using Network = RemoteLog::Network;
using LogType = RemoteLog::LogType;

// On goerli, "-test" is added to the scope and to each number in the note. A mint note joins its
// two numbers with ", ". Negative numbers keep their sign, which gives "mint--1".
TEST(LegacyRemoteLog, ScopesAndNotes)
{
    // event is the log entry; scope and note are the exact texts expected for it on that network.
    struct Case { Network network; LogType event; const char *scope; const char *note; };
    const Case cases[] = {
        {Network::mainnet, LogType::checkin(7, 12), "checkin-7", "12"},
        {Network::goerli, LogType::checkin(7, 12), "checkin-7-test", "12-test"},
        {Network::mainnet, LogType::mint(7, 12, 345), "mint-7", "12, 345"},
        {Network::goerli, LogType::mint(7, 12, 345), "mint-7-test", "12-test, 345-test"},
        {Network::mainnet, LogType::mint(-1, -2, -3), "mint--1", "-2, -3"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RemoteLog::scope(c.network, c.event), QString::fromLatin1(c.scope));
        EXPECT_EQ(RemoteLog::note(c.network, c.event), QString::fromLatin1(c.note));
    }
}

// Only a bare scheme, host and port is accepted, and "/api/log" is appended. Anything else gives
// an invalid QUrl: no scheme, plain http to a non-loopback host, another scheme, a path, user info
// or a query. Plain http is accepted for 127.0.0.1.
TEST(LegacyRemoteLog, EndpointIsSchemeHostAndPortOfTheSetting)
{
    EXPECT_EQ(RemoteLog::endpointFrom(QStringLiteral("https://log.example:1111")), QUrl(QStringLiteral("https://log.example:1111/api/log")));
    EXPECT_EQ(RemoteLog::endpointFrom(QStringLiteral("http://127.0.0.1:1111")), QUrl(QStringLiteral("http://127.0.0.1:1111/api/log")));
    for (const char *refused : {"", "log.example:1111", "http://log.example:1111", "ftp://log.example:1111",
                                "https://log.example:1111/other", "https://user:pw@log.example:1111", "https://log.example:1111?x=1"})
        EXPECT_FALSE(RemoteLog::endpointFrom(QString::fromLatin1(refused)).isValid()) << refused;
}

TEST(LegacyRemoteLog, BodyHasOneRecordPerEventInOrder)
{
    // A manual clock pins the time, so every record's date can be compared with dateText of the
    // same instant.
    Platform::ManualClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 0, 11), Qt::UTC));
    const QByteArray body = RemoteLog::body(QStringLiteral("0xWallet"), {LogType::checkin(1, 2), LogType::mint(3, 4, 5)},
                                            Network::mainnet, clock);
    const QJsonArray logs = QJsonDocument::fromJson(body).object().value(QStringLiteral("logs")).toArray();
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs.at(0).toObject().value(QStringLiteral("scope")).toString(), QStringLiteral("checkin-1"));
    EXPECT_EQ(logs.at(1).toObject().value(QStringLiteral("note")).toString(), QStringLiteral("4, 5"));
    for (const QJsonValue &record : logs) {
        // Each record has exactly four keys: wallet, scope, note and date.
        EXPECT_EQ(record.toObject().size(), 4);
        EXPECT_EQ(record.toObject().value(QStringLiteral("wallet")).toString(), QStringLiteral("0xWallet"));
        EXPECT_EQ(record.toObject().value(QStringLiteral("date")).toString(),
                  RemoteLog::dateText(clock.now()));
    }
    // dateText uses the local time zone with a numeric offset. The day may therefore be 13 or 14
    // and the hour is left free, but the seconds stay at 11. The offset has no colon.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2026-12-1[34]T\\d{2}:\\d{2}:11[+-]\\d{4}$"))
                    .match(RemoteLog::dateText(clock.now())).hasMatch());
    // An empty event list still produces a body with an empty "logs" array. This call uses the
    // overload without a clock.
    EXPECT_EQ(RemoteLog::body(QStringLiteral("w"), {}, Network::goerli), QByteArray(R"({"logs":[]})"));
}

TEST(LegacyRemoteLog, PostsTheBodyToTheConfiguredService)
{
    QuillonTest::HttpTestServer server;
    server.route(QStringLiteral("/api/log"), QuillonTest::Response::json("{}"));
    // The base address comes from the environment through BuildSettings, so the settings must be
    // reloaded after setting it before endpoint() reflects the test server.
    qputenv("QUILLON_REMOTE_LOG_BASE", server.url(QString()).toUtf8());
    Platform::BuildSettings::shared().reload();
    ASSERT_EQ(RemoteLog::endpoint(), server.qurl(QStringLiteral("/api/log")));

    // From a worker thread: the request still goes out from the main thread.
    QThread *worker = QThread::create([] {
        // Called from a thread without an event loop; the send must still reach the server, which
        // the wait below checks.
        RemoteLog::sendRemoteLog(QStringLiteral("0xabc"), {LogType::mint(7, 12, 345)}, Network::goerli);
    });
    worker->start();
    worker->wait();
    delete worker;
    // Waits up to 5000 ms for one request on the log path; failing here stops the test before
    // reading an empty request list.
    ASSERT_TRUE(server.waitForRequests(1, 5000, QStringLiteral("/api/log")));

    const QuillonTest::Request request = server.requests(QStringLiteral("/api/log")).first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    // The same JSON media type with UTF-8 charset is sent both as the body type and as the
    // accepted reply type.
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json; charset=utf-8"));
    EXPECT_TRUE(request.header("User-Agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
    // Takes the first record of the body's "logs" array; goerli must have added "-test" to the
    // scope and to each number in the note.
    const QJsonObject record = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("logs")).toArray().at(0).toObject();
    EXPECT_EQ(record.value(QStringLiteral("wallet")).toString(), QStringLiteral("0xabc"));
    EXPECT_EQ(record.value(QStringLiteral("scope")).toString(), QStringLiteral("mint-7-test"));
    EXPECT_EQ(record.value(QStringLiteral("note")).toString(), QStringLiteral("12-test, 345-test"));

    // The reply ends (and is let go) before the test does: one still under way when the
    // application goes leaves Qt's transfer objects behind, which the leak check reports.
    EXPECT_TRUE(QTest::qWaitFor([] { return qApp->findChildren<QNetworkReply *>().isEmpty(); }, 30'000));
}
