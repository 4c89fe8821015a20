// The make-up of the older catalogue's data file, checked through the catalogue's own API:
// namespaces and members, layouts per scope, registry lists, contract sets, launch numbers
// and the shuffled providers' constants.
#include "wallet/CoreContract/Members.h"
#include "wallet/CoreContract/Projects.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

using namespace CoreContract;
using Projects::Scope;

namespace {

// Uses isEqualToContract, so letter case is ignored where QStringList::contains would compare
// exactly.
bool inSet(const QStringList &set, const QString &address)
{
    for (const QString &a : set) {
        if (isEqualToContract(a, address))
            return true;
    }
    return false;
}

// Members of one scope, in the order of Members::all.
QList<MemberTypePtr> membersOf(Scope scope)
{
    QList<MemberTypePtr> out;
    for (const MemberTypePtr &m : Members::all()) {
        if (m->scope == scope)
            out.append(m);
    }
    return out;
}

// Member names of every project in every scope list, other included; as a set it collapses
// repeats, so its size equals the entry count only while names are unique.
QSet<QString> listedNames()
{
    QSet<QString> names;
    for (Scope s : Projects::allScopes()) {
        for (const Project &p : Projects::projects(s))
            names.insert(p.member().name());
    }
    return names;
}

} // namespace

TEST(LegacyCatalogueData, ReadsWithoutError)
{
    // An empty loadError means the data file was read.
    EXPECT_EQ(Members::loadError(), QString());
}

TEST(LegacyCatalogueData, NamespacesAndMembers)
{
    const auto &namespaces = Members::namespaces();
    // 84 namespaces with distinct identifiers; namespace identifiers and type names must start
    // with a capital and hold only letters and digits.
    ASSERT_EQ(namespaces.size(), 84);
    QMap<int, int> bySize;
    static const QRegularExpression camel(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    QSet<QString> identifiers;
    for (const ArtistNamespace &ns : namespaces) {
        ++bySize[int(ns.members.size())];
        EXPECT_TRUE(camel.match(ns.identifier).hasMatch()) << ns.identifier.toStdString();
        EXPECT_FALSE(ns.name.isEmpty());
        identifiers.insert(ns.identifier);
        for (const MemberTypePtr &m : ns.members) {
            EXPECT_TRUE(camel.match(m->typeName).hasMatch()) << m->typeName.toStdString();
            // Each member's namespaceName must copy its namespace's name.
            EXPECT_EQ(m->namespaceName, ns.name);
        }
    }
    EXPECT_EQ(identifiers.size(), 84);
    // The sizes add up: 78 single-member namespaces, 4 of two, one of five and one of seven give
    // 78 + 8 + 5 + 7 = 98 members, the count of Members::all.
    EXPECT_EQ(bySize, (QMap<int, int>{{1, 78}, {2, 4}, {5, 1}, {7, 1}}));
    EXPECT_EQ(Members::all().size(), 98);
}

TEST(LegacyCatalogueData, LayoutsAndPreferredAssetsPerScope)
{
    struct Row
    {
        Scope scope;
        int members, plain, launchpad, named, event, statics;
    };
    // Member counts per row sum to 98; in collaboration 9 plain, 7 named and 1 event make 17, and
    // statics total 1 + 3 + 4 + 7 = 15.
    const Row rows[] = {
        {Scope::artistInResidence, 11, 11, 0, 0, 0, 0},
        {Scope::collaboration, 17, 9, 0, 7, 1, 1},
        {Scope::saltLight, 10, 10, 0, 0, 0, 0},
        {Scope::ironTide, 6, 6, 0, 0, 0, 3},
        {Scope::paleHarbor, 13, 13, 0, 0, 0, 4},
        {Scope::quietSignal, 11, 0, 11, 0, 0, 0},
        {Scope::driftEditions, 11, 11, 0, 0, 0, 0},
        {Scope::hollowReach, 11, 8, 3, 0, 0, 0},
        {Scope::civara, 7, 6, 1, 0, 0, 7},
        {Scope::other, 1, 1, 0, 0, 0, 0},
    };
    int statics = 0, mintable = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(Projects::caseName(row.scope).toStdString());
        const auto members = membersOf(row.scope);
        QHash<Layout, int> layouts;
        int s = 0;
        for (const MemberTypePtr &m : members) {
            ++layouts[m->layout];
            // Booleans add as 0 or 1.
            s += m->preferredAsset == PreferredAsset::static_;
            // mintable is tallied across all scopes, not per row, and checked once afterwards.
            mintable += m->isMintableProject();
        }
        statics += s;
        EXPECT_EQ(members.size(), row.members);
        EXPECT_EQ(layouts.value(Layout::plain), row.plain);
        EXPECT_EQ(layouts.value(Layout::launchpad), row.launchpad);
        EXPECT_EQ(layouts.value(Layout::named), row.named);
        EXPECT_EQ(layouts.value(Layout::event), row.event);
        EXPECT_EQ(s, row.statics);
    }
    EXPECT_EQ(statics, 15);
    EXPECT_EQ(mintable, 16);

    const auto collaboration = membersOf(Scope::collaboration);
    for (const MemberTypePtr &m : collaboration) {
        // Every event member must prefer the static asset.
        if (m->layout == Layout::event) {
            EXPECT_EQ(m->preferredAsset, PreferredAsset::static_);
        }
    }
}

