// The wallet fetch service against local servers: request URLs, the three entry points,
// which error wins, status codes, malformed bodies, unreachable hosts, cancellation.
#include "WalletTestSupport.h"
#include "support/HttpTestServer.h"
#include "wallet/CoreContract/Projects.h"
#include "wallet/CoreWallet/WalletFetchService.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using namespace CoreWallet;
using QuillonTest::Response;
using Network = WalletFetchService::Network;
using Result = WalletFetchService::Result;
using CoreContract::Project;

namespace {

const QString kAddress = QStringLiteral("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");

Project familyProject()
{
    for (const Project &p : CoreContract::Projects::all()) {
        if (p.projectId() > 0 && CoreContract::Projects::multiProjectContracts().contains(p.contractAddress()))
            return p;
    }
    throw std::logic_error("no family project");
}

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class WalletFetchServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        key = WalletTest::installTestKey();
        ASSERT_TRUE(production.isListening() && test.isListening());
        QuillonTest::setBuildSetting(QStringLiteral("walletHoldingsBase"), production.url(QString()).toUtf8());
        QuillonTest::setBuildSetting(QStringLiteral("walletHoldingsTestBase"), test.url(QString()).toUtf8());
        project = familyProject();
        scheduledList = json({QJsonObject{{"type", "mint-pass"},
                                          {"collectionContract", project.contractAddress()},
                                          {"projectId", project.projectId()},
                                          {"ticketId", 11},
                                          {"date", "2024-05-01"}},
                              QJsonObject{{"type", "no-such-kind"}}});
        ownedList = json({QJsonObject{{"projectId", project.projectId()},
                                      {"contract", project.contractAddress().toLower()},
                                      {"tokenId", project.tokenId(3)}}});
        qrCode = WalletTest::seal(kAddress.toUtf8(), key);
    }

    void TearDown() override
    {
        QuillonTest::clearBuildSetting(QStringLiteral("walletHoldingsBase"));
        QuillonTest::clearBuildSetting(QStringLiteral("walletHoldingsTestBase"));
    }

    QString scheduledPath(const QString &address = kAddress) const { return QStringLiteral("/api/scheduled/") + address; }
    QString ownedPath(const QString &address = kAddress) const { return QStringLiteral("/api/owned/") + address; }

    void serveBoth(QuillonTest::HttpTestServer &server)
    {
        server.route(scheduledPath(), Response::json(WalletTest::envelope(WalletTest::seal(scheduledList, key))));
        server.route(ownedPath(), Response::json(ownedList));
    }

    static Result await(QFuture<Result> future, int timeoutMs = 30000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs));
        if (!future.isFinished() || future.resultCount() == 0)
            throw std::runtime_error("the call did not finish with a result");
        return future.result();
    }

    QuillonTest::HttpTestServer production;
    QuillonTest::HttpTestServer test;
    WalletFetchService service;
    QByteArray key;
    Project project = familyProject();
    QByteArray scheduledList;
    QByteArray ownedList;
    QString qrCode;
};

} // namespace

