// The older catalogue's rules (identifier, token ids, shuffle, asset URLs), its registry
// lookups per contract family, and the marketplace image lookup against a local server.
#include "support/HttpTestServer.h"
#include "platform/BuildSettings.h"
#include "support/BuildSettingOverride.h"
#include "wallet/CoreContract/MarketplaceImageLookup.h"
#include "wallet/CoreContract/Members.h"
#include "wallet/CoreContract/Projects.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace CoreContract;
using Projects::Scope;

namespace {

// Builds a bare member for the rule tests: the namespace identifier and type name are fixed, and
// the artist string fills both namespaceName and artistName.
std::shared_ptr<MemberType> member(QString contract, qint64 projectId, QString projectName, QString artist,
                                   Layout layout = Layout::plain)
{
    auto m = std::make_shared<MemberType>();
    m->namespaceIdentifier = QStringLiteral("Studio");
    // Copied before the move further down; putting the move first would leave namespaceName
    // holding a moved-from string.
    m->namespaceName = artist;
    m->typeName = QStringLiteral("Dawn");
    m->layout = layout;
    m->artistName = std::move(artist);
    m->contractAddress = std::move(contract);
    m->projectId = projectId;
    m->projectName = std::move(projectName);
    return m;
}

// Flips letter case by position from index 2 on, so the "0x" prefix is untouched; for example
// "0xabcd" becomes "0xaBcD", a spelling that differs from the lowercased address.
QString mixedCase(const QString &address)
{
    QString out = address;
    for (qsizetype i = 2; i < out.size(); ++i)
        out[i] = (i % 2) ? out[i].toUpper() : out[i].toLower();
    return out;
}

} // namespace

TEST(LegacyCatalogueRules, Identifier)
{
    // The identifier joins contract, project id, project name and artist with underscores;
    // underscores already inside a part are kept, and a negative id keeps its minus sign.
    EXPECT_EQ(member("C", 7, "Dawn", "Studio")->make().identifier(), QStringLiteral("C_7_Dawn_Studio"));
    EXPECT_EQ(member("0xAb", 0, "Field_Notes", "A_B")->make().identifier(), QStringLiteral("0xAb_0_Field_Notes_A_B"));
    EXPECT_EQ(member("C", -2, "Dawn", "Studio")->make().identifier(), QStringLiteral("C_-2_Dawn_Studio"));
}

// Token ids put the project number above a block of one million, token = project * 1'000'000 +
// scoped, so project 12 and scoped 999'999 give 12'999'999.
TEST(LegacyCatalogueRules, TokenIdFromProjectScopedId)
{
    struct Case
    {
        qint64 scoped, project, expected;
    };
    // Edge rows: a scoped id of a million or more is still added (3 and 1'234'567 give
    // 31'234'567), a negative scoped id comes back unchanged, and project 0 leaves the id as it
    // is.
    const Case cases[] = {
        {5, 3, 3'000'005},
        {5, 0, 5},
        {999'999, 12, 12'999'999},
        {1'234'567, 3, 31'234'567},
        {-5, 3, -5},
        {0, 1, 1'000'000},
        {5, 9'223'372'036'855, 5}, // would overflow: the scoped id comes back
    };
    // All four entry points must give the same answer for every row.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.scoped << " in " << c.project);
        EXPECT_EQ(tokenIdFromProjectScoped(c.scoped, c.project), c.expected);
        EXPECT_EQ(Project::tokenId(c.scoped, c.project), c.expected);
        EXPECT_EQ(member("C", c.project, "P", "A")->make().tokenId(c.scoped), c.expected);
        // This overload takes the project first and the scoped id second.
        EXPECT_EQ(Projects::tokenId(c.project, c.scoped), c.expected);
    }
}