TEST(LegacyCatalogueData, LaunchNumbersAndEventSlug)
{
    int zero = 0, carriers = 0;
    for (const MemberTypePtr &m : Members::all()) {
        // launchpadId is present exactly for mintable members and eventName exactly for event
        // layouts; 16 members carry a launch number, 13 of them 0, all within 0..3, and
        // quietSignal's are always 0.
        ASSERT_EQ(m->launchpadId.has_value(), m->isMintableProject()) << m->name().toStdString();
        ASSERT_EQ(m->eventName.has_value(), m->layout == Layout::event);
        if (!m->launchpadId)
            continue;
        ++carriers;
        zero += *m->launchpadId == 0;
        EXPECT_GE(*m->launchpadId, 0);
        EXPECT_LE(*m->launchpadId, 3);
        if (m->scope == Scope::quietSignal) {
            EXPECT_EQ(*m->launchpadId, 0);
        }
        if (m->eventName) {
            // Event slugs hold only lower-case letters, digits and hyphens.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9-]+$")).match(*m->eventName).hasMatch());
        }
    }
    EXPECT_EQ(carriers, 16);
    EXPECT_EQ(zero, 13);
}

TEST(LegacyCatalogueData, ArtistNames)
{
    int differing = 0;
    for (const MemberTypePtr &m : Members::all()) {
        const Project p = m->make();
        // Named and event members take the namespace name as artist; among the rest exactly one
        // differs, and its artist name must still contain the namespace name.
        if (m->layout == Layout::named || m->layout == Layout::event) {
            EXPECT_EQ(p.artistName(), m->namespaceName);
        } else if (p.artistName() != m->namespaceName) {
            ++differing;
            EXPECT_TRUE(p.artistName().contains(m->namespaceName)) << p.artistName().toStdString();
        }
    }
    EXPECT_EQ(differing, 1);
}