TEST_F(WalletFetchServiceTest, RequestUrls)
{
    using Kind = WalletFetchService::ListKind;
    const QUrl url = WalletFetchService::holdingsUrl(Network::mainnet, Kind::scheduled, kAddress, QStringLiteral("spring fair"));
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              production.url(QStringLiteral("/api/scheduled/") + kAddress + QStringLiteral("?eventName=spring%20fair&platform=ios")));
    const QUrl goerli = WalletFetchService::holdingsUrl(Network::goerli, Kind::scheduled, kAddress, QStringLiteral("spring fair"));
    EXPECT_EQ(goerli.port(), test.port());
    EXPECT_EQ(goerli.path(), url.path());
    EXPECT_EQ(goerli.query(), url.query());

    EXPECT_EQ(WalletFetchService::holdingsUrl(Network::mainnet, Kind::owned, kAddress, QString()).query(),
              QStringLiteral("eventName=&platform=ios"));
    EXPECT_EQ(WalletFetchService::holdingsUrl(Network::mainnet, Kind::owned, kAddress, std::nullopt).toString(),
              production.url(QString()));
    EXPECT_EQ(WalletFetchService::path(Kind::unscheduled), QStringLiteral("/api/unscheduled"));

    // Outside text stays one path segment and one query value.
    const QUrl odd = WalletFetchService::holdingsUrl(Network::mainnet, Kind::owned, QStringLiteral("../x/y?z#w"),
                                                     QStringLiteral("a&platform=web"));
    EXPECT_EQ(odd.path(QUrl::FullyEncoded), QStringLiteral("/api/owned/..%2Fx%2Fy%3Fz%23w"));
    EXPECT_EQ(QUrlQuery(odd).queryItems(QUrl::FullyDecoded),
              (QList<QPair<QString, QString>>{{"eventName", "a&platform=web"}, {"platform", "ios"}}));

    // A host setting that is not an allowed origin forms no URL. (A value that is no http or
    // https address at all, as ftp://127.0.0.1, never gets here: the setting keeps its default.)
    for (const QString &base : {QString(), QStringLiteral("http://holdings.example"), QStringLiteral("https://holdings.example?a=1"),
                                QStringLiteral("https://holdings.example/prefix")}) {
        QuillonTest::setBuildSetting(QStringLiteral("walletHoldingsBase"), base.toUtf8());
        try {
            WalletFetchService::holdingsUrl(Network::mainnet, Kind::owned, kAddress, QStringLiteral("e"));
            ADD_FAILURE() << base.toStdString();
        } catch (const WalletFetchService::FetchError &e) {
            EXPECT_EQ(e.which(), WalletFetchService::FetchError::Case::failedToCreateApiUrl);
        }
    }
    EXPECT_EQ(WalletFetchService::holdingsUrl(Network::goerli, Kind::owned, kAddress, std::nullopt).port(), test.port());
}