// The inverse subtracts project * 1'000'000 only when the token lies in that project's block;
// 4'000'005 is outside project 3's block, so it comes back whole rather than as 1'000'005, and
// negatives also pass through.
TEST(LegacyCatalogueRules, ProjectScopedIdFromTokenId)
{
    struct Case
    {
        qint64 token, project, expected;
    };
    const Case cases[] = {
        {3'000'005, 3, 5},       {3'300'000, 3, 300'000}, {14'400'005, 14, 400'005}, {3'000'000, 3, 0},
        {4'000'005, 3, 4'000'005}, {0, 0, 0},             {123, 0, 123},             {-5, 3, -5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.token << " in " << c.project);
        EXPECT_EQ(projectScopedTokenIdOf(c.token, c.project), c.expected);
        EXPECT_EQ(member("C", c.project, "P", "A")->make().projectScopedTokenId(c.token), c.expected);
    }
}

// The expected orders are fixed outputs for each seed, so any change to the shuffle's steps shows
// here; empty and one-element lists come back as they are.
TEST(LegacyCatalogueRules, SeededShuffle)
{
    EXPECT_EQ(fisherYatesShuffle<int>(0, {0, 1, 2, 3}), (QList<int>{1, 2, 3, 0}));
    EXPECT_EQ(fisherYatesShuffle<int>(5, {1, 2, 3, 4, 5}), (QList<int>{5, 4, 3, 2, 1}));
    EXPECT_EQ(fisherYatesShuffle<int>(1, {10, 20, 30}), (QList<int>{10, 30, 20}));
    EXPECT_EQ(fisherYatesShuffle<int>(7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), (QList<int>{7, 5, 6, 4, 3, 2, 1, 9, 10, 8}));
    EXPECT_EQ(fisherYatesShuffle<int>(3, {42}), (QList<int>{42}));
    EXPECT_EQ(fisherYatesShuffle<int>(3, {}), (QList<int>{}));
    // Outside the limits there is no order rather than a position outside the list.
    EXPECT_FALSE(fisherYatesShuffle<int>(-1, {1, 2, 3}));
    // The result is an optional order: a negative seed and the largest qint64 both give none.
    EXPECT_FALSE(fisherYatesShuffle<int>(std::numeric_limits<qint64>::max(), {1, 2, 3}));
}

TEST(LegacyCatalogueRules, ShuffledAssetUrls)
{
    // The IPFS gateway build setting must be set, since every expected URL is built from it.
    const QString gateway = Platform::BuildSettings::shared().value(QStringLiteral("walletIpfsGatewayOrigin"));
    ASSERT_FALSE(gateway.isEmpty());
    int providers = 0;
    for (const MemberTypePtr &m : Members::all()) {
        if (!m->shuffled)
            continue;
        ++providers;
        SCOPED_TRACE(m->name().toStdString());
        const ShuffledAssetUrlProvider &s = *m->shuffled;
        EXPECT_EQ(s.baseUrl().toString(), gateway + QStringLiteral("/ipfs"));
        // Recomputes the provider's order from its own seed and ids; the dereference relies on the
        // data's seeds being inside the shuffle's limits.
        const QList<qint64> order = *fisherYatesShuffle(s.shuffleSeed(), s.assetIds());
        const std::optional<QUrl> url = m->assetUrl(250);
        ASSERT_TRUE(url);
        // Token 250 is expected at position 50 of that order, and the checks below show tokens 100
        // apart share an address, matching the hundred asset ids each provider holds; the URL is
        // gateway/ipfs/cid/asset.extension.
        EXPECT_EQ(url->toString(), gateway + QStringLiteral("/ipfs/") + s.ipfsCid() + QLatin1Char('/')
                                       + QString::number(order[50]) + QLatin1Char('.') + s.assetFileExtension());
        EXPECT_EQ(m->assetUrl(250), m->assetUrl(350));
        EXPECT_EQ(m->assetUrl(3), m->assetUrl(103));
        // The member, its provider and the built Project must all give the same URL.
        EXPECT_EQ(m->assetUrl(250), s.assetUrl(250));
        const Project project = m->make();
        EXPECT_TRUE(project.isShuffledAssetUrlProvider());
        EXPECT_EQ(project.assetUrl(250), m->assetUrl(250)); // instance and static agree
        EXPECT_FALSE(m->assetUrl(-1)) << "negative token id";
    }
    // The data file holds exactly seven shuffled providers; changing the data means changing this
    // count.
    EXPECT_EQ(providers, 7);

    // A provider outside the catalogue's limits gives no address.
    auto broken = member("C", 1, "P", "A");
    // With a negative third argument the provider is outside the limits, so even a valid token
    // gets no URL.
    broken->shuffled = std::make_unique<ShuffledAssetUrlProvider>(1, 100, -3, QStringLiteral("QmFolder"), QStringLiteral("png"));
    EXPECT_FALSE(broken->assetUrl(5));
    // A first argument above the second leaves no asset ids, and with nothing to index the URL is
    // absent too.
    broken->shuffled = std::make_unique<ShuffledAssetUrlProvider>(5, 4, 1, QStringLiteral("QmFolder"), QStringLiteral("png"));
    EXPECT_TRUE(broken->shuffled->assetIds().isEmpty());
    EXPECT_FALSE(broken->assetUrl(5));
}

