/*
 * Tests ScreenAuthenticationCoordinator start-up and PairedScreenAuthentication against a fake
 * resolve service. At start-up the coordinator reads the "pairedScreens" list from the settings
 * and looks up each screen again by connection id. It stores the answers in the order they arrive,
 * migrates records from the older "authenticationPayloads" list, and removes that key once no
 * record is left. Service answers from its tables by connection id or phrase, with a delay per key
 * and with 500 or 404 answers where asked. Lookup failures are printed through the print sink,
 * which each test captures.
 */
#include "PairingTestSupport.h"
#include "pairing/Console.h"
#include "pairing/ScreenAuthenticationCoordinator.h"
#include "platform/UserDefaults.h"
#include "support/BuildSettingOverride.h"
#include "support/HttpTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace Authentication;
using Platform::UserDefaults;
using QuillonTest::HttpTestServer;
using QuillonTest::Request;
using QuillonTest::Response;
using PairingTest::await;

namespace {

const QString kResolvePath = QStringLiteral("/api/gallery/displays/resolve");

// Builds a screen owned by "owner" whose phrase comes from the id, so two calls with the same
// arguments compare equal.
PairedScreen screen(const QString &id, std::optional<QString> name = std::nullopt)
{
    return PairedScreen{id, "owner", std::move(name), "phrase of " + id};
}

// Serialises screens as a compact JSON array, the form stored under "pairedScreens".
QByteArray screensJson(const QList<PairedScreen> &screens)
{
    QJsonArray array;
    for (const PairedScreen &s : screens)
        array.append(s.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The fake service: a display per connection id or phrase, each answer after its own delay.
struct Service
{
    HttpTestServer server;
    // Keys mix ids and phrases; a request looks up its connectionId if it has one, otherwise its
    // phrase.
    QHash<QString, PairedScreen> screens; // by connection id or by phrase
    QHash<QString, int> delays;           // by connection id or phrase, milliseconds
    QSet<QString> failing;                // answer 500
    QHash<QString, QString> refusals;     // by connection id or phrase: answer 404 with this message

    Service()
    {
        server.route(kResolvePath, [this](const Request &request) {
            const QUrlQuery query(QUrl(request.path).query());
            const QString key = query.hasQueryItem("connectionId") ? query.queryItemValue("connectionId")
                                                                   : query.queryItemValue("phrase");
            // Checks in order: failing first, then refusals, then known screens, otherwise a 404
            // "Unknown display". The delay applies to every answer for that key, failures
            // included.
            Response response = failing.contains(key) ? Response::bytes("<html>down</html>", "text/html", 500)
                                : refusals.contains(key)
                                    ? Response::json(QJsonDocument(QJsonObject{{"message", refusals.value(key)}}).toJson(), 404)
                                : screens.contains(key)
                                    ? Response::json(QJsonDocument(QJsonObject{{"screen", screens.value(key).toJson()}}).toJson())
                                    : Response::json(R"({"message":"Unknown display"})", 404);
            response.delayMs = delays.value(key);
            return response;
        });
    }
};

class ScreenPairing : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("defaults.conf")};
    Service service;
    DisplayResolver resolver{service.server.qurl("/")};
    QStringList printed;

    void SetUp() override
    {
        QuillonTest::setBuildSetting("pairingRequestKey", "test-request-key");
        setPrintSink([this](const QString &line) { printed.append(line); });
    }
    void TearDown() override
    {
        setPrintSink({});
        QuillonTest::clearBuildSetting("pairingRequestKey");
    }

    // Builds a coordinator on the fixture's defaults with the given resolver or the fixture's, and
    // waits up to 30 seconds for start-up to end.
    std::unique_ptr<ScreenAuthenticationCoordinator> startUp(DisplayResolver *with = nullptr)
    {
        auto coordinator = std::make_unique<ScreenAuthenticationCoordinator>(defaults, with ? *with : resolver);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator->isStartingUp(); }, 30000));
        return coordinator;
    }
    // The list under "pairedScreens", as stored.
    QList<PairedScreen> stored()
    {
        QList<PairedScreen> screens;
        // An element that does not decode becomes a placeholder screen, so a bad stored entry
        // makes a comparison fail instead of vanishing.
        for (const QJsonValue &v : QJsonDocument::fromJson(defaults.data("pairedScreens").value_or("")).array())
            screens.append(PairedScreen::fromJson(v.toObject()).value_or(screen("<undecodable>")));
        return screens;
    }
};

} // namespace

