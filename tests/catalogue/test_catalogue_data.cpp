// The compiled-in catalogue data: every count and constraint of the catalogue's make-up,
// and the reader's answer to broken data files.
#include "catalogue/CatalogueData.h"
#include "catalogue/CatalogueProject.h"
#include "catalogue/ContractFamilies.h"
#include "catalogue/ItemViewProjects.h"
#include "catalogue/Projects.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

using namespace Contracts;
using Projects::ContractFamily;
using Projects::Network;
using Projects::Scope;

namespace {

// Keccak-256 (the original padding, not SHA3-256), for the EIP-55 address checksum.
QByteArray keccak256(const QByteArray &input)
{
    // Keccak-f[1600] round constants, one per round for all 24 rounds; the permute lambda XORs
    // each into lane 0 as the last step of its round.
    static const quint64 roundConstants[24] = {
        0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
        0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
        0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
        0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
        0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
        0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};
    // Rotation offsets per lane, indexed as x + 5 * y to match how the state array is laid out;
    // the first entry is 0, so lane (0,0) is never rotated.
    static const int rotations[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};
    // The n == 0 branch is needed because shifting a 64-bit value right by 64 is undefined
    // behaviour in C++.
    auto rotl = [](quint64 x, int n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); };
    // The 25-lane state starts all zero, and both the absorb loop and permute read and write it
    // through the lambda's by-reference capture.
    quint64 state[25] = {};
    // One call runs all 24 rounds in place on state; absorbing each 136-byte block calls it once.
    auto permute = [&] {
        for (quint64 rc : roundConstants) {
            quint64 c[5], b[25];
            // Theta, first half: c[x] is the parity of column x, the XOR of its five lanes.
            for (int x = 0; x < 5; ++x)
                c[x] = state[x] ^ state[x + 5] ^ state[x + 10] ^ state[x + 15] ^ state[x + 20];
            for (int x = 0; x < 5; ++x) {
                // (x + 4) % 5 is x - 1 taken modulo 5, so each column is mixed with its left
                // neighbour's parity and its right neighbour's parity rotated by one bit.
                const quint64 d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
                for (int y = 0; y < 25; y += 5)
                    state[y + x] ^= d;
            }
            // Rho and pi together: lane (x, y) is rotated by its offset and written into b at
            // position (y, 2x + 3y mod 5), so b holds the permuted lanes before chi reads them.
            for (int x = 0; x < 5; ++x)
                for (int y = 0; y < 5; ++y)
                    b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(state[x + 5 * y], rotations[x + 5 * y]);
            // Chi works within each row of five lanes; it reads b rather than state so every lane
            // sees its neighbours' values from before this step.
            for (int x = 0; x < 5; ++x)
                for (int y = 0; y < 25; y += 5)
                    state[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
            state[0] ^= rc;
        }
    };
    // 136 bytes is the Keccak-256 rate, i.e. 17 of the 25 lanes; the other 8 lanes are never
    // touched by input bytes.
    constexpr int rate = 136;
    QByteArray padded = input;
    // Keccak's own padding starts with 0x01, where SHA3-256 would use 0x06; this is why the result
    // matches Keccak-256 and not SHA3.
    padded.append(char(0x01));
    while (padded.size() % rate != 0)
        padded.append(char(0));
    // Sets the top bit of the final byte. When the input length is 135 mod 136, the 0x01 lands in
    // the last byte and becomes 0x81. For empty input, padded is 0x01, then 134 zeros, then 0x80.
    padded[padded.size() - 1] = char(padded.at(padded.size() - 1) | 0x80);
    for (qsizetype offset = 0; offset < padded.size(); offset += rate) {
        // Bytes are loaded little-endian into lanes: byte i of the block goes to lane i / 8 at bit
        // 8 * (i % 8).
        for (int i = 0; i < rate; ++i)
            state[i / 8] ^= quint64(quint8(padded.at(offset + i))) << (8 * (i % 8));
        permute();
    }
    QByteArray out;
    // Only 32 bytes, the first four lanes, are squeezed out; they lie inside the rate, so no extra
    // permutation is needed after absorbing.
    for (int i = 0; i < 32; ++i)
        out.append(char(state[i / 8] >> (8 * (i % 8))));
    return out;
}

QString eip55(const QString &address)
{
    // Assumes a two-character prefix followed by 40 hex digits; the checksum is taken over the
    // lower-case text without its prefix, not over the raw address bytes.
    const QString lower = address.mid(2).toLower();
    const QByteArray hash = keccak256(lower.toLatin1()).toHex();
    QString out = QStringLiteral("0x");
    // Character i is upper-cased when hex digit i of the hash is 8 to f. toUpper leaves decimal
    // digits unchanged, so only letters change case.
    for (int i = 0; i < 40; ++i)
        out.append(hash.at(i) >= '8' ? lower.at(i).toUpper() : lower.at(i));
    return out;
}

QJsonObject dataDocument()
{
    QFile file(QString::fromLatin1(CatalogueData::resourcePath));
    // A failed open is recorded as a test failure but does not stop the test. An empty or invalid
    // read then yields an empty QJsonObject, and the caller's own size checks fail instead.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

QList<std::shared_ptr<CatalogueProject>> allTypes()
{
    QList<std::shared_ptr<CatalogueProject>> out;
    // Builds one fresh instance per type name, in the order typeNames gives; tests that compare
    // list positions depend on that order.
    for (const QString &name : CatalogueProject::typeNames())
        out.append(CatalogueProject::init(name));
    return out;
}

// Both template arguments must be written at the call site, because a lambda cannot be deduced
// into a std::function parameter. QMap keeps keys sorted, so comparing the result with an expected
// map does not depend on row order.
template <typename T, typename Key>
QMap<Key, int> countBy(const QList<T> &items, const std::function<Key(const T &)> &key)
{
    QMap<Key, int> counts;
    for (const T &item : items)
        counts[key(item)]++;
    return counts;
}

bool isListed(const QString &key)
{
    // A linear scan of the registry by projectKey; it is called once per row in several loops.
    for (const ProjectPtr &project : Projects::allProjects()) {
        if (project->projectKey() == key)
            return true;
    }
    return false;
}

} // namespace

TEST(CatalogueData, KeccakOfTheHelperIsKeccak)
{
    // The first check is the standard Keccak-256 digest of empty input. The second is a mixed-case
    // address that must come out of eip55 unchanged.
    EXPECT_EQ(keccak256({}).toHex(), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_EQ(eip55("0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"), "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
}

TEST(CatalogueData, ArtistNamespaces)
{
    const QJsonArray artists = dataDocument().value("artists").toArray();
    // 128 artist entries. The types-per-artist histogram below adds up to 112×1 + 14×2 + 8 + 10 =
    // 158, the same number of types that RowsAndTheirFields expects.
    ASSERT_EQ(artists.size(), 128);
    QMap<int, int> sizes;
    QSet<QString> constants;
    QMap<QString, QString> constantOf;
    for (const QJsonValue &value : artists) {
        const QJsonObject artist = value.toObject();
        sizes[artist.value("types").toArray().size()]++;
        constants.insert(artist.value("artistName").toString());
        constantOf.insert(artist.value("namespace").toString(), artist.value("artistName").toString());
        const QString name = artist.value("artistName").toString();
        EXPECT_GE(name.size(), 4);
        EXPECT_LE(name.size(), 30);
    }
    EXPECT_EQ(sizes, (QMap<int, int>{{1, 112}, {2, 14}, {8, 1}, {10, 1}}));
    // Every artistName is distinct, so the set holds one entry per artist.
    EXPECT_EQ(constants.size(), 128);

    // Exactly one type carries another namespace's name; its own namespace serves no type.
    int borrowers = 0;
    // A type that names another artist's namespace must be its artist's only type. That artist's
    // own name is then used by no type, which is why 127, not 128, names are in use below.
    for (const QJsonValue &value : artists) {
        const QJsonObject artist = value.toObject();
        for (const QJsonValue &type : artist.value("types").toArray()) {
            if (type.toObject().contains("artistNamespace")) {
                ++borrowers;
                EXPECT_EQ(artist.value("types").toArray().size(), 1);
                EXPECT_NE(type.toObject().value("artistNamespace").toString(), artist.value("namespace").toString());
            }
        }
    }
    EXPECT_EQ(borrowers, 1);
    QSet<QString> used;
    for (const auto &type : allTypes())
        used.insert(type->artistName());
    EXPECT_EQ(used.size(), 127);
}

TEST(CatalogueData, RowsAndTheirFields)
{
    const auto types = allTypes();
    ASSERT_EQ(types.size(), 158);

    QSet<QString> keys, names, contracts;
    QSet<QPair<QString, qint64>> pairs;
    int lowerCase = 0;
    for (const auto &type : types) {
        SCOPED_TRACE(type->typeName().toStdString());
        // A second init of the same name must give the same key, so construction from the
        // compiled-in data is repeatable.
        const auto again = CatalogueProject::init(type->typeName());
        EXPECT_EQ(again->projectKey(), type->projectKey());
        keys.insert(type->projectKey());
        names.insert(type->projectName());
        // Addresses are lower-cased before collecting, so case variants of one contract count once
        // toward the 32 distinct contracts.
        contracts.insert(type->contractAddress().toLower());
        EXPECT_EQ(type->typeContractAddress(), type->contractAddress());
        EXPECT_EQ(type->typeNetwork(), type->network());
        EXPECT_NE(type->network(), Network::ethereumSepolia);
        EXPECT_GE(type->projectName().size(), 3);
        EXPECT_LE(type->projectName().size(), 35);
        EXPECT_GE(type->projectId(), 0);
        EXPECT_LE(type->projectId(), 999);

        const QString address = type->contractAddress();
        if (type->network() == Network::tezos) {
            EXPECT_TRUE(QRegularExpression("^KT1[1-9A-HJ-NP-Za-km-z]{33}$").match(address).hasMatch()) << address.toStdString();
        } else {
            // An EVM address is either all lower case, counted here and allowed exactly once, or
            // must equal its own EIP-55 checksum form.
            ASSERT_TRUE(QRegularExpression("^0x[0-9a-fA-F]{40}$").match(address).hasMatch()) << address.toStdString();
            if (address == address.toLower())
                ++lowerCase;
            else
                EXPECT_EQ(address, eip55(address));
        }
        // Tezos rows are left out because four of them sit on two contracts, all with project id
        // 0, so their address and id pairs repeat.
        if (type->network() != Network::tezos) {
            const auto pair = qMakePair(address.toLower(), type->projectId());
            EXPECT_FALSE(pairs.contains(pair));
            pairs.insert(pair);
        }
    }
    EXPECT_EQ(keys.size(), 158);
    EXPECT_EQ(names.size(), 158);
    // 32 contracts in all: five namespace contracts, one further shared contract, 24 single-row
    // contracts and two Tezos contracts, as the later checks work out.
    EXPECT_EQ(contracts.size(), 32);
    EXPECT_EQ(lowerCase, 1);

    // Family, network and contract make-up.
    using Row = std::shared_ptr<CatalogueProject>;
    const auto byFamily = countBy<Row, QString>(types, [](const Row &r) {
        return Projects::caseName(r->contractFamily()) + "/" + Projects::rawValue(r->network());
    });
    // The counts add up to 158; within the 130 artBlocks rows, 84 + 28 + 8 + 1 + 7 = 128 sit on
    // the five namespace contracts, leaving two for the further contract.
    EXPECT_EQ(byFamily, (QMap<QString, int>{{"artBlocksEcosystem/ethereum-mainnet", 130},
                                           {"foundation/ethereum-mainnet", 4},
                                           {"custom/ethereum-mainnet", 14},
                                           {"custom/base-mainnet", 6},
                                           {"custom/tezos", 4}}));

    auto onContract = [&](const QString &contract) {
        QList<Row> out;
        for (const Row &r : types) {
            if (r->contractAddress().toLower() == contract.toLower())
                out.append(r);
        }
        return out;
    };
    auto ids = [](const QList<Row> &rows) {
        QList<qint64> out;
        for (const Row &r : rows)
            out.append(r->projectId());
        std::sort(out.begin(), out.end());
        return out;
    };
    QList<qint64> oneTo84;
    for (qint64 i = 1; i <= 84; ++i)
        oneTo84.append(i);
    EXPECT_EQ(ids(onContract(VantorContract::mainnetAddress())), oneTo84);
    const QList<qint64> flex = ids(onContract(VantorFlexContract::mainnetAddress()));
    // 28 distinct ids between 1 and 29, so exactly one id in that range is absent on the Flex
    // contract.
    EXPECT_EQ(flex.size(), 28);
    EXPECT_EQ(QSet<qint64>(flex.begin(), flex.end()).size(), 28);
    EXPECT_GE(flex.first(), 1);
    EXPECT_LE(flex.last(), 29);
    EXPECT_EQ(onContract(CivaraContract::mainnetAddress()).size(), 8);
    EXPECT_EQ(onContract(VantorContractV3::mainnetAddress()).size(), 1);
    const QList<qint64> artBlocks = ids(onContract(ArtBlocksContract::mainnetAddress()));
    EXPECT_EQ(artBlocks.size(), 7);
    for (qint64 id : artBlocks) {
        EXPECT_GE(id, 10);
        EXPECT_LE(id, 999);
    }

    // Rows on the namespace contracts carry the namespace's text; the further shared contract
    // holds two rows, one of them written in lower case.
    const QStringList namespaceAddresses = {VantorContract::mainnetAddress(), VantorFlexContract::mainnetAddress(),
                                            CivaraContract::mainnetAddress(), ArtBlocksContract::mainnetAddress(),
                                            VantorContractV3::mainnetAddress()};
    QMap<QString, QList<Row>> otherArtBlocks;
    for (const Row &r : types) {
        if (r->contractFamily() != ContractFamily::artBlocksEcosystem)
            continue;
        bool onNamespace = false;
        for (const QString &a : namespaceAddresses) {
            if (r->contractAddress().toLower() == a.toLower()) {
                // On a namespace contract the row's address text must match the constant exactly,
                // case included, not only after lower-casing.
                EXPECT_EQ(r->contractAddress(), a);
                onNamespace = true;
            }
        }
        if (!onNamespace)
            otherArtBlocks[r->contractAddress().toLower()].append(r);
    }
    // Grouping by lower-cased address puts the two case variants of the further contract in one
    // bucket, while the check below sees their texts differ.
    ASSERT_EQ(otherArtBlocks.size(), 1);
    const QList<Row> further = otherArtBlocks.first();
    ASSERT_EQ(further.size(), 2);
    EXPECT_NE(further[0]->contractAddress(), further[1]->contractAddress());

    // Project id 0 on artBlocks contracts: three rows, on Civara, VantorV3 and the further contract.
    QSet<QString> zeroContracts;
    for (const Row &r : types) {
        if (r->contractFamily() == ContractFamily::artBlocksEcosystem && r->projectId() == 0)
            zeroContracts.insert(r->contractAddress().toLower());
    }
    // Three contracts hold an id-0 row, and the further contract is named through one of its rows
    // because there is no constant for it.
    EXPECT_EQ(zeroContracts, (QSet<QString>{CivaraContract::mainnetAddress().toLower(),
                                            VantorContractV3::mainnetAddress().toLower(),
                                            further[0]->contractAddress().toLower()}));

    // Single-contract families: one contract per type, project id 0 but for one custom row.
    QMap<QString, int> customContracts;
    int projectOne = 0;
    // Covers the 4 foundation, 14 custom mainnet and 6 base rows. That is 24 rows, and 24 distinct
    // contracts means each of these rows is alone on its contract.
    for (const Row &r : types) {
        if (r->contractFamily() == ContractFamily::artBlocksEcosystem || r->network() == Network::tezos)
            continue;
        customContracts[r->contractAddress().toLower()]++;
        if (r->projectId() == 1) {
            ++projectOne;
            EXPECT_EQ(r->network(), Network::ethereumMainnet);
            EXPECT_EQ(r->contractFamily(), ContractFamily::custom);
            EXPECT_FALSE(isListed(r->projectKey()));
        } else {
            EXPECT_EQ(r->projectId(), 0);
        }
    }
    EXPECT_EQ(customContracts.size(), 24);
    EXPECT_EQ(projectOne, 1);
}

TEST(CatalogueData, ScopesRenditionsAndInterfaces)
{
    using Row = std::shared_ptr<CatalogueProject>;
    const auto types = allTypes();
    const auto byScope = countBy<Row, int>(types, [](const Row &r) { return int(r->type()); });
    // The scope counts add up to 158. Scopes are compared as int so the map key is ordered without
    // relying on the enum.
    EXPECT_EQ(byScope, (QMap<int, int>{{0, 22}, {1, 28}, {2, 10}, {3, 7}, {4, 13}, {5, 11}, {6, 11}, {7, 10},
                                       {8, 12}, {9, 12}, {10, 7}, {11, 1}, {12, 10}, {13, 4}}));

    int statics = 0, staticArtBlocks = 0, staticHighlight = 0;
    QSet<int> shuffledScopes;
    int shuffled = 0, custom = 0, highlight = 0, launchpad = 0;
    int customOnVantor = 0, customOnFlex = 0;
    for (const Row &r : types) {
        SCOPED_TRACE(r->typeName().toStdString());
        // A row may implement at most one of the three provider interfaces, found by dynamic_cast
        // on the shared pointer's object.
        const bool isShuffled = dynamic_cast<const ShuffledAssetUrlProvider *>(r.get());
        const bool isCustom = dynamic_cast<const CustomAssetUrlProvider *>(r.get());
        const bool isHighlight = dynamic_cast<const HighlightProject *>(r.get());
        EXPECT_LE(int(isShuffled) + int(isCustom) + int(isHighlight), 1);
        // 28 static rows split as 27 artBlocks rows plus one Highlight row; no other row may
        // prefer the static asset.
        if (r->preferredAsset() == PreferredAsset::static_) {
            ++statics;
            staticArtBlocks += r->contractFamily() == ContractFamily::artBlocksEcosystem;
            staticHighlight += isHighlight;
        }
        if (r->type() == Scope::civara) {
            EXPECT_EQ(r->contractFamily(), ContractFamily::artBlocksEcosystem);
            EXPECT_EQ(r->preferredAsset(), PreferredAsset::static_);
        }
        if (isShuffled) {
            ++shuffled;
            shuffledScopes.insert(int(r->type()));
            EXPECT_EQ(r->contractAddress(), VantorFlexContract::mainnetAddress());
            EXPECT_GT(r->projectId(), 0);
        }
        if (isCustom) {
            ++custom;
            EXPECT_EQ(r->contractFamily(), ContractFamily::artBlocksEcosystem);
            customOnVantor += r->contractAddress() == VantorContract::mainnetAddress();
            customOnFlex += r->contractAddress() == VantorFlexContract::mainnetAddress();
        }
        // Five of the six base rows are Highlight projects, all artist-in-residence with id 0.
        if (isHighlight) {
            ++highlight;
            EXPECT_EQ(r->contractFamily(), ContractFamily::custom);
            EXPECT_EQ(r->network(), Network::baseMainnet);
            EXPECT_EQ(r->projectId(), 0);
            EXPECT_EQ(r->type(), Scope::artistInResidence);
        }
        // launchpadId is optional; only one row has it set, and its value is 0.
        if (r->launchpadId()) {
            ++launchpad;
            EXPECT_EQ(*r->launchpadId(), 0);
            EXPECT_EQ(r->contractFamily(), ContractFamily::custom);
            EXPECT_EQ(r->network(), Network::ethereumMainnet);
        }
        // Any row with a provider interface must appear in the registry.
        if (isShuffled || isCustom || isHighlight) {
            EXPECT_TRUE(isListed(r->projectKey()));
        }
    }
    EXPECT_EQ(statics, 28);
    EXPECT_EQ(staticArtBlocks, 27);
    EXPECT_EQ(staticHighlight, 1);
    EXPECT_EQ(shuffled, 17);
    EXPECT_EQ(shuffledScopes.size(), 4);
    EXPECT_EQ(custom, 2);
    EXPECT_EQ(customOnVantor, 1);
    EXPECT_EQ(customOnFlex, 1);
    EXPECT_EQ(highlight, 5);
    EXPECT_EQ(launchpad, 1);
}

TEST(CatalogueData, TezosTypes)
{
    QList<std::shared_ptr<CatalogueProject>> tezos;
    for (const auto &type : allTypes()) {
        if (type->network() == Network::tezos)
            tezos.append(type);
        else
            EXPECT_TRUE(type->tezosTokenIds().isEmpty());
    }
    // Four Tezos rows; their token-id counts are 50, 50, 14, 50 in allTypes order, and each list
    // must be sorted and free of duplicates.
    ASSERT_EQ(tezos.size(), 4);
    QMap<QString, QList<QList<qint64>>> byContract;
    QList<int> sizes;
    for (const auto &type : tezos) {
        EXPECT_EQ(type->contractFamily(), ContractFamily::custom);
        EXPECT_EQ(type->projectId(), 0);
        EXPECT_EQ(type->type(), Scope::collaboration);
        EXPECT_EQ(type->preferredAsset(), PreferredAsset::dynamic);
        const QList<qint64> ids = type->tezosTokenIds();
        QList<qint64> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(ids, sorted);
        EXPECT_EQ(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size());
        byContract[type->contractAddress()].append(ids);
        sizes.append(int(ids.size()));
    }
    EXPECT_EQ(sizes, (QList<int>{50, 50, 14, 50}));
    ASSERT_EQ(byContract.size(), 2);
    // Each Tezos contract holds exactly two rows, and their token ids must not overlap.
    for (const auto &lists : byContract) {
        ASSERT_EQ(lists.size(), 2);
        const QSet<qint64> a(lists[0].begin(), lists[0].end());
        EXPECT_FALSE(a.intersects(QSet<qint64>(lists[1].begin(), lists[1].end())));
    }

    // Cases 1 to 4 in order: A, B, A, B; case 1 is the registry's Tezos entry.
    const auto &cases = CatalogueData::shared().tezosCases;
    // The Tezos cases alternate between two contracts. Only the first case matches the registry's
    // last entry by name; registry.contains compares shared_ptr identity, so cases 2 to 4 must be
    // separate objects.
    ASSERT_EQ(cases.size(), 4);
    EXPECT_EQ(cases[0]->contractAddress, cases[2]->contractAddress);
    EXPECT_EQ(cases[1]->contractAddress, cases[3]->contractAddress);
    EXPECT_NE(cases[0]->contractAddress, cases[1]->contractAddress);
    EXPECT_EQ(cases[0]->name, CatalogueData::shared().registry.last()->name);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(CatalogueData::shared().registry.contains(cases[i]));
}

TEST(CatalogueData, RegistryGroupsAndTotals)
{
    const QList<ProjectPtr> &registry = Projects::allProjects();
    // 150 registry entries against 158 types, so eight types are outside the registry.
    ASSERT_EQ(registry.size(), 150);

    // Groups of scope in their fixed sequence.
    QList<QPair<int, int>> groups;
    for (const ProjectPtr &project : registry) {
        // Run-length grouping by scope in registry order. The group sizes add up to 150, and scope
        // 1 opens and closes the list, its last group being the single Tezos entry.
        if (groups.isEmpty() || groups.last().first != int(project->type()))
            groups.append({int(project->type()), 0});
        groups.last().second++;
    }
    const QList<QPair<int, int>> expected = {{1, 23}, {0, 22}, {9, 12}, {10, 7}, {8, 12}, {2, 10}, {3, 7}, {4, 12},
                                             {5, 11}, {6, 11}, {7, 9}, {12, 10}, {11, 1}, {13, 2}, {1, 1}};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(registry.last()->network(), Network::tezos);

    QMap<int, int> families, networks;
    QMap<QString, int> contracts;
    QSet<QString> types;
    int statics = 0;
    for (const ProjectPtr &project : registry) {
        families[int(project->contractFamily())]++;
        networks[int(project->network())]++;
        contracts[project->contractAddress().toLower()]++;
        statics += project->preferredAsset() == PreferredAsset::static_;
        types.insert(project->projectKey());
    }
    EXPECT_EQ(types.size(), 150);
    // Both the family counts and the network counts add up to 150.
    EXPECT_EQ(families, (QMap<int, int>{{0, 128}, {1, 4}, {2, 18}}));
    EXPECT_EQ(networks, (QMap<int, int>{{0, 143}, {2, 6}, {3, 1}}));
    EXPECT_EQ(statics, 27);
    EXPECT_EQ(contracts.size(), 28);
    // Vantor holds ids 1 to 84 as types but 83 registry entries, so one Vantor row is among the
    // eight outside.
    EXPECT_EQ(*std::max_element(contracts.begin(), contracts.end()), 83);
    EXPECT_EQ(contracts.value(VantorContract::mainnetAddress().toLower()), 83);

    // Entries sharing a contract share a family; no contract and project id twice.
    QMap<QString, ContractFamily> familyOf;
    QSet<QPair<QString, qint64>> pairs;
    for (const ProjectPtr &project : registry) {
        const QString contract = project->contractAddress().toLower();
        // Contracts are keyed by lower-cased text, so case variants must also agree on family.
        if (familyOf.contains(contract)) {
            EXPECT_EQ(familyOf.value(contract), project->contractFamily());
        }
        familyOf.insert(contract, project->contractFamily());
        EXPECT_FALSE(pairs.contains({contract, project->projectId()}));
        pairs.insert({contract, project->projectId()});
        // Outside artBlocks every registry entry has id 0, so with the pair check above each such
        // contract appears at most once.
        if (project->contractFamily() != ContractFamily::artBlocksEcosystem) {
            EXPECT_EQ(project->projectId(), 0);
        }
    }

    // The eight types outside: three Tezos, the launchpad type, two custom of scope other, one
    // artBlocks collaboration and one artBlocks collection type.
    QStringList outside;
    for (const auto &type : allTypes()) {
        if (!isListed(type->projectKey()))
            outside.append(type->typeName());
    }
    ASSERT_EQ(outside.size(), 8);
    int tezos = 0, launchpad = 0, otherCustom = 0, collaboration = 0, collection = 0, outsideStatic = 0;
    for (const QString &name : outside) {
        const auto type = CatalogueProject::init(name);
        outsideStatic += type->preferredAsset() == PreferredAsset::static_;
        // The else-if order decides where a row is counted: Tezos first, then launchpad, so a row
        // is never counted twice. The counts 3 + 1 + 2 + 1 + 1 must cover all eight.
        if (type->network() == Network::tezos)
            ++tezos;
        else if (type->launchpadId())
            ++launchpad;
        else if (type->contractFamily() == ContractFamily::custom && type->type() == Scope::other)
            ++otherCustom;
        else if (type->contractFamily() == ContractFamily::artBlocksEcosystem && type->type() == Scope::collaboration)
            ++collaboration;
        else if (type->contractFamily() == ContractFamily::artBlocksEcosystem && int(type->type()) >= 2
                 && int(type->type()) <= 11)
            ++collection;
    }
    EXPECT_EQ(tezos, 3);
    EXPECT_EQ(launchpad, 1);
    EXPECT_EQ(otherCustom, 2);
    EXPECT_EQ(collaboration, 1);
    EXPECT_EQ(collection, 1);
    EXPECT_EQ(outsideStatic, 1);
}

TEST(CatalogueData, PreviewTableForms)
{
    const auto &table = CatalogueData::shared().previewTable;
    // Nine preview entries, each on a custom-family contract.
    ASSERT_EQ(table.size(), 9);
    QSet<QString> custom, baseOrTezos;
    for (const auto &type : allTypes()) {
        if (type->contractFamily() == ContractFamily::custom)
            custom.insert(type->contractAddress().toLower());
        if (type->contractFamily() == ContractFamily::custom && type->network() != Network::ethereumMainnet)
            baseOrTezos.insert(type->contractAddress().toLower());
    }
    QMap<QString, int> files;
    for (const auto &entry : table) {
        EXPECT_TRUE(custom.contains(entry.contractAddress.toLower())) << entry.contractAddress.toStdString();
        baseOrTezos.remove(entry.contractAddress.toLower());
        // An entry with no folder is allowed. A non-empty folder must be a Qm-prefixed base58 CID
        // of 46 characters; six of the nine entries have one (2 png, 4 mp4).
        if (!entry.folderCid.isEmpty()) {
            EXPECT_TRUE(QRegularExpression("^Qm[1-9A-HJ-NP-Za-km-z]{44}$").match(entry.folderCid).hasMatch());
            files[entry.fileName]++;
        }
    }
    EXPECT_EQ(files, (QMap<QString, int>{{"0.png", 2}, {"0.mp4", 4}}));
    // After removing every table contract, at least one base or Tezos custom contract must remain,
    // i.e. has no preview entry.
    EXPECT_FALSE(baseOrTezos.isEmpty());
}

TEST(CatalogueData, BrokenFilesAreRefusedWithAReason)
{
    QFile file(QString::fromLatin1(CatalogueData::resourcePath));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    QString error;
    // The shipped data must parse cleanly and leave the error text empty, so the failures below
    // come from the edits alone.
    ASSERT_TRUE(CatalogueData::parse(good, &error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());

    const QJsonObject root = QJsonDocument::fromJson(good).object();
    // root is taken by value and each level is written back, because QJsonObject and QJsonArray
    // are value types: editing a nested copy leaves its parent unchanged.
    auto firstType = [](QJsonObject root, const std::function<void(QJsonObject &)> &change) {
        QJsonArray artists = root.value("artists").toArray();
        QJsonObject artist = artists.at(0).toObject();
        QJsonArray types = artist.value("types").toArray();
        QJsonObject type = types.at(0).toObject();
        change(type);
        types[0] = type;
        artist["types"] = types;
        artists[0] = artist;
        root["artists"] = artists;
        return QJsonDocument(root).toJson();
    };
    struct Case
    {
        const char *what;
        QByteArray json;
    };
    QJsonObject unknownRegistry = root;
    QJsonArray registry = root.value("registry").toArray();
    // A registry name that matches no type; it must be rejected rather than skipped.
    registry.append(QStringLiteral("Nobody.Nothing"));
    unknownRegistry["registry"] = registry;
    QJsonObject twice = root;
    QJsonArray doubled = root.value("registry").toArray();
    // Repeats the registry's first name, so one type is listed twice.
    doubled.append(doubled.at(0));
    twice["registry"] = doubled;

    const Case cases[] = {
        {"not JSON", "{"},
        {"not an object", "[]"},
        {"no collections", QJsonDocument(QJsonObject()).toJson()},
        {"unknown registry type", QJsonDocument(unknownRegistry).toJson()},
        {"type listed twice", QJsonDocument(twice).toJson()},
        {"bad network", firstType(root, [](QJsonObject &t) { t["network"] = "Ethereum-Mainnet"; })},
        {"bad scope", firstType(root, [](QJsonObject &t) { t["type"] = "elsewhere"; })},
        {"bad address", firstType(root, [](QJsonObject &t) { t["contractAddress"] = "0x1234"; })},
        {"negative id", firstType(root, [](QJsonObject &t) { t["projectId"] = -1; })},
        {"fractional id", firstType(root, [](QJsonObject &t) { t["projectId"] = 1.5; })},
        {"missing title", firstType(root, [](QJsonObject &t) { t.remove("projectName"); })},
        {"bad provider", firstType(root, [](QJsonObject &t) {
             // A shuffled provider whose first asset number is above its last must be refused.
             t["shuffledAssetUrlProvider"] = QJsonObject{{"firstAssetNumber", 5}, {"lastAssetNumber", 1}};
         })},
    };
    for (const Case &c : cases) {
        // The error is cleared before each case so a message left over from an earlier case cannot
        // satisfy the non-empty check.
        error.clear();
        EXPECT_FALSE(CatalogueData::parse(c.json, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}