TEST(LegacyCatalogueRules, MediaProxyAssetUrl)
{
    MemberTypePtr custom;
    // The data tests expect exactly one member with this flag, so the loop's last match is that
    // member.
    for (const MemberTypePtr &m : Members::all()) {
        if (m->customAssetUrlProvider)
            custom = m;
    }
    ASSERT_TRUE(custom);
    const QString origin = Platform::BuildSettings::shared().value(QStringLiteral("walletMediaProxyOrigin"));
    // The media-proxy URL is origin/contract/token.mp4, with the contract spelled as stored rather
    // than lowercased.
    EXPECT_EQ(custom->assetUrl(7)->toString(), origin + QLatin1Char('/') + custom->contractAddress + QStringLiteral("/7.mp4"));
    EXPECT_EQ(custom->make().assetUrl(7), custom->assetUrl(7));
    EXPECT_TRUE(custom->make().isCustomAssetUrlProvider());
    // Unlike the shuffled providers, this one formats a negative token as it is instead of
    // refusing it.
    EXPECT_EQ(custom->assetUrl(-4)->toString(), origin + QLatin1Char('/') + custom->contractAddress + QStringLiteral("/-4.mp4"));
    // A member with neither provider gives no URL.
    EXPECT_FALSE(Projects::civaras().first().assetUrl(7)) << "no provider";
}

TEST(LegacyCatalogueRules, NamedArtistChangesOnTheCopyOnly)
{
    MemberTypePtr named;
    for (const MemberTypePtr &m : Members::all()) {
        if (m->layout == Layout::named)
            named = m;
    }
    ASSERT_TRUE(named);
    // Only a named-layout Project accepts a new artist name, and the change stays in that Project
    // value; the original and any freshly made Project keep the namespace name.
    const Project original = named->make();
    EXPECT_EQ(original.artistName(), named->namespaceName);
    Project copy = original;
    EXPECT_TRUE(copy.setArtistName(QStringLiteral("Someone Else")));
    EXPECT_EQ(copy.artistName(), QStringLiteral("Someone Else"));
    EXPECT_EQ(original.artistName(), named->namespaceName);
    EXPECT_EQ(named->make().artistName(), named->namespaceName);

    Project plain = Projects::civaras().first();
    // A plain layout refuses the change, returning false and keeping its name.
    EXPECT_FALSE(plain.setArtistName(QStringLiteral("x")));
    EXPECT_NE(plain.artistName(), QStringLiteral("x"));
}