TEST_F(ScreenPairing, RefreshReplacesScreensInCompletionOrder)
{
    defaults.setData("pairedScreens", screensJson({screen("a"), screen("b")}));
    service.screens = {{"a", screen("a", "Hall")}, {"b", screen("b", "Roof")}};
    // "a" is delayed 800 ms, so "b" answers first. The expected order b, a shows the list follows
    // completion, not the stored order, and each named answer replaces the stored screen.
    service.delays = {{"a", 800}};

    auto coordinator = startUp();
    const QList<PairedScreen> expected{screen("b", "Roof"), screen("a", "Hall")};
    EXPECT_EQ(coordinator->pairedScreens(), expected);
    EXPECT_EQ(stored(), expected);
    // With no legacy key present, none is created.
    EXPECT_FALSE(defaults.contains("authenticationPayloads"));
}

TEST_F(ScreenPairing, OfflineStartUpKeepsEveryScreenAndRecord)
{
    HttpTestServer closed;
    DisplayResolver offline(closed.qurl("/"));
    // Closed after the resolver took its URL, so every lookup fails in transport.
    closed.close();
    const QList<PairedScreen> screens{screen("a"), screen("b")};
    defaults.setData("pairedScreens", screensJson(screens));
    const QByteArray legacy = R"([{"name":"Old","connectionId":"x","token":"t"}])";
    defaults.setData("authenticationPayloads", legacy);

    auto coordinator = startUp(&offline);
    // Compared as a set, since the order is not fixed here.
    EXPECT_EQ(QSet<QString>({coordinator->pairedScreens().at(0).connectionId, coordinator->pairedScreens().at(1).connectionId}),
              QSet<QString>({"a", "b"}));
    EXPECT_EQ(coordinator->count(), 2);
    EXPECT_EQ(defaults.data("authenticationPayloads"), legacy);
    // Three lookups fail, for the two stored screens and the one legacy record; each prints both
    // lines, and every screen and the record are kept.
    EXPECT_EQ(printed.count("failed to migrate screen"), 3);
    EXPECT_EQ(printed.count("Failed to make registration request"), 3);
}

TEST_F(ScreenPairing, TheServicesMessageIsPrintedAsItIsAndCutPastTheBound)
{
    const QString longMessage(5000, QLatin1Char('m'));
    // The short message holds percent sequences and "%1", which must print verbatim. The
    // 5000-character message prints as its first 200 characters followed by the marker and total
    // length shown below.
    service.refusals = {{"short", "Gone %1 a%2Fb"}, {"long", longMessage}};
    defaults.setData("pairedScreens", screensJson({screen("short"), screen("long")}));

    auto coordinator = startUp();
    // Refused screens stay in the list.
    EXPECT_EQ(coordinator->count(), 2);
    EXPECT_EQ(printed.count("Gone %1 a%2Fb"), 1) << printed.join('\n').left(2000).toStdString();
    EXPECT_EQ(printed.count(longMessage.left(200) + QString::fromUtf8("\xE2\x80\xA6 (cut; 5000 characters in all)")), 1)
        << printed.join('\n').left(2000).toStdString();
    EXPECT_EQ(printed.count("failed to migrate screen"), 2);
}