TEST_F(WalletFetchServiceTest, FetchesBothListsOfAnEncryptedAddress)
{
    serveBoth(production);
    const Result result = await(service.fetchWallet(qrCode, QStringLiteral("spring"), Network::mainnet));
    ASSERT_TRUE(result.isSuccess()) << result.errorMessage().toStdString();
    const Wallet &wallet = result.wallet();
    EXPECT_EQ(wallet.address, kAddress);
    ASSERT_EQ(wallet.scheduled.size(), 1);
    EXPECT_EQ(wallet.scheduled[0].ticketId(), 11);
    EXPECT_EQ(wallet.scheduled[0].type(), ItemType::mintPass);
    EXPECT_EQ(wallet.scheduled[0].project().identifier(), project.identifier());
    ASSERT_EQ(wallet.owned.size(), 1);
    EXPECT_EQ(wallet.owned[0].tokenId(), project.tokenId(3));

    ASSERT_EQ(production.requestCount(scheduledPath()), 1);
    ASSERT_EQ(production.requestCount(ownedPath()), 1);
    EXPECT_EQ(test.requestCount(), 0);
    const QuillonTest::Request request = production.requests(ownedPath()).first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, ownedPath() + QStringLiteral("?eventName=spring&platform=ios"));
    EXPECT_FALSE(request.hasHeader("x-api-key"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(WalletFetchServiceTest, OwnedOnlyEntryPoints)
{
    serveBoth(test);
    Result result = await(service.fetchWalletOwnedHoldingsByQrCode(qrCode, QStringLiteral("e"), Network::goerli));
    ASSERT_TRUE(result.isSuccess()) << result.errorMessage().toStdString();
    EXPECT_EQ(result.wallet().address, kAddress);
    EXPECT_TRUE(result.wallet().scheduled.isEmpty());
    EXPECT_EQ(result.wallet().owned.size(), 1);
    EXPECT_EQ(test.requestCount(scheduledPath()), 0);

    // A plain address is used as given, whatever it holds.
    const QString text = QStringLiteral("not an address/..");
    test.setCatchAll([](const QuillonTest::Request &) { return Response::json("[]"); });
    result = await(service.fetchWalletOwnedHoldingsByAddress(text, QStringLiteral("e"), Network::goerli));
    ASSERT_TRUE(result.isSuccess()) << result.errorMessage().toStdString();
    EXPECT_EQ(result.wallet().address, text);
    EXPECT_TRUE(result.wallet().owned.isEmpty());
    const QList<QuillonTest::Request> all = test.requests();
    EXPECT_EQ(all.last().path, QStringLiteral("/api/owned/not%20an%20address%2F..?eventName=e&platform=ios"));
}

TEST_F(WalletFetchServiceTest, AddressErrorsMakeNoRequest)
{
    using FetchCase = WalletFetchService::FetchError::Case;
    Result result = await(service.fetchWallet(QString(40, QLatin1Char('A')), QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<WalletFetchService::FetchError>());
    EXPECT_EQ(result.errorAs<WalletFetchService::FetchError>()->which(), FetchCase::failedToCreateEncryptedWalletAddress);

    result = await(service.fetchWalletOwnedHoldingsByQrCode(WalletTest::seal(kAddress.toUtf8(), WalletTest::randomBytes(32)),
                                                            QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<Encryption::DecryptionError>());
    EXPECT_EQ(result.errorAs<Encryption::DecryptionError>()->which(), Encryption::DecryptionError::Case::failedToOpenSealedBox);

    result = await(service.fetchWallet(WalletTest::seal("0X" + QByteArray(40, 'a'), key), QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<EncryptedWalletAddress::DecryptionError>());
    EXPECT_EQ(production.requestCount(), 0);

    QuillonTest::setBuildSetting(QStringLiteral("walletHoldingsBase"), "http://holdings.example");
    result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<WalletFetchService::FetchError>());
    EXPECT_EQ(result.errorAs<WalletFetchService::FetchError>()->which(), FetchCase::failedToCreateApiUrl);
}

TEST_F(WalletFetchServiceTest, TheScheduledErrorWins)
{
    using DecodingCase = EncryptedHoldings::DecodingError::Case;
    const QByteArray shortEnvelope = WalletTest::envelope(QString(40, QLatin1Char('A')));

    // Scheduled fails (after a delay), owned would succeed.
    Response slowBad = Response::json(shortEnvelope);
    slowBad.delayMs = 200;
    production.route(scheduledPath(), slowBad);
    production.route(ownedPath(), Response::json(ownedList));
    Result result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<EncryptedHoldings::DecodingError>()) << result.errorMessage().toStdString();
    EXPECT_EQ(result.errorAs<EncryptedHoldings::DecodingError>()->which(), DecodingCase::invalidDataLength);

    // Both fail, the owned one first: still the scheduled error.
    production.route(ownedPath(), Response::json("<html>error</html>"));
    result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<EncryptedHoldings::DecodingError>()) << result.errorMessage().toStdString();

    // Scheduled succeeds, owned fails: the owned error, no partial wallet.
    production.route(scheduledPath(), Response::json(WalletTest::envelope(WalletTest::seal(scheduledList, key))));
    result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<Platform::DecodingError>()) << result.errorMessage().toStdString();
    EXPECT_EQ(result.errorAs<Platform::DecodingError>()->kind(), Platform::DecodingError::Kind::dataCorrupted);

    // A scheduled list that does not open.
    production.route(scheduledPath(), Response::json(WalletTest::envelope(WalletTest::seal(scheduledList, WalletTest::randomBytes(32)))));
    production.route(ownedPath(), Response::json(ownedList));
    result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<Encryption::DecryptionError>()) << result.errorMessage().toStdString();

    // A scheduled list that opens to an object instead of an array.
    production.route(scheduledPath(), Response::json(WalletTest::envelope(WalletTest::seal(R"({"a": 1})", key))));
    result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<Platform::DecodingError>()) << result.errorMessage().toStdString();
}

TEST_F(WalletFetchServiceTest, StatusCodesAreNotExamined)
{
    production.route(scheduledPath(), Response::json(WalletTest::envelope(WalletTest::seal("[]", key)), 500));
    production.route(ownedPath(), Response::json("[]", 404));
    Result result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.isSuccess()) << result.errorMessage().toStdString();
    EXPECT_TRUE(result.wallet().scheduled.isEmpty());
    EXPECT_TRUE(result.wallet().owned.isEmpty());

    production.route(ownedPath(), Response::withStatus(200, "plain text, not JSON"));
    result = await(service.fetchWalletOwnedHoldingsByAddress(kAddress, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<Platform::DecodingError>());
}

