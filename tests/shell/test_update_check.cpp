// Update check: version order, reading the update feed, and checks against a local feed
// server (newer, same, older, malformed, unreachable and the other failures).
#include "platform/BuildSettings.h"
#include "shell/UpdateCheck.h"
#include "support/HttpTestServer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using Orvane::AppcastItem;
using Orvane::CheckForUpdatesViewModel;
using Orvane::UpdateChecker;
using Orvane::UpdateFeedError;
using QuillonTest::HttpTestServer;
using QuillonTest::Response;

namespace {

// A feed in the common appcast form. Each release: {version, short version, link}; an
// empty short version or link leaves the element out.
struct Release
{
    QString version;
    QString shortVersion;
    QString link;
};

// Builds the feed as UTF-8 text. Each item gets the title "Version <version>", the version
// element, a fixed publication date and an enclosure at <enclosureBase>/quillon-<version>.tar.gz.
// The enclosure base only changes the enclosure address, which the checker never fetches.
QByteArray appcast(const QList<Release> &releases, const QString &enclosureBase = QStringLiteral("https://downloads.example"))
{
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel>\n<title>Quillon</title>\n"
        "<link>https://quillon.example/</link>\n");
    for (const Release &release : releases) {
        xml += QStringLiteral("<item>\n<title>Version %1</title>\n").arg(release.version);
        // An empty link leaves the page link out, so the item has no release page.
        if (!release.link.isEmpty())
            xml += QStringLiteral("<link>%1</link>\n").arg(release.link);
        xml += QStringLiteral("<sparkle:version>%1</sparkle:version>\n").arg(release.version);
        // Without a short version the reader falls back to the version for display.
        if (!release.shortVersion.isEmpty())
            xml += QStringLiteral("<sparkle:shortVersionString>%1</sparkle:shortVersionString>\n").arg(release.shortVersion);
        xml += QStringLiteral("<pubDate>Mon, 05 Feb 2024 10:00:00 +0000</pubDate>\n"
                              "<enclosure url=\"%1/quillon-%2.tar.gz\" length=\"1234\" type=\"application/octet-stream\"/>\n"
                              "</item>\n")
                   .arg(enclosureBase, release.version);
    }
    xml += QStringLiteral("</channel>\n</rss>\n");
    return xml.toUtf8();
}

// A check has finished once the state has left Idle and nothing is running. A cancelled check goes
// back to Idle, so it never satisfies this wait.
bool waitForFinish(UpdateChecker &checker, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&] { return checker.state() != UpdateChecker::Idle && !checker.isChecking(); }, timeoutMs);
}

} // namespace

// compareVersions returns -1, 0 or 1. Every case is also checked with its arguments swapped, which
// must negate the result.
TEST(UpdateCheckVersions, CompareInReleaseOrder)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    const Case cases[] = {
        {"1.0", "1.0", 0},
        {"1.0", "1.0.0", 0},       // missing trailing zeros do not count
        {"1.0.1", "1.0", 1},
        {"1.10", "1.9", 1},        // numbers by value, not as text
        {"2.0", "10.0", -1},
        {"1.02", "1.2", 0},
        {"1.0b1", "1.0", -1},      // a trailing word marks a pre-release
        {"1.0-beta.2", "1.0", -1},
        {"1.0.0b1", "1.0", -1},
        {"1.0rc1", "1.0b2", 1},    // words alphabetically
        {"1.0RC1", "1.0rc1", 0},   // without case
        {"1.0.1", "1.0a", 1},      // a number is newer than a word at the same place
        {"v1.2", "1.2", 0},        // a leading "v" is ignored
        {"123456789012345678901234567890", "99", 1}, // no overflow
        {"", "1.0", -1},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(Orvane::compareVersions(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected);
        EXPECT_EQ(Orvane::compareVersions(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), -c.expected);
    }
}