TEST(LegacyCatalogueRegistry, ContractMatchIgnoresLetterCase)
{
    EXPECT_TRUE(isEqualToContract(QStringLiteral("0xAbCd"), QStringLiteral("0xabcd")));
    EXPECT_FALSE(isEqualToContract(QStringLiteral("0xabcd"), QStringLiteral("0xabce")));
    // Matching ignores letter case only; a trailing space is not trimmed, so the match fails.
    EXPECT_FALSE(isEqualToContract(QStringLiteral("0xabcd "), QStringLiteral("0xabcd")));
}

TEST(LegacyCatalogueRegistry, ProjectNumberByContractKind)
{
    for (const QString &contract : Projects::multiProjectContracts()) {
        SCOPED_TRACE(contract.toStdString());
        // On a family contract the project number is the token text without its last six
        // characters: fewer than seven characters give 0, "12000034" gives 12, the last six are
        // never parsed, and a non-numeric prefix gives no value.
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("999999")), 0);
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("0")), 0);
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("")), 0);
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("1000000")), 1);
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("12000034")), 12);
        EXPECT_EQ(Projects::projectId(contract, qint64(12'000'034)), 12);
        // toUpper also turns the prefix into "0X", so it is set back to "0x", leaving only the hex
        // digits in another case.
        EXPECT_EQ(Projects::projectId(contract.toUpper().replace(QLatin1String("0X"), QLatin1String("0x")),
                                      QStringLiteral("12000034")),
                  12);
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("1a000034")), std::nullopt);
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("12a00034")), 12) << "the last six are not read";
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("x1000000")), std::nullopt);
        // A leading minus sign is read as part of the number.
        EXPECT_EQ(Projects::projectId(contract, QStringLiteral("-1000000")), -1);
    }
    // Single-project contracts answer 0 for any token text, even non-numeric, and also when
    // written in lower case.
    for (const QString &contract : Projects::singleProjectContracts()) {
        for (const QString &token : {QStringLiteral(""), QStringLiteral("abc"), QStringLiteral("12000034")})
            EXPECT_EQ(Projects::projectId(contract.toLower(), token), 0);
    }
    // The other project's contract is in neither set, so no number is derived from it.
    const QString other = Projects::other().first().contractAddress();
    EXPECT_EQ(Projects::projectId(other, QStringLiteral("5")), std::nullopt);
    EXPECT_EQ(Projects::projectId(other, QStringLiteral("12000034")), std::nullopt);
}