TEST(LegacyCatalogueData, ContractAddresses)
{
    // A contract is 0x followed by 40 hex digits.
    static const QRegularExpression form(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    int empty = 0;
    for (const MemberTypePtr &m : Members::all()) {
        // Exactly one member has no address; it is a plain hollowReach member and is not listed.
        if (m->contractAddress.isEmpty()) {
            ++empty;
            EXPECT_EQ(m->scope, Scope::hollowReach);
            EXPECT_EQ(m->layout, Layout::plain);
            EXPECT_FALSE(listedNames().contains(m->name()));
            continue;
        }
        EXPECT_TRUE(form.match(m->contractAddress).hasMatch()) << m->contractAddress.toStdString();
        const QString digits = m->contractAddress.mid(2);
        // Together the two checks require at least one letter of each case among the digits.
        EXPECT_NE(digits, digits.toLower()) << "mixed case";
        EXPECT_NE(digits, digits.toUpper()) << "mixed case";
    }
    EXPECT_EQ(empty, 1);
}

TEST(LegacyCatalogueData, RegistryLists)
{
    // paleHarbor lists 12 of its 13 members and hollowReach 9 of its 11, so the lists hold 98 - 3
    // = 95 entries.
    const QList<QPair<Scope, int>> sizes = {
        {Scope::artistInResidence, 11}, {Scope::collaboration, 17}, {Scope::saltLight, 10}, {Scope::ironTide, 6},
        {Scope::paleHarbor, 12},        {Scope::quietSignal, 11},   {Scope::driftEditions, 11},
        {Scope::hollowReach, 9},        {Scope::civara, 7},         {Scope::other, 1},
    };
    int total = 0;
    for (const auto &[scope, size] : sizes) {
        EXPECT_EQ(Projects::projects(scope).size(), size) << Projects::caseName(scope).toStdString();
        for (const Project &p : Projects::projects(scope))
            EXPECT_EQ(p.type(), scope);
        total += size;
    }
    EXPECT_EQ(total, 95);
    EXPECT_EQ(listedNames().size(), 95);

    // The three unlisted members.
    QMap<QPair<int, int>, int> unlisted;
    // Groups the members missing from every list by scope and layout, the three left by the size
    // gap above.
    for (const MemberTypePtr &m : Members::all()) {
        if (!listedNames().contains(m->name()))
            ++unlisted[{int(m->scope), int(m->layout)}];
    }
    EXPECT_EQ(unlisted, (QMap<QPair<int, int>, int>{{{int(Scope::paleHarbor), int(Layout::plain)}, 1},
                                                     {{int(Scope::hollowReach), int(Layout::plain)}, 1},
                                                     {{int(Scope::hollowReach), int(Layout::launchpad)}, 1}}));

    // Stored order: artistInResidence and collaboration reverse the rows, the others keep them.
    const Members::Data &data = Members::data();
    // The rows read from the data must equal each scope's list, reversed for artistInResidence and
    // collaboration; since the counts must match, data.rows holds only listed members.
    for (int s = 0; s < Projects::scopeCount; ++s) {
        QStringList rows, stored;
        for (const MemberTypePtr &m : data.rows[size_t(s)])
            rows.append(m->name());
        for (const Project &p : Projects::projects(Scope(s)))
            stored.append(p.member().name());
        if (Scope(s) == Scope::artistInResidence || Scope(s) == Scope::collaboration)
            std::reverse(rows.begin(), rows.end());
        EXPECT_EQ(stored, rows) << s;
    }

    // all: nine lists joined, other left out; no two entries share contract and project.
    const QList<Project> &all = Projects::all();
    // all joins the nine lists without other, 95 - 1 = 94 entries, starting with the seven
    // civaras.
    ASSERT_EQ(all.size(), 94);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(all[i].identifier(), Projects::civaras()[i].identifier());
    // The first data row of artistInResidence is expected as the very last entry of all.
    EXPECT_EQ(all.last().member().name(), data.rows[size_t(Scope::artistInResidence)].first()->name());
    QSet<QPair<QString, qint64>> keys;
    for (const Project &p : all) {
        EXPECT_NE(p.type(), Scope::other);
        // Keys lowercase the contract, so entries differing only in case collide; 94 distinct keys
        // means no two entries share contract and project.
        keys.insert({p.contractAddress().toLower(), p.projectId()});
    }
    EXPECT_EQ(keys.size(), 94);
}

TEST(LegacyCatalogueData, ContractSets)
{
    const QStringList multi = Projects::multiProjectContracts();
    const QStringList single = Projects::singleProjectContracts();
    // Six family contracts in a fixed order and seven single-project ones, 13 distinct when
    // compared in lower case.
    ASSERT_EQ(multi.size(), 6);
    ASSERT_EQ(single.size(), 7);
    EXPECT_EQ(multi, (QStringList{ArtBlocksContract::address(), CivaraContract::address(), VantorContract::address(),
                                  VantorContract::staging(), VantorFlexContract::address(),
                                  VantorFlexContract::staging()}));
    QSet<QString> distinct;
    for (const QString &a : multi + single)
        distinct.insert(a.toLower());
    EXPECT_EQ(distinct.size(), 13);

    QList<Project> listed;
    for (Scope s : Projects::allScopes())
        listed += Projects::projects(s);

    // Single-project set: one listed project-0 entry each; 4 of case 2, 2 collaborations, 1 of case 6.
    QHash<Scope, int> singleScopes;
    // Each single-project contract is owned by exactly one listed project, always project 0.
    for (const QString &a : single) {
        int owners = 0;
        for (const Project &p : listed) {
            if (isEqualToContract(p.contractAddress(), a)) {
                ++owners;
                EXPECT_EQ(p.projectId(), 0);
                ++singleScopes[p.type()];
            }
        }
        EXPECT_EQ(owners, 1);
    }
    EXPECT_EQ(singleScopes, (QHash<Scope, int>{{Scope::saltLight, 4}, {Scope::collaboration, 2}, {Scope::driftEditions, 1}}));

    // Used family contracts: all but the flex staging contract.
    for (const QString &a : multi) {
        // Every family contract except the flex staging one has a listed project; the registry
        // edge tests rely on that exception.
        const bool used = std::any_of(listed.begin(), listed.end(),
                                      [&](const Project &p) { return isEqualToContract(p.contractAddress(), a); });
        EXPECT_EQ(used, !isEqualToContract(a, VantorFlexContract::staging())) << a.toStdString();
    }

    // Contracts in neither set: 2 collaborations, 1 of case 3, 4 of case 7 and the other project.
    QHash<Scope, int> neither;
    bool zeroOnFamily = false, twelveOnFamily = false;
    // Contracts in neither set carry 2 + 1 + 4 + 1 = 8 projects, and family contracts must carry a
    // project 0 and a project 12, which the registry edge tests look up.
    for (const Project &p : listed) {
        if (inSet(multi, p.contractAddress())) {
            zeroOnFamily |= p.projectId() == 0;
            twelveOnFamily |= p.projectId() == 12;
        } else if (!inSet(single, p.contractAddress())) {
            ++neither[p.type()];
        }
    }
    EXPECT_EQ(neither, (QHash<Scope, int>{{Scope::collaboration, 2}, {Scope::ironTide, 1}, {Scope::hollowReach, 4}, {Scope::other, 1}}));
    EXPECT_TRUE(zeroOnFamily);
    EXPECT_TRUE(twelveOnFamily);
}

TEST(LegacyCatalogueData, AssetUrlProviders)
{
    static const QRegularExpression cid(QStringLiteral("^Qm[1-9A-HJ-NP-Za-km-z]{44}$"));
    int shuffled = 0, fromOne = 0, png = 0, custom = 0, lookup = 0;
    for (const MemberTypePtr &m : Members::all()) {
        custom += m->customAssetUrlProvider;
        lookup += m->marketplaceImageLookup;
        // Custom and lookup providers occur only on plain driftEditions members.
        if (m->customAssetUrlProvider || m->marketplaceImageLookup) {
            EXPECT_EQ(m->scope, Scope::driftEditions);
            EXPECT_EQ(m->layout, Layout::plain);
        }
        if (!m->shuffled)
            continue;
        ++shuffled;
        EXPECT_EQ(m->scope, Scope::driftEditions);
        EXPECT_EQ(m->layout, Layout::plain);
        EXPECT_FALSE(m->marketplaceImageLookup);
        const QList<qint64> &ids = m->shuffled->assetIds();
        // Ids are 100 consecutive values starting at 0 or 1, in sorted order.
        ASSERT_EQ(ids.size(), 100);
        EXPECT_TRUE(ids.first() == 0 || ids.first() == 1);
        EXPECT_EQ(ids.last(), ids.first() + 99);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        // The same reference on two calls shows the list is kept, not rebuilt on each call.
        EXPECT_EQ(&m->shuffled->assetIds(), &ids) << "built once";
        fromOne += ids.first() == 1;
        // Seeds must lie in [0, 1'000'000).
        EXPECT_GE(m->shuffled->shuffleSeed(), 0);
        EXPECT_LT(m->shuffled->shuffleSeed(), 1'000'000);
        EXPECT_TRUE(cid.match(m->shuffled->ipfsCid()).hasMatch()) << m->shuffled->ipfsCid().toStdString();
        png += m->shuffled->assetFileExtension() == QLatin1String("png");
        EXPECT_TRUE(m->shuffled->assetFileExtension() == QLatin1String("png")
                    || m->shuffled->assetFileExtension() == QLatin1String("jpg"));
    }
    // Seven shuffled providers, six starting at 1 and six using png, so exactly one uses jpg.
    EXPECT_EQ(shuffled, 7);
    EXPECT_EQ(fromOne, 6);
    EXPECT_EQ(png, 6);
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(lookup, 1);
    ASSERT_TRUE(Members::imageLookupMember());
    // The lookup member uses neither of the other two kinds of provider.
    EXPECT_FALSE(Members::imageLookupMember()->shuffled);
    EXPECT_FALSE(Members::imageLookupMember()->customAssetUrlProvider);
}

TEST(LegacyCatalogueData, ScopesInDisplayOrder)
{
    const QList<Scope> &scopes = Projects::allScopes();
    // Ten distinct scopes, civara first and other last.
    ASSERT_EQ(scopes.size(), 10);
    EXPECT_EQ(scopes.first(), Scope::civara);
    EXPECT_EQ(scopes.last(), Scope::other);
    EXPECT_EQ(QSet<Scope>(scopes.begin(), scopes.end()).size(), 10);
    // rawValue gives the display label of a scope.
    EXPECT_EQ(Projects::rawValue(Scope::other), QStringLiteral("Other Collections"));
    EXPECT_EQ(Projects::rawValue(Scope::artistInResidence), QStringLiteral("Artist In Residence"));
    EXPECT_EQ(Projects::rawValue(Scope::collaboration), QStringLiteral("Sablewick Collaborations"));
    EXPECT_EQ(Projects::rawValue(Scope::civara), QStringLiteral("Civaras"));
    // caseName and scopeFromCaseName must round-trip for every scope index below scopeCount.
    for (int s = 0; s < Projects::scopeCount; ++s)
        EXPECT_EQ(Projects::scopeFromCaseName(Projects::caseName(Scope(s))), Scope(s));
}