TEST(UpdateCheckFeed, ReadsReleasesAndPicksTheNewest)
{
    // Items are given out of version order. The newest is 1.10.0 because parts compare by value,
    // so 10 beats 9 and 2.
    const QByteArray xml = appcast({{"1.2.0", "1.2", "https://quillon.example/releases/1.2"},
                                    {"1.10.0", "1.10", "https://quillon.example/releases/1.10"},
                                    {"1.9.3", "", ""}});
    const QList<AppcastItem> items = Orvane::parseAppcast(xml);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).title, QStringLiteral("Version 1.2.0"));
    EXPECT_EQ(items.at(0).version, QStringLiteral("1.2.0"));
    EXPECT_EQ(items.at(0).displayVersion, QStringLiteral("1.2"));
    // The third release has an empty short version, so its display version is the full version,
    // and its empty link gives no release page.
    EXPECT_EQ(items.at(2).displayVersion, QStringLiteral("1.9.3")); // no short version: the version
    EXPECT_TRUE(items.at(2).releasePage.isEmpty());

    const auto newest = Orvane::newestItem(items);
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->version, QStringLiteral("1.10.0"));
    EXPECT_EQ(newest->releasePage, QUrl(QStringLiteral("https://quillon.example/releases/1.10")));
}

TEST(UpdateCheckFeed, ReadsEnclosureVersionsAndReleaseNotesLinks)
{
    // Another prefix for the same namespace, versions only on the enclosure, and the release
    // notes link standing in for a missing page link.
    const QByteArray xml =
        "<rss version=\"2.0\" xmlns:up=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
        "<item><title>Two</title><up:releaseNotesLink>https://quillon.example/notes/2</up:releaseNotesLink>"
        "<enclosure url=\"https://downloads.example/q.tar.gz\" up:version=\"200\" up:shortVersionString=\"2.0\"/></item>"
        "<item><title>No version at all</title><link>https://quillon.example/x</link></item>"
        "</channel></rss>";
    const QList<AppcastItem> items = Orvane::parseAppcast(xml);
    // The second item has neither a version element nor an enclosure version, so only the first
    // item is kept.
    ASSERT_EQ(items.size(), 1); // the item without a version is passed over
    EXPECT_EQ(items.at(0).version, QStringLiteral("200"));
    EXPECT_EQ(items.at(0).displayVersion, QStringLiteral("2.0"));
    // With no page link in the item, the release notes link becomes the release page.
    EXPECT_EQ(items.at(0).releasePage, QUrl(QStringLiteral("https://quillon.example/notes/2")));
}

TEST(UpdateCheckFeed, OffersOnlySafeReleasePages)
{
    const struct {
        const char *link;
        const char *expected;
    } cases[] = {
        {"https://quillon.example/r", "https://quillon.example/r"},
        {"  https://quillon.example/r  ", "https://quillon.example/r"},
        {"http://127.0.0.1:8080/r", "http://127.0.0.1:8080/r"},
        {"http://quillon.example/r", ""}, // plain http only to loopback
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"/releases/2", ""},              // relative
        {"https://", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        const QByteArray xml = appcast({{"2.0", "", QString::fromUtf8(c.link).toHtmlEscaped()}});
        const QList<AppcastItem> items = Orvane::parseAppcast(xml);
        ASSERT_EQ(items.size(), 1);
        // An empty expected string means the link is refused and the release page is an empty
        // QUrl.
        EXPECT_EQ(items.at(0).releasePage, c.expected[0] ? QUrl(QString::fromUtf8(c.expected)) : QUrl());
    }
}