TEST(LegacyCatalogueRegistry, EveryListedFamilyProjectIsFoundByItsTokens)
{
    // Every listed project must be found again by project number in three spellings, while lookup
    // by token works only when its contract belongs to one of the two sets.
    for (const Project &p : Projects::all()) {
        const bool family = std::any_of(Projects::multiProjectContracts().begin(), Projects::multiProjectContracts().end(),
                                        [&](const QString &c) { return isEqualToContract(c, p.contractAddress()); });
        const bool single = std::any_of(Projects::singleProjectContracts().begin(), Projects::singleProjectContracts().end(),
                                        [&](const QString &c) { return isEqualToContract(c, p.contractAddress()); });
        SCOPED_TRACE(p.identifier().toStdString());
        // By project number: always, in any letter case.
        for (const QString &address : {p.contractAddress(), p.contractAddress().toLower(), mixedCase(p.contractAddress())}) {
            const auto found = Projects::projectForProjectId(address, p.projectId());
            ASSERT_TRUE(found);
            EXPECT_EQ(found->identifier(), p.identifier());
        }
        // By token: only on contracts of the two sets.
        for (qint64 scoped : {qint64(0), qint64(34), qint64(999'999)}) {
            // Scoped ids 0, 34 and 999'999 cover the bottom and top of a project's block of a
            // million tokens.
            const auto found = Projects::projectForToken(mixedCase(p.contractAddress()), p.tokenId(scoped));
            if (family || single) {
                ASSERT_TRUE(found) << scoped;
                EXPECT_EQ(found->identifier(), p.identifier());
            } else {
                EXPECT_FALSE(found);
            }
        }
    }
}

TEST(LegacyCatalogueRegistry, EdgeLookups)
{
    // Project 12 of a family contract, and a family project number nobody lists.
    std::optional<Project> twelve;
    for (const Project &p : Projects::all()) {
        if (p.projectId() == 12 && Projects::multiProjectContracts().contains(p.contractAddress()))
            twelve = p;
    }
    ASSERT_TRUE(twelve);
    // A token resolves through both the integer and the string overload.
    EXPECT_EQ(Projects::projectForToken(twelve->contractAddress(), qint64(12'000'034))->identifier(), twelve->identifier());
    EXPECT_EQ(Projects::projectForToken(twelve->contractAddress(), QStringLiteral("12000034"))->identifier(),
              twelve->identifier());
    // 998'000'034 reads as project 998, which no entry lists, so nothing is found.
    EXPECT_FALSE(Projects::projectForToken(twelve->contractAddress(), qint64(998'000'034)));

    // Project 0 of a family contract takes every token below a million.
    std::optional<Project> zero;
    for (const Project &p : Projects::all()) {
        if (p.projectId() == 0 && Projects::multiProjectContracts().contains(p.contractAddress()))
            zero = p;
    }
    // Token 999'999 is the highest that still reads as project 0.
    ASSERT_TRUE(zero);
    for (qint64 token : {qint64(0), qint64(1), qint64(123'456), qint64(999'999)})
        EXPECT_EQ(Projects::projectForToken(zero->contractAddress(), token)->identifier(), zero->identifier()) << token;

    // The flex staging contract gives a number, yet holds no listed project.
    EXPECT_EQ(Projects::projectId(VantorFlexContract::staging(), qint64(3'000'001)), 3);
    EXPECT_FALSE(Projects::projectForToken(VantorFlexContract::staging(), qint64(3'000'001)));

    // The other project is reachable through its list only.
    ASSERT_EQ(Projects::other().size(), 1);
    const Project other = Projects::other().first();
    // The other project sits outside Projects::all, so neither lookup sees it.
    EXPECT_FALSE(Projects::projectForProjectId(other.contractAddress(), other.projectId()));
    EXPECT_FALSE(Projects::projectForToken(other.contractAddress(), qint64(0)));

    // Unlisted members are never found.
    for (const MemberTypePtr &m : Members::all()) {
        // Members without a contract address are the unlisted ones the data tests describe, so
        // lookups with that address must fail.
        if (m->contractAddress.isEmpty()) {
            EXPECT_FALSE(Projects::projectForProjectId(m->contractAddress, m->projectId));
            EXPECT_FALSE(Projects::projectForToken(m->contractAddress, qint64(1)));
        }
    }
    EXPECT_FALSE(Projects::projectForProjectId(QStringLiteral("0x0000000000000000000000000000000000000000"), 0));
}

// Each test points the marketplace API origin at a fresh local server and expects requests for
// token 42 on the image-lookup member's lowercased contract path; TearDown drops the override so
// later tests read the normal setting.
class MarketplaceImageLookupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        QuillonTest::setBuildSetting("walletMarketplaceApiOrigin", server.url(QString()).toUtf8());
        member = Members::imageLookupMember();
        ASSERT_TRUE(member);
        path = QStringLiteral("/api/v1/asset/") + member->contractAddress.toLower() + QStringLiteral("/42");
    }
    void TearDown() override
    {
        QuillonTest::clearBuildSetting(QStringLiteral("walletMarketplaceApiOrigin"));
    }

    QUrl lookUp(qint64 token = 42)
    {
        QFuture<QUrl> future = lookup.assetUrl(token);
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
        // An unfinished or empty future yields an invalid QUrl instead of calling result(), which
        // needs a result to exist.
        return future.isFinished() && future.resultCount() ? future.result() : QUrl();
    }

    QuillonTest::HttpTestServer server;
    MarketplaceImageLookup lookup;
    MemberTypePtr member;
    QString path;
};

