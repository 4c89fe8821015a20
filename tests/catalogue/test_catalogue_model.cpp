// The project model: enumerations and their text forms, contract namespaces, token id and
// index conversions, project keys and preview addresses.
#include "catalogue/CatalogueData.h"
#include "catalogue/ContractFamilies.h"
#include "catalogue/Project.h"
#include "catalogue/Projects.h"
#include "platform/BuildSettings.h"
#include "support/FakeProject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <gtest/gtest.h>

using namespace Contracts;
using Projects::ContractFamily;
using Projects::Network;
using Projects::Scope;
using QuillonTest::FakeProject;

// Network names must match the stored text exactly: case is not folded, surrounding spaces are not
// trimmed, and a partial name such as "ethereum" is rejected. Each known network must also survive
// the trip through rawValue and back.
TEST(Enumerations, NetworkTextFormsAreExact)
{
    struct Case
    {
        QString text;
        std::optional<Network> network;
    };
    const Case cases[] = {
        {"ethereum-mainnet", Network::ethereumMainnet},
        {"ethereum-sepolia", Network::ethereumSepolia},
        {"base-mainnet", Network::baseMainnet},
        {"tezos", Network::tezos},
        {"Ethereum-mainnet", std::nullopt},
        {"TEZOS", std::nullopt},
        {"ethereum-mainnet ", std::nullopt},
        {" tezos", std::nullopt},
        {"", std::nullopt},
        {"ethereum", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Projects::networkFromRawValue(c.text), c.network) << c.text.toStdString();

    for (Network network : {Network::ethereumMainnet, Network::ethereumSepolia, Network::baseMainnet, Network::tezos})
        EXPECT_EQ(Projects::networkFromRawValue(Projects::rawValue(network)), network);

    // encode gives a plain JSON string, so one network in an array serialises compactly to
    // ["base-mainnet"].
    QJsonArray array;
    array.append(Projects::encode(Network::baseMainnet));
    EXPECT_EQ(QJsonDocument(array).toJson(QJsonDocument::Compact), QByteArray(R"(["base-mainnet"])"));
}

TEST(Enumerations, ScopesTitlesAndDisplayOrder)
{
    const QList<Scope> scopes = Projects::allScopes();
    // There are fourteen scopes, and the first and last are fixed, but civara's raw value is 12
    // rather than the last slot.
    ASSERT_EQ(scopes.size(), 14);
    EXPECT_EQ(int(Scope::civara), 12);
    EXPECT_EQ(scopes.last(), Scope::other);
    EXPECT_EQ(scopes.first(), Scope::artistInResidence);

    EXPECT_EQ(Projects::title(Scope::artistInResidence), "Artist In Residence");
    EXPECT_EQ(Projects::title(Scope::collaboration), "Sablewick Collaborations");
    EXPECT_EQ(Projects::title(Scope::civara), "Civaras");
    EXPECT_EQ(Projects::title(Scope::other), "Other Collections");
    // Positions 2 through 11 are checked generically: each needs a non-empty title and must
    // round-trip through caseName and scopeFromCaseName.
    for (int position = 2; position <= 11; ++position) {
        EXPECT_FALSE(Projects::title(Scope(position)).isEmpty()) << position;
        EXPECT_EQ(Projects::scopeFromCaseName(Projects::caseName(Scope(position))), Scope(position));
    }

    // The display order lists thirteen raw values, and 13 is not among them. Every value from 0 to
    // 12 appears once, rearranged.
    const QList<int> expected = {11, 9, 10, 12, 0, 1, 8, 5, 6, 7, 4, 3, 2};
    QList<int> order;
    for (Scope scope : Projects::scopeDisplayOrder())
        order.append(int(scope));
    EXPECT_EQ(order, expected);
}

TEST(ContractNamespaces, SharedAndDistinctAddresses)
{
    // The plain and V3 flex families share one mainnet address but differ on Sepolia, while Civara
    // and Vantor share their Sepolia address.
    EXPECT_EQ(VantorFlexContract::address(Network::ethereumMainnet), VantorFlexContractV3::address(Network::ethereumMainnet));
    EXPECT_NE(VantorFlexContract::address(Network::ethereumSepolia), VantorFlexContractV3::address(Network::ethereumSepolia));
    EXPECT_EQ(CivaraContract::address(Network::ethereumSepolia), VantorContract::address(Network::ethereumSepolia));
    EXPECT_EQ(VantorContract::address(Network::ethereumMainnet), VantorContract::mainnetAddress());
    EXPECT_EQ(VantorContractV3::address(Network::ethereumSepolia), VantorContractV3::sepoliaAddress());
    // 42 characters is the length of a 0x-prefixed Ethereum address.
    EXPECT_EQ(ArtBlocksContract::mainnetAddress().size(), 42);

    using AddressOf = std::optional<QString> (*)(Network);
    // Every namespace is tried through the same function pointer type. Each must answer only for
    // the two Ethereum networks and give nothing for Base or Tezos.
    const AddressOf namespaces[] = {CivaraContract::address, VantorContract::address, VantorContractV3::address,
                                    VantorFlexContract::address, VantorFlexContractV3::address};
    for (AddressOf address : namespaces) {
        EXPECT_FALSE(address(Network::baseMainnet));
        EXPECT_FALSE(address(Network::tezos));
        ASSERT_TRUE(address(Network::ethereumMainnet));
        EXPECT_EQ(address(Network::ethereumMainnet)->size(), 42);
        ASSERT_TRUE(address(Network::ethereumSepolia));
        EXPECT_EQ(address(Network::ethereumSepolia)->size(), 42);
    }
}

// The token id is the project id's digits followed by the index padded to at least six digits. So
// (5, 14) gives "14" + "000005" = 14000005, and (1000000, 3) gives "3" + "1000000" = 31000000
// rather than 4000000. With project 0, "0000005" reads back as 5. A negative index is returned
// unchanged.
TEST(TokenIds, TokenIdFromIndexWorkedValues)
{
    struct Case
    {
        qint64 index, projectId, tokenId;
    };
    const Case cases[] = {
        {5, 0, 5},
        {5, 14, 14'000'005},
        {0, 14, 14'000'000},
        {999'999, 3, 3'999'999},
        {1'000'000, 3, 31'000'000},
        {1'234'567, 3, 31'234'567},
        {-5, 14, -5},
        {-5, 0, -5},
        // Joined digits beyond the 64-bit range fall back to the index.
        {999'999'999'999, 99'999'999, 999'999'999'999},
        {5, 9'223'372'036'855, 5},
        {5, 9'223'372'036'854, 9'223'372'036'854'000'005},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tokenIdFromIndex(c.index, c.projectId), c.tokenId) << c.index << " " << c.projectId;
}

// The Egyptian Arabic locale has its own native digits. Ids, indices and keys must still use ASCII
// digits, so number text cannot come from the default locale.
TEST(TokenIds, DigitsIgnoreTheUserLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    FakeProject project;
    project.id = 14;
    EXPECT_EQ(tokenIdFromIndex(5, 14), 14'000'005);
    EXPECT_EQ(project.tokenIndex(14'000'005), 5);
    EXPECT_EQ(project.projectKey(), project.contract + "_14_Quiet Fields_Ada Barrow");
    // The old default is restored at the end. Only EXPECT checks come before it, so this line runs
    // even when one of them fails, and later tests are not left in the foreign locale.
    QLocale::setDefault(previous);
}

// tokenIndex strips a leading copy of the project id's digits. For project 14, 14400005 gives
// 400005, and for project 3, 31000000 gives 1000000. A token id that does not start with those
// digits, such as 5 under project 3, is returned whole, as is a negative id.
TEST(TokenIds, TokenIndexAndTokenIds)
{
    struct Case
    {
        qint64 projectId, tokenId, index;
    };
    const Case cases[] = {
        {14, 14'400'005, 400'005},
        {14, 14'000'000, 0},
        {14, 14'000'005, 5},
        {1, 1'100'000, 100'000},
        {3, 5, 5},
        {0, 0, 0},
        {0, 7, 7},
        {0, 1'000'123, 1'000'123},
        {3, 31'000'000, 1'000'000},
        {14, -5, -5},
    };
    for (const Case &c : cases) {
        FakeProject project;
        project.id = c.projectId;
        EXPECT_EQ(project.tokenIndex(c.tokenId), c.index) << c.projectId << " " << c.tokenId;
    }

    FakeProject seven;
    seven.id = 7;
    EXPECT_TRUE(seven.tokenIds({}).isEmpty());
    EXPECT_EQ(seven.tokenIds({2, 0, 1}), (QList<qint64>{7'000'002, 7'000'000, 7'000'001}));
    EXPECT_EQ(seven.tokenIdFromIndex(3), 7'000'003);
    // For indices below a million, the two conversions are exact inverses.
    for (qint64 index : {0, 1, 42, 999'999})
        EXPECT_EQ(seven.tokenIndex(seven.tokenIdFromIndex(index)), index);
}

// The key joins contract, id, name and artist with underscores. Letter case, spaces, accents,
// negative ids and underscores inside the parts all pass through unchanged.
TEST(ProjectKey, JoinsFourPartsUnchanged)
{
    FakeProject project;
    project.contract = "0xAbC";
    project.id = 0;
    project.name = "Field_Notes";
    project.artist = " Zoë ";
    EXPECT_EQ(project.projectKey(), "0xAbC_0_Field_Notes_ Zoë ");
    project.id = -3;
    EXPECT_EQ(project.projectKey(), "0xAbC_-3_Field_Notes_ Zoë ");

    // Two projects share a key only when the four parts join to the same text.
    FakeProject a, b;
    a.name = "A_B";
    a.artist = "C";
    b.name = "A";
    b.artist = "B_C";
    EXPECT_EQ(a.projectKey(), b.projectKey());
}

class PreviewUrl : public ::testing::Test
{
protected:
    // The expected addresses are built from the same shared build settings the code reads, so
    // these tests follow whatever the settings currently hold.
    static QString setting(const char *key) { return Platform::BuildSettings::shared().value(QLatin1String(key)); }
};

TEST_F(PreviewUrl, ByContractFamily)
{
    FakeProject project;
    project.contract = "0x00000000000000000000000000000000000000aA";

    project.family = ContractFamily::artBlocksEcosystem;
    project.id = 0;
    ASSERT_TRUE(project.previewUrl());
    // For the Art Blocks ecosystem, the address is the proxy base, the contract, and the token id
    // of index 0 as a PNG. Project 14 therefore asks for 14000000.png.
    EXPECT_EQ(project.previewUrl()->toString(), setting("catalogueMediaProxyBase") + project.contract + "/0.png");
    project.id = 14;
    EXPECT_EQ(project.previewUrl()->toString(), setting("catalogueMediaProxyBase") + project.contract + "/14000000.png");
    project.net = Network::tezos; // the network never changes the result
    EXPECT_EQ(project.previewUrl()->toString(), setting("catalogueMediaProxyBase") + project.contract + "/14000000.png");

    project.family = ContractFamily::foundation;
    // A Foundation address does not depend on the token id: it always ends in /1/nft.jpg.
    EXPECT_EQ(project.previewUrl()->toString(), setting("catalogueAssetStoreBase") + project.contract + "/1/nft.jpg");

    project.family = ContractFamily::custom;
    // With the custom family, the contract address is looked up in the preview table, and
    // FakeProject's default contract finds no entry there.
    EXPECT_FALSE(project.previewUrl());

    // Text that does not form a URL gives none.
    project.family = ContractFamily::foundation;
    project.contract = "0x1 2";
    EXPECT_FALSE(project.previewUrl());
}

TEST_F(PreviewUrl, CustomTableMatchesWithoutRegardToCase)
{
    // Every table entry is tried in three spellings: as stored, upper-cased with the "0x" prefix
    // restored, and lower-cased. Each spelling is tried on three networks, and all must give the
    // same answer.
    const QList<CatalogueData::PreviewEntry> table = CatalogueData::shared().previewTable;
    ASSERT_EQ(table.size(), 9);
    int folders = 0, images = 0, none = 0;
    for (const CatalogueData::PreviewEntry &entry : table) {
        for (const QString &contract : {entry.contractAddress, entry.contractAddress.toUpper().replace("0X", "0x"),
                                        entry.contractAddress.toLower()}) {
            FakeProject project;
            project.family = ContractFamily::custom;
            project.contract = contract;
            for (Network network : {Network::ethereumMainnet, Network::baseMainnet, Network::tezos}) {
                project.net = network;
                const std::optional<QUrl> url = project.previewUrl();
                // A folder CID is checked before an image URL. It yields the first IPFS gateway,
                // the CID and the file name, while an entry with neither field yields no preview.
                if (!entry.folderCid.isEmpty()) {
                    ASSERT_TRUE(url);
                    EXPECT_EQ(url->toString(), setting("catalogueIpfsGatewayFirst") + "/ipfs/" + entry.folderCid + "/"
                                                   + entry.fileName);
                } else if (!entry.imageUrl.isEmpty()) {
                    ASSERT_TRUE(url);
                    EXPECT_EQ(url->toString(), entry.imageUrl);
                } else {
                    EXPECT_FALSE(url);
                }
            }
        }
        folders += !entry.folderCid.isEmpty();
        images += !entry.imageUrl.isEmpty();
        none += entry.folderCid.isEmpty() && entry.imageUrl.isEmpty();
    }
    // These counts add up to the nine entries, so no entry carries both a folder CID and an image
    // URL.
    EXPECT_EQ(folders, 6);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(none, 2);
}

TEST_F(PreviewUrl, FollowsTheBuildSettings)
{
    // The environment overrides the stored settings only after reload().
    qputenv("QUILLON_CATALOGUE_MEDIA_PROXY_BASE", "https://proxy.test.example/media");
    qputenv("QUILLON_CATALOGUE_ASSET_STORE_BASE", "");
    Platform::BuildSettings::shared().reload();
    FakeProject project;
    project.id = 2;
    // The overriding base has no trailing slash, yet one still separates it from the contract.
    // Project 2's index 0 becomes 2000000.png.
    EXPECT_EQ(project.previewUrl()->toString(), "https://proxy.test.example/media/" + project.contract + "/2000000.png");
    // An empty base forms no absolute address: no preview rather than a relative one.
    project.family = ContractFamily::foundation;
    EXPECT_FALSE(project.previewUrl());
    // The overrides are unset and reloaded so that later tests see the default settings again.
    qunsetenv("QUILLON_CATALOGUE_MEDIA_PROXY_BASE");
    qunsetenv("QUILLON_CATALOGUE_ASSET_STORE_BASE");
    Platform::BuildSettings::shared().reload();
}