TEST(UpdateCheckFeed, RefusesWhatIsNotAFeed)
{
    const struct {
        const char *text;
        const char *reason;
    } cases[] = {
        {"", "not valid XML"},
        {"this is not xml", "not valid XML"},
        {"<rss><channel><item><sparkle:version>2</sparkle:version></item></channel></rss>", "not valid XML"},
        {"<rss version=\"2.0\"><channel><item><title>x</title>", "not valid XML"}, // cut short
        {"<html><body>Not found</body></html>", "not an RSS feed"},
        {"<rss version=\"2.0\"><channel></channel></rss>", "no release"},
        {"<rss version=\"2.0\"><channel><item><title>1.0</title></item></channel></rss>", "no release"},
        {"<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]><rss><channel><item><title>&e;</title></item></channel></rss>",
         "not valid XML"}, // entity expansion is bounded
    };
    // Each text must throw UpdateFeedError whose message contains the reason. If parseAppcast
    // returns normally, the case fails. The third text uses a prefix with no namespace
    // declaration, which is why it counts as invalid XML rather than as a feed without releases.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Orvane::parseAppcast(QByteArray(c.text));
            ADD_FAILURE() << "no error";
        } catch (const UpdateFeedError &error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.reason))) << error.message().toStdString();
        }
    }
}