TEST_F(MarketplaceImageLookupTest, ImageUrlOfTheReply)
{
    // The image_url field is taken and the other fields are ignored.
    server.route(path, QuillonTest::Response::json(R"({"image_url": "https://images.example/a/42.png", "name": "x"})"));
    EXPECT_EQ(lookUp(), QUrl(QStringLiteral("https://images.example/a/42.png")));
    ASSERT_EQ(server.requestCount(path), 1);
    // The request must be a GET carrying JSON Accept and Content-Type headers and a browser-style
    // User-Agent.
    const QuillonTest::Request request = server.requests(path).first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json; charset=utf-8"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    EXPECT_TRUE(request.header("User-Agent").startsWith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));

    // The same path rerouted: a 404 reply whose body has an image_url is still used.
    server.route(path, QuillonTest::Response::json(R"({"image_url": "https://images.example/b.png"})", 404));
    EXPECT_EQ(lookUp(), QUrl(QStringLiteral("https://images.example/b.png"))) << "the status is not examined";
}

TEST_F(MarketplaceImageLookupTest, EverythingElseGivesTheFallback)
{
    const QUrl fallback = MarketplaceImageLookup::fallbackImageUrl();
    ASSERT_TRUE(fallback.isValid());
    // Each body fails in its own way: a wrong type, an empty or null value, a missing key, an
    // array at top level, no body, non-JSON, or a string that does not make a valid URL; all give
    // the fallback.
    const QByteArray bodies[] = {R"({"image_url": 42})", R"({"image_url": ""})", R"({"image_url": null})",
                                 R"({"other": "https://images.example/a.png"})", R"(["https://images.example/a.png"])",
                                 "", "<html>not json</html>", R"({"image_url": "http://exa mple/%zz"})"};
    for (const QByteArray &body : bodies) {
        server.route(path, QuillonTest::Response::json(body));
        EXPECT_EQ(lookUp(), fallback) << body.constData();
    }
    // A dropped connection and then a closed server also give the fallback rather than an empty
    // URL.
    server.route(path, QuillonTest::Response::drop());
    EXPECT_EQ(lookUp(), fallback) << "dropped connection";

    server.close();
    EXPECT_EQ(lookUp(), fallback) << "unreachable server";
}

TEST_F(MarketplaceImageLookupTest, AnswersOverTheSizeLimitGiveTheFallback)
{
    // A valid record followed by a body that never ends.
    const QByteArray record = R"({"image_url": "https://images.example/a/42.png"})";
    // The padding alone is kMaxAnswerBytes long, so record plus padding crosses the limit and the
    // valid record is discarded.
    const QByteArray padding(MarketplaceImageLookup::kMaxAnswerBytes, ' ');
    server.route(path, QuillonTest::Response::stream({{0, record}, {0, padding}}, "application/json", true));
    EXPECT_EQ(lookUp(), MarketplaceImageLookup::fallbackImageUrl());
    // The lookup must also close its connection, seen as the server's open streams for the path
    // falling to zero.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openStreamCount(path) == 0; }, 30'000));
}

TEST_F(MarketplaceImageLookupTest, RefusedOriginMakesNoRequest)
{
    // Overrides the origin set in SetUp; with this origin requestUrl is invalid, the lookup
    // returns the fallback without any request reaching the server, and TearDown still clears the
    // setting.
    QuillonTest::setBuildSetting("walletMarketplaceApiOrigin", "http://marketplace.example");
    EXPECT_FALSE(MarketplaceImageLookup::requestUrl(member->contractAddress, 42).isValid());
    EXPECT_EQ(lookUp(), MarketplaceImageLookup::fallbackImageUrl());
    EXPECT_EQ(server.requestCount(), 0);
}