TEST_F(ScreenPairing, MigrationAddsEachNewIdOnceAndKeepsWhatFailed)
{
    // The legacy list has two records for "dup", one for the already paired id, and one whose
    // lookup answers 500.
    defaults.setData("pairedScreens", screensJson({screen("paired")}));
    defaults.setData("authenticationPayloads", R"([
        {"name":"One","connectionId":"dup","token":"t1"},
        {"name":"Two","connectionId":"dup","token":"t2"},
        {"name":"Three","connectionId":"paired","token":"t3"},
        {"name":"Four","connectionId":"down","token":"t4"}])");
    service.screens = {{"dup", screen("dup", "Dup")}, {"paired", screen("paired", "Again")}};
    service.failing = {"down"};

    auto coordinator = startUp();
    QStringList ids;
    for (const PairedScreen &s : coordinator->pairedScreens())
        ids.append(s.connectionId);
    ids.sort();
    // "dup" is added once and "paired" is not listed twice. Only the failed record stays under the
    // legacy key, rewritten compactly with sorted keys.
    EXPECT_EQ(ids, QStringList({"dup", "paired"}));
    EXPECT_EQ(defaults.data("authenticationPayloads"), QByteArray(R"([{"connectionId":"down","name":"Four","token":"t4"}])"));
    EXPECT_TRUE(printed.contains("Received an unknown failure response from the registration service"));

    // Next start: the record resolves and the key goes.
    service.failing.clear();
    service.screens.insert("down", screen("down"));
    // On the next start the remaining record resolves, the count reaches 3 and the legacy key is
    // removed.
    auto next = startUp();
    EXPECT_EQ(next->count(), 3);
    EXPECT_FALSE(defaults.contains("authenticationPayloads"));
}

TEST_F(ScreenPairing, UndecodableStoredListsAreDropped)
{
    // "[1]" holds a non-object and the legacy record lacks connectionId and token. Both lists are
    // dropped without any request, and "pairedScreens" is rewritten as an empty array.
    defaults.setData("pairedScreens", "[1]");
    defaults.setData("authenticationPayloads", R"([{"name":"x"}])");
    auto coordinator = startUp();
    EXPECT_EQ(coordinator->count(), 0);
    EXPECT_EQ(defaults.data("pairedScreens"), QByteArray("[]"));
    EXPECT_FALSE(defaults.contains("authenticationPayloads"));
    EXPECT_EQ(service.server.requestCount(), 0);
}

TEST_F(ScreenPairing, NothingStoredStartsEmptyAndStoresAnEmptyList)
{
    auto coordinator = startUp();
    EXPECT_EQ(coordinator->count(), 0);
    EXPECT_EQ(defaults.data("pairedScreens"), QByteArray("[]"));
}

TEST_F(ScreenPairing, ScreenPairedDuringStartUpSurvivesIt)
{
    defaults.setData("pairedScreens", screensJson({screen("a")}));
    service.screens = {{"a", screen("a", "Hall")}, {"blue fox", screen("new", "Fresh")}};
    service.delays = {{"a", 800}};

    // Built without waiting, so pairing runs while the delayed lookup of "a" is still pending.
    ScreenAuthenticationCoordinator coordinator(defaults, resolver);
    PairedScreenAuthentication pairing(std::nullopt, &coordinator, &resolver);
    EXPECT_FALSE(pairing.isAuthenticated());
    const auto result = await(pairing.authenticate("blue fox"));
    ASSERT_TRUE(result.isSuccess());
    // The phrase lookup ends while start-up is still running.
    EXPECT_TRUE(coordinator.isStartingUp());
    EXPECT_EQ(pairing.screen(), screen("new", "Fresh"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isStartingUp(); }, 30000));
    // The refreshed "a" and the screen paired meanwhile are both kept and stored, so start-up's
    // result does not overwrite the addition.
    const QList<PairedScreen> expected{screen("a", "Hall"), screen("new", "Fresh")};
    EXPECT_EQ(coordinator.pairedScreens(), expected);
    EXPECT_EQ(stored(), expected);
}

TEST_F(ScreenPairing, RejectedPhraseChangesNothing)
{
    auto coordinator = startUp();
    // The pairing starts with a screen while the coordinator is empty, so the count shows whether
    // anything was added.
    PairedScreenAuthentication pairing(screen("kept"), coordinator.get(), &resolver);
    EXPECT_TRUE(pairing.isAuthenticated());
    const auto result = await(pairing.authenticate("wrong phrase"));
    ASSERT_TRUE(result.isFailure());
    // The 404 message from the service becomes the error description.
    EXPECT_EQ(result.error().localizedDescription(), "Unknown display");
    EXPECT_EQ(pairing.screen(), screen("kept"));
    EXPECT_EQ(coordinator->count(), 0);

    // The same display paired twice is listed twice.
    service.screens.insert("p", screen("s"));
    await(pairing.authenticate("p"));
    await(pairing.authenticate("p"));
    EXPECT_EQ(coordinator->pairedScreens(), QList<PairedScreen>({screen("s"), screen("s")}));
}