// The reader's text may quote the feed: the line keeps it as it is, placeholders such as "%1"
// included, and cuts it past the bound.
TEST(UpdateCheckFeed, AnInvalidFeedsLineQuotesTheReaderAsItIsAndCutPastTheBound)
{
    // Marker the reader's text is cut at. In the second case the kept part is "Encoding x" (10
    // characters) plus 190 letters, 200 characters in all, followed by this marker.
    const QString cut = QString::fromUtf8("\xE2\x80\xA6 (cut; 325 characters in all)");
    const struct
    {
        QByteArray text;
        QString message;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"x%1\"?>\n<rss/>",
         QStringLiteral("The update feed is not valid XML (x%1 is an invalid encoding name., line 1).")},
        {"<?xml version=\"1.0\" encoding=\"x" + QByteArray(300, 'e') + "\"?>\n<rss/>",
         QStringLiteral("The update feed is not valid XML (Encoding x") + QString(190, QLatin1Char('e')) + cut
             + QStringLiteral(", line 1).")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(50).toStdString());
        try {
            Orvane::parseAppcast(c.text);
            ADD_FAILURE() << "no error";
        } catch (const UpdateFeedError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

// The opener records each address it is given and reports success, so no page is really opened and
// tests can check what would have been shown.
class UpdateCheckerTest : public ::testing::Test
{
protected:
    HttpTestServer server;
    QList<QUrl> opened;

    // Each checker reads the feed at this path of the local server, with a 5 s transfer limit that
    // a loaded machine should still meet.
    std::unique_ptr<UpdateChecker> makeChecker(const QString &currentVersion, const QString &path = QStringLiteral("/appcast.xml"))
    {
        auto checker = std::make_unique<UpdateChecker>(server.qurl(path), currentVersion);
        checker->setUrlOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        checker->setTransferTimeout(5000);
        return checker;
    }
};

TEST_F(UpdateCheckerTest, ComparesTheNewestReleaseWithTheRunningVersion)
{
    // Both requests in every case get the same feed, whose newest release is 1.5.0, shown as
    // "1.5".
    server.route(QStringLiteral("/appcast.xml"),
                 Response::bytes(appcast({{"1.4.0", "1.4", "https://quillon.example/releases/1.4"},
                                          {"1.5.0", "1.5", "https://quillon.example/releases/1.5"}}),
                                 "application/rss+xml"));
    const struct {
        const char *running;
        UpdateChecker::State state;
        const char *title;
        const char *message;
    } cases[] = {
        {"1.4.2", UpdateChecker::UpdateAvailable, "A New Version of Quillon Is Available",
         "Quillon 1.5 is available; you have 1.4.2. Would you like to open its release page?"},
        {"1.5.0", UpdateChecker::UpToDate, "Quillon Is Up to Date", "Quillon 1.5.0 is the newest version available."},
        {"1.5", UpdateChecker::UpToDate, "Quillon Is Up to Date", "Quillon 1.5 is the newest version available."},
        {"2.0.0", UpdateChecker::UpToDate, "Quillon Is Up to Date", "Quillon 2.0.0 is the newest version available."},
        {"1.5.0b3", UpdateChecker::UpdateAvailable, "A New Version of Quillon Is Available",
         "Quillon 1.5 is available; you have 1.5.0b3. Would you like to open its release page?"},
    };
    // 1.4.2 is older than 1.5.0, so an update is available. "1.5" equals 1.5.0 because missing
    // trailing zeros do not count. 1.5.0b3 is a pre-release of 1.5.0, so it is older. Since the
    // newest release has a link, the message ends with the release page question.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.running);
        auto checker = makeChecker(QString::fromUtf8(c.running));
        QSignalSpy finished(checker.get(), &UpdateChecker::checkFinished);
        checker->checkForUpdates();
        ASSERT_TRUE(waitForFinish(*checker));
        EXPECT_EQ(checker->state(), c.state);
        EXPECT_EQ(checker->latestVersion(), QStringLiteral("1.5"));
        EXPECT_EQ(checker->alertTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(checker->alertMessage(), QString::fromUtf8(c.message));
        EXPECT_EQ(finished.count(), 1);
    }
    // The feed only: its enclosures are never fetched.
    EXPECT_EQ(server.requestCount(), int(std::size(cases)));
    EXPECT_EQ(server.requestCount(QStringLiteral("/appcast.xml")), int(std::size(cases)));
}

TEST_F(UpdateCheckerTest, FailuresAreReportedWithTheirReason)
{
    server.route(QStringLiteral("/malformed.xml"), Response::bytes("<rss><channel><item>", "application/rss+xml"));
    server.route(QStringLiteral("/page.html"), Response::bytes("<html><body>Hello</body></html>", "text/html"));
    server.route(QStringLiteral("/missing.xml"), Response::withStatus(404, "no such feed"));
    // Ten bytes over the limit are enough to trigger the size error, which the message reports as
    // 1 MB.
    server.route(QStringLiteral("/huge.xml"),
                 Response::bytes(QByteArray(int(UpdateChecker::maximumFeedSize) + 10, 'x'), "application/rss+xml"));
    // The reply is held back for 30 s, far past the 300 ms limit set for this path below.
    server.route(QStringLiteral("/slow.xml"), [](const QuillonTest::Request &) {
        Response response = Response::bytes(appcast({{"9.0", "", ""}}), "application/rss+xml");
        response.delayMs = 30000;
        return response;
    });
    // The redirect target is a plain http address on a host that is not loopback, which the
    // checker refuses to follow.
    server.route(QStringLiteral("/away.xml"), Response::withStatus(302, {}).withHeader("Location", "http://quillon.example/appcast.xml"));

    const struct {
        const char *path;
        const char *reason;
    } cases[] = {
        {"/malformed.xml", "The update feed is not valid XML"},
        {"/page.html", "The update feed is not an RSS feed."},
        {"/missing.xml", "The update feed answered with HTTP status 404."},
        {"/huge.xml", "The update feed is larger than 1 MB."},
        {"/slow.xml", "The update feed did not answer in time."},
        {"/away.xml", "The update feed redirected to an address that is not allowed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        auto checker = makeChecker(QStringLiteral("1.0"), QString::fromUtf8(c.path));
        // Only the slow feed gets a short limit: a loaded machine may take longer than that
        // to answer the others.
        if (QByteArrayView(c.path) == "/slow.xml")
            checker->setTransferTimeout(300);
        checker->checkForUpdates();
        ASSERT_TRUE(waitForFinish(*checker));
        EXPECT_EQ(checker->state(), UpdateChecker::Failed);
        EXPECT_EQ(checker->alertTitle(), QStringLiteral("Update Check Failed"));
        EXPECT_TRUE(checker->alertMessage().startsWith(QString::fromUtf8(c.reason))) << checker->alertMessage().toStdString();
        EXPECT_TRUE(checker->latestVersion().isEmpty());
        // While a failure is on screen no new check can start, and dismissing it re-enables the
        // command.
        EXPECT_FALSE(checker->canCheckForUpdates());
        checker->dismiss();
        EXPECT_TRUE(checker->canCheckForUpdates());
    }
}

TEST_F(UpdateCheckerTest, UnreachableFeedFails)
{
    // The server is closed before the check, so the connection is refused and the error text
    // begins with the fixed prefix followed by the network error.
    HttpTestServer gone;
    const QUrl url = gone.qurl(QStringLiteral("/appcast.xml"));
    gone.close();
    UpdateChecker checker(url, QStringLiteral("1.0"));
    checker.checkForUpdates();
    ASSERT_TRUE(waitForFinish(checker));
    EXPECT_EQ(checker.state(), UpdateChecker::Failed);
    EXPECT_TRUE(checker.errorText().startsWith(QStringLiteral("The update feed could not be reached: ")))
        << checker.errorText().toStdString();
}

TEST_F(UpdateCheckerTest, ARunningCheckOrAPendingResultDisablesTheCommand)
{
    server.route(QStringLiteral("/appcast.xml"), [](const QuillonTest::Request &) {
        Response response = Response::bytes(appcast({{"2.0", "", "https://quillon.example/2"}}), "application/rss+xml");
        response.delayMs = 200;
        return response;
    });
    auto checker = makeChecker(QStringLiteral("1.0"));
    // The spy shows the command is disabled once when the check starts and re-enabled once when
    // the result is dismissed. The finish itself emits nothing, because the value stays false
    // while the result is shown.
    QSignalSpy canCheck(checker.get(), &UpdateChecker::canCheckForUpdatesChanged);
    EXPECT_TRUE(checker->canCheckForUpdates());

    checker->checkForUpdates();
    EXPECT_TRUE(checker->isChecking());
    EXPECT_FALSE(checker->canCheckForUpdates());
    EXPECT_EQ(checker->alertTitle(), QStringLiteral("Checking for Updates…"));
    // The second call is dropped, not queued: the server sees one request in all.
    checker->checkForUpdates(); // ignored while one runs
    ASSERT_TRUE(waitForFinish(*checker));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(checker->state(), UpdateChecker::UpdateAvailable);
    EXPECT_FALSE(checker->canCheckForUpdates()); // the result is on screen

    checker->checkForUpdates(); // still ignored
    EXPECT_EQ(checker->state(), UpdateChecker::UpdateAvailable);

    // Opening the release page also dismisses the result, returning the checker to Idle.
    checker->openReleasePage();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://quillon.example/2"))});
    EXPECT_EQ(checker->state(), UpdateChecker::Idle);
    EXPECT_TRUE(checker->canCheckForUpdates());
    ASSERT_EQ(canCheck.count(), 2);
    EXPECT_FALSE(canCheck.at(0).at(0).toBool());
    EXPECT_TRUE(canCheck.at(1).at(0).toBool());
}

TEST_F(UpdateCheckerTest, CancelStopsTheCheckWithoutAResult)
{
    server.route(QStringLiteral("/appcast.xml"), [](const QuillonTest::Request &) {
        Response response = Response::bytes(appcast({{"2.0", "", ""}}), "application/rss+xml");
        response.delayMs = 500;
        return response;
    });
    auto checker = makeChecker(QStringLiteral("1.0"));
    QSignalSpy finished(checker.get(), &UpdateChecker::checkFinished);
    checker->checkForUpdates();
    ASSERT_TRUE(server.waitForRequests(1));
    // The cancel comes after the server has the request but before its 500 ms reply. Waiting 700
    // ms then shows the late reply changes neither the state nor the finished signal.
    checker->cancel();
    EXPECT_EQ(checker->state(), UpdateChecker::Idle);
    EXPECT_TRUE(checker->canCheckForUpdates());
    QTest::qWait(700);
    EXPECT_EQ(checker->state(), UpdateChecker::Idle);
    EXPECT_EQ(finished.count(), 0);

    // A later check runs normally.
    checker->checkForUpdates();
    ASSERT_TRUE(waitForFinish(*checker));
    EXPECT_EQ(checker->state(), UpdateChecker::UpdateAvailable);
    // The release had no link, so there is no page and the message has no question.
    EXPECT_FALSE(checker->hasReleasePage());
    EXPECT_EQ(checker->alertMessage(), QStringLiteral("Quillon 2.0 is available; you have 1.0."));
    checker->openReleasePage(); // no page: nothing opens, the result is dismissed
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(checker->state(), UpdateChecker::Idle);
}

// An empty address, plain http to a host that is not loopback, ftp and a relative path are all
// unusable. The command is disabled and a call leaves the checker Idle rather than Failed.
TEST_F(UpdateCheckerTest, ChecksOnlyAUsableFeedAddressWithAKnownVersion)
{
    for (const char *address : {"", "http://updates.quillon.example/appcast.xml", "ftp://127.0.0.1/appcast.xml", "appcast.xml"}) {
        SCOPED_TRACE(address);
        UpdateChecker checker(QUrl(QString::fromUtf8(address)), QStringLiteral("1.0"));
        EXPECT_FALSE(checker.canCheckForUpdates());
        checker.checkForUpdates();
        EXPECT_EQ(checker.state(), UpdateChecker::Idle);
    }

    // With a usable address but an empty running version, the check is allowed to start but fails
    // at once without sending a request.
    auto checker = makeChecker(QString());
    checker->checkForUpdates();
    EXPECT_EQ(checker->state(), UpdateChecker::Failed);
    EXPECT_EQ(checker->errorText(), QStringLiteral("The version of this copy of Quillon is unknown."));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(UpdateCheckerTest, ReadsTheFeedAddressFromTheBuildSettings)
{
    server.route(QStringLiteral("/configured.xml"), Response::bytes(appcast({{"1.0", "", ""}}), "application/rss+xml"));
    // The environment variable is read only when the build settings reload. Reloading again after
    // unsetting it restores the compiled default for later tests.
    qputenv("QUILLON_UPDATE_FEED_URL", server.url(QStringLiteral("/configured.xml")).toUtf8());
    Platform::BuildSettings::shared().reload();
    EXPECT_EQ(UpdateChecker::configuredFeedUrl(), server.qurl(QStringLiteral("/configured.xml")));
    UpdateChecker configured;
    EXPECT_EQ(configured.feedUrl(), server.qurl(QStringLiteral("/configured.xml")));
    EXPECT_TRUE(configured.canCheckForUpdates());
    qunsetenv("QUILLON_UPDATE_FEED_URL");
    Platform::BuildSettings::shared().reload();
    // The compiled default is an https address.
    EXPECT_EQ(UpdateChecker::configuredFeedUrl().scheme(), QStringLiteral("https"));
}

TEST_F(UpdateCheckerTest, ViewModelFollowsTheChecker)
{
    server.route(QStringLiteral("/appcast.xml"), Response::bytes(appcast({{"1.0", "", ""}}), "application/rss+xml"));
    auto checker = makeChecker(QStringLiteral("1.0"));
    // Without an updater the model cannot check. Once it is set, it takes the checker's current
    // value at once and follows every later change.
    CheckForUpdatesViewModel model;
    EXPECT_FALSE(model.canCheckForUpdates());
    model.setUpdater(checker.get());
    EXPECT_TRUE(model.canCheckForUpdates()); // the value at once

    model.checkForUpdates();
    EXPECT_FALSE(model.canCheckForUpdates());
    ASSERT_TRUE(waitForFinish(*checker));
    EXPECT_EQ(checker->state(), UpdateChecker::UpToDate);
    EXPECT_FALSE(model.canCheckForUpdates());
    checker->dismiss();
    EXPECT_TRUE(model.canCheckForUpdates());

    // Destroying the checker clears the model's updater and disables the command.
    checker.reset();
    EXPECT_FALSE(model.canCheckForUpdates());
    EXPECT_EQ(model.updater(), nullptr);
}