TEST_F(WalletFetchServiceTest, EveryErrorStatusWithABodyIsAnAnswer)
{
    // Qt reports some statuses as errors of other kinds (400 and 418 as protocol errors, 407
    // as a proxy error): their bodies are decoded all the same.
    for (const int status : {400, 401, 403, 404, 407, 409, 418, 429, 500, 503}) {
        production.route(scheduledPath(), Response::json(WalletTest::envelope(WalletTest::seal(scheduledList, key)), status));
        production.route(ownedPath(), Response::json(ownedList, status));
        const Result result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet));
        ASSERT_TRUE(result.isSuccess()) << status << ": " << result.errorMessage().toStdString();
        EXPECT_EQ(result.wallet().scheduled.size(), 1) << status;
        EXPECT_EQ(result.wallet().owned.size(), 1) << status;
    }
}

TEST_F(WalletFetchServiceTest, AnswersOverTheSizeLimitAreRefused)
{
    // One that announces its size, and one that streams without end: neither is read whole.
    const QByteArray piece(1024 * 1024, ' ');
    Response announced = Response::stream({}, "application/json", true);
    announced.chunkedEncoding = false;
    announced.withHeader("Content-Length", QByteArray::number(4 * 1024 * 1024 + 1));
    const Response endless = Response::stream({{0, "["}, {0, piece}, {0, piece}, {0, piece}, {0, piece}, {0, piece}},
                                              "application/json", true);
    for (const Response &response : {announced, endless}) {
        production.route(ownedPath(), response);
        const Result result =
            await(service.fetchWalletOwnedHoldingsByAddress(kAddress, QStringLiteral("e"), Network::mainnet), 30'000);
        ASSERT_TRUE(result.errorAs<Platform::DecodingError>()) << result.errorMessage().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return production.openStreamCount(ownedPath()) == 0; }, 30'000));
    }
}

TEST_F(WalletFetchServiceTest, WithoutAnEventNameTheHostAloneIsAsked)
{
    serveBoth(production);
    const Result result = await(service.fetchWallet(qrCode, std::nullopt, Network::mainnet));
    ASSERT_TRUE(result.errorAs<Platform::DecodingError>()) << "the host's own page is no holdings list";
    ASSERT_GE(production.requestCount(QStringLiteral("/")), 1);
    EXPECT_EQ(production.requests(QStringLiteral("/")).first().path, QStringLiteral("/"));
    EXPECT_EQ(production.requestCount(scheduledPath()), 0);
}

TEST_F(WalletFetchServiceTest, TransportFailures)
{
    production.route(ownedPath(), Response::drop());
    Result result = await(service.fetchWalletOwnedHoldingsByAddress(kAddress, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<WalletFetchService::TransportError>()) << result.errorMessage().toStdString();

    // No answer within the transfer time-out.
    Response slow = Response::json("[]");
    slow.delayMs = 3'000;
    production.route(ownedPath(), slow);
    service.setTransferTimeout(100);
    result = await(service.fetchWalletOwnedHoldingsByAddress(kAddress, QStringLiteral("e"), Network::mainnet));
    ASSERT_TRUE(result.errorAs<WalletFetchService::TransportError>()) << result.errorMessage().toStdString();

    test.close();
    result = await(service.fetchWallet(qrCode, QStringLiteral("e"), Network::goerli));
    ASSERT_TRUE(result.errorAs<WalletFetchService::TransportError>()) << result.errorMessage().toStdString();
    EXPECT_EQ(result.errorAs<WalletFetchService::TransportError>()->code(), QNetworkReply::ConnectionRefusedError);
}

TEST_F(WalletFetchServiceTest, CancellingAndDestroyingEndTheCall)
{
    Response slow = Response::json("[]");
    slow.delayMs = 60'000; // far beyond the waits below: only the cancellation ends the calls
    production.route(ownedPath(), slow);
    production.route(scheduledPath(), slow);

    QFuture<Result> future = service.fetchWallet(qrCode, QStringLiteral("e"), Network::mainnet);
    ASSERT_TRUE(production.waitForRequests(2));
    future.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    EXPECT_TRUE(future.isCanceled());

    auto *owner = new WalletFetchService;
    QFuture<Result> orphan = owner->fetchWalletOwnedHoldingsByAddress(kAddress, QStringLiteral("e"), Network::mainnet);
    ASSERT_TRUE(production.waitForRequests(3));
    delete owner;
    EXPECT_TRUE(QTest::qWaitFor([&] { return orphan.isFinished(); }, 30000));
    EXPECT_TRUE(orphan.isCanceled());
    QTest::qWait(50); // nothing fires into the deleted service
}
