// The registry and its lookups, checked against the compiled-in catalogue data: every row
// is found from its contract and a token of its range, the fixed Tezos cases, filters,
// search and the five rows of the item view.
#include "catalogue/CatalogueProject.h"
#include "catalogue/ContractFamilies.h"
#include "catalogue/ItemViewProjects.h"
#include "catalogue/Projects.h"

#include <QSet>
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <thread>
#include <vector>

using namespace Contracts;
using Projects::ContractFamily;
using Projects::Network;
using Projects::Scope;

namespace {

// Collects project keys in list order, so comparing two results with EXPECT_EQ checks both the
// rows and their order.
QStringList keys(const QList<ProjectPtr> &projects)
{
    QStringList out;
    for (const ProjectPtr &project : projects)
        out.append(project->projectKey());
    return out;
}

// The registry's keys as a set. It tells which catalogue types are listed, and so which ones a
// lookup may return.
QSet<QString> listedKeys()
{
    const QStringList list = keys(Projects::allProjects());
    return QSet<QString>(list.begin(), list.end());
}

// Builds each catalogue type by name, in typeNames order, and returns the first one the predicate
// accepts, or null if none does. Each call builds new instances through init.
std::shared_ptr<CatalogueProject> typeWhere(const std::function<bool(const CatalogueProject &)> &test)
{
    for (const QString &name : CatalogueProject::typeNames()) {
        auto project = CatalogueProject::init(name);
        if (test(*project))
            return project;
    }
    return nullptr;
}

QString key(const ProjectPtr &project) { return project ? project->projectKey() : QStringLiteral("<none>"); }

// A contract address in another letter case (hexadecimal digits only; "0x" kept).
QString recased(const QString &address)
{
    QString out = address;
    // Starting at index 2 skips the "0x" prefix. Each letter flips case and digits stay as they
    // are, so "0xAbC1" becomes "0xaBc1".
    for (qsizetype i = 2; i < out.size(); ++i)
        out[i] = out.at(i).isUpper() ? out.at(i).toLower() : out.at(i).toUpper();
    return out;
}

} // namespace

// Every catalogue type is visited, those outside the registry too. Tezos rows are checked through
// their own token id lists; the others through token ids made from sample indices.
TEST(Registry, FindsEveryRowFromItsContractAndATokenOfItsRange)
{
    const QSet<QString> listed = listedKeys();
    int found = 0;
    for (const QString &name : CatalogueProject::typeNames()) {
        const auto row = CatalogueProject::init(name);
        const QString contract = row->contractAddress();
        SCOPED_TRACE(name.toStdString());

        // A Tezos row is known by its listed token ids. For each id both the text and the numeric
        // overloads of projectForToken must find the row, and the row counts as found without the
        // index checks.
        if (!row->tezosTokenIds().isEmpty()) {
            for (qint64 id : row->tezosTokenIds()) {
                EXPECT_EQ(key(Projects::projectForToken(contract, QString::number(id))), row->projectKey());
                EXPECT_EQ(key(Projects::projectForToken(contract, id)), row->projectKey());
            }
            ++found;
            continue;
        }

        // Sample indices from the first token to a large one; tokenIdFromIndex maps each into the
        // row's own token range.
        for (qint64 index : {qint64(0), qint64(1), qint64(457), qint64(999'999)}) {
            const qint64 tokenId = row->tokenIdFromIndex(index);
            const ProjectPtr byText = Projects::projectForToken(contract, QString::number(tokenId));
            // The numeric lookup gets the address with its letter case flipped, so it also checks
            // that contract matching ignores case.
            const ProjectPtr byNumber = Projects::projectForToken(recased(contract), tokenId);
            if (listed.contains(row->projectKey())) {
                EXPECT_EQ(key(byText), row->projectKey()) << tokenId;
                EXPECT_EQ(key(byNumber), row->projectKey()) << tokenId;
                // The project-id lookup must give the row's id for a token in its range, as an
                // engaged optional.
                EXPECT_EQ(Projects::projectIdForToken(contract, tokenId), row->projectId());
            } else {
                // Types outside the registry are never the result of a lookup.
                EXPECT_NE(key(byText), row->projectKey());
                EXPECT_NE(key(byNumber), row->projectKey());
            }
        }
        if (listed.contains(row->projectKey())) {
            // Upper-casing the whole address also turns "0x" into "0X". The replace restores the
            // prefix, so only the hexadecimal letters differ in case.
            EXPECT_EQ(key(Projects::projectForProjectId(contract.toUpper().replace("0X", "0x"), row->projectId())),
                      row->projectKey());
            ++found;
        }
    }
    EXPECT_EQ(found, 150 + 3); // every listed row and the three Tezos types outside the registry
}

TEST(Registry, ContractComparisonIgnoresCaseButNothingElse)
{
    // The one row written in lower case and its mixed-case neighbour on the same contract.
    const auto lower = typeWhere([](const CatalogueProject &p) {
        // Picks a hexadecimal address whose text is already all lower case.
        return p.contractAddress().startsWith("0x") && p.contractAddress() == p.contractAddress().toLower();
    });
    ASSERT_TRUE(lower);
    // The neighbour has the same contract up to letter case but is written differently.
    const auto mixed = typeWhere([&](const CatalogueProject &p) {
        return p.contractAddress() != lower->contractAddress()
            && p.contractAddress().toLower() == lower->contractAddress();
    });
    ASSERT_TRUE(mixed);
    // Each row's token is looked up through the other row's spelling. The result must still be the
    // row that owns the token's range, not the row whose spelling was used.
    EXPECT_EQ(key(Projects::projectForToken(mixed->contractAddress(), lower->tokenIdFromIndex(3))), lower->projectKey());
    EXPECT_EQ(key(Projects::projectForToken(lower->contractAddress(), mixed->tokenIdFromIndex(3))), mixed->projectKey());

    const QString vantor = VantorContract::mainnetAddress();
    // By the cases in ProjectIdForToken, "1000000" falls in project 1 on this contract.
    const QString token = QStringLiteral("1000000");
    EXPECT_TRUE(Projects::projectForToken(vantor, token));
    EXPECT_TRUE(Projects::projectForToken(vantor.toLower(), token));
    // Surrounding blanks are not trimmed, so a padded address matches no contract, for either
    // lookup.
    EXPECT_FALSE(Projects::projectForToken(vantor + " ", token));
    EXPECT_FALSE(Projects::projectForToken(" " + vantor, token));
    EXPECT_FALSE(Projects::projectIdForToken(vantor + " ", token));
    // An address with no rows and an empty address both give null.
    EXPECT_FALSE(Projects::projectForToken("0x0000000000000000000000000000000000000000", token));
    EXPECT_FALSE(Projects::projectForToken("", token));
}

TEST(Registry, ProjectIdForToken)
{
    const QString vantor = VantorContract::mainnetAddress();
    const auto foundation = typeWhere([](const CatalogueProject &p) { return p.contractFamily() == ContractFamily::foundation; });
    const auto custom = typeWhere([](const CatalogueProject &p) {
        return p.contractFamily() == ContractFamily::custom && p.network() == Network::ethereumMainnet;
    });
    ASSERT_TRUE(foundation && custom);

    // A null projectId means the lookup gives nothing, while 0 is a real result and is different
    // from nothing.
    struct Case
    {
        QString contract, tokenId;
        std::optional<qint64> projectId;
    };
    // On the Vantor contract the id is the token text without its last six characters, read as a
    // number. For example "12000005" drops "000005" and leaves 12, and text of six characters or
    // fewer leaves nothing, which gives 0. A leading "+" is accepted. A leading blank, letters in
    // the kept part, or a value too large for the number fail. The foundation and custom contracts
    // give 0 for these inputs, and an unknown contract gives nothing.
    const Case cases[] = {
        {vantor, "12000005", 12},
        {vantor, "12999999", 12},
        {vantor, "1000000", 1},
        {vantor, "123456", 0},
        {vantor, "5", 0},
        {vantor, "", 0},
        {vantor, "7abcdef", 7},       // the last six characters are not examined
        {vantor, "abcdefg", std::nullopt},
        {vantor, "+3000001", 3},
        {vantor, " 3000001", std::nullopt},
        {vantor, "99999999999999999999000000", std::nullopt}, // overflow
        {vantor, "1\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 1},   // six non-ASCII characters dropped
        {foundation->contractAddress(), "123456789", 0},
        {foundation->contractAddress(), "not a number", 0},
        {custom->contractAddress(), "42000001", 0},
        {"0x0000000000000000000000000000000000000001", "1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Projects::projectIdForToken(c.contract, c.tokenId), c.projectId) << c.tokenId.toStdString();

    // The numeric overload gives the same result as the text form: 12'000'005 gives 12.
    EXPECT_EQ(Projects::projectIdForToken(vantor, qint64(12'000'005)), 12);
    // A negative id is written with its sign, which the leading part keeps.
    EXPECT_EQ(Projects::projectIdForToken(vantor, qint64(-12'000'005)), -12);
}

TEST(Registry, UnknownProjectIdOnAListedContractGivesNothing)
{
    QSet<qint64> used;
    for (const ProjectPtr &project : Projects::allProjects()) {
        if (project->contractAddress().toLower() == VantorContract::mainnetAddress().toLower())
            used.insert(project->projectId());
    }
    // Finds the smallest positive project id that no registry row on the Vantor contract uses.
    qint64 unused = 1;
    while (used.contains(unused))
        ++unused;
    // A token in that unused project's range (the id times one million, plus 4) and the bare id
    // must both miss. A listed contract alone is not enough for a result.
    EXPECT_FALSE(Projects::projectForToken(VantorContract::mainnetAddress(), QString::number(unused * 1'000'000 + 4)));
    EXPECT_FALSE(Projects::projectForProjectId(VantorContract::mainnetAddress(), unused));
    // A token whose leading part is 999 also finds nothing.
    EXPECT_FALSE(Projects::projectForToken(VantorContract::mainnetAddress(), QStringLiteral("999000001")));
}

TEST(Registry, FixedTezosCases)
{
    const QList<ProjectPtr> &registry = Projects::allProjects();
    // The registry holds 150 rows and its last row must be a Tezos row. Its contract is called
    // contract A below.
    ASSERT_EQ(registry.size(), 150);
    const ProjectPtr tezosEntry = registry.last();
    ASSERT_EQ(tezosEntry->network(), Network::tezos);
    const QString contractA = tezosEntry->contractAddress();

    // Another type on contract A, with its own token id list.
    const auto caseThree = typeWhere([&](const CatalogueProject &p) {
        return p.contractAddress() == contractA && p.projectKey() != tezosEntry->projectKey();
    });
    // A Tezos type on a different contract, called contract B below.
    const auto caseTwoOrFour = typeWhere([&](const CatalogueProject &p) {
        return p.network() == Network::tezos && p.contractAddress() != contractA;
    });
    ASSERT_TRUE(caseThree && caseTwoOrFour);
    const QString contractB = caseTwoOrFour->contractAddress();
    const qint64 listedB = caseTwoOrFour->tezosTokenIds().first();
    const qint64 listedThree = caseThree->tezosTokenIds().first();

    // Token ids in no list of either contract.
    QSet<qint64> all;
    for (const QString &name : CatalogueProject::typeNames()) {
        for (qint64 id : CatalogueProject::init(name)->tezosTokenIds())
            all.insert(id);
    }
    // The smallest positive id that appears in no Tezos list of any type, so it is unlisted on
    // both contracts.
    qint64 unlisted = 1;
    while (all.contains(unlisted))
        ++unlisted;

    struct Case
    {
        QString contract, tokenId, expected;
    };
    // On contract B only listed ids match. A "+" sign and a lower-case address are accepted, and a
    // leading blank is rejected. Unlisted or non-numeric ids give nothing. On contract A a listed
    // id of caseThree gives caseThree. Any other token text, even empty or non-numeric, gives the
    // registry's Tezos entry.
    const Case cases[] = {
        {contractB, QString::number(listedB), caseTwoOrFour->projectKey()},
        {contractB.toLower(), "+" + QString::number(listedB), caseTwoOrFour->projectKey()},
        {contractB, " " + QString::number(listedB), "<none>"},
        {contractB, QString::number(unlisted), "<none>"},
        {contractB, "abc", "<none>"},
        {contractA, QString::number(listedThree), caseThree->projectKey()},
        {contractA, QString::number(unlisted), tezosEntry->projectKey()},
        {contractA, "not a number", tezosEntry->projectKey()},
        {contractA, "", tezosEntry->projectKey()},
        {contractA.toUpper(), QString::number(tezosEntry->projectId()), tezosEntry->projectKey()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(key(Projects::projectForToken(c.contract, c.tokenId)), c.expected) << c.tokenId.toStdString();

    // The numeric overload follows the same rules as the text cases above.
    EXPECT_EQ(key(Projects::projectForToken(contractB, listedB)), caseTwoOrFour->projectKey());
    EXPECT_EQ(key(Projects::projectForToken(contractB, unlisted)), "<none>");
    EXPECT_EQ(key(Projects::projectForToken(contractA, unlisted)), tezosEntry->projectKey());
    // The project-id lookup has no Tezos cases.
    EXPECT_FALSE(Projects::projectForProjectId(contractB, 0));
    // On contract A, project id 0 gives the registry's Tezos entry.
    EXPECT_EQ(key(Projects::projectForProjectId(contractA, 0)), tezosEntry->projectKey());
}

TEST(Registry, ScopeFilters)
{
    const QList<ProjectPtr> &registry = Projects::allProjects();
    // For each scope, the reference list holds the registry rows of that type in registry order.
    for (Scope scope : Projects::allScopes()) {
        QStringList inOrder;
        for (const ProjectPtr &project : registry) {
            if (project->type() == scope)
                inOrder.append(project->projectKey());
        }
        QStringList expected = inOrder;
        // projectsInScope returns these three scopes in reverse registry order. The other scopes,
        // and projectsInScopes in every case, keep registry order.
        if (scope == Scope::artistInResidence || scope == Scope::collaboration || scope == Scope::civara)
            std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(keys(Projects::projectsInScope(scope)), expected) << Projects::caseName(scope).toStdString();
        EXPECT_EQ(keys(Projects::projectsInScopes({scope})), inOrder);
        // A repeated scope adds no duplicate rows.
        EXPECT_EQ(keys(Projects::projectsInScopes({scope, scope})), inOrder);
        // A query of blanks only counts as no query, so searchInScope gives the same list as
        // projectsInScope.
        EXPECT_EQ(keys(Projects::searchInScope(QStringLiteral("  \n"), scope)), expected);
    }

    const QList<ProjectPtr> collaboration = Projects::projectsInScope(Scope::collaboration);
    // Collaboration has 24 rows. Because they are reversed, the first is the registry's last row
    // and the last is the registry's first, so both ends of the registry are collaboration rows.
    ASSERT_EQ(collaboration.size(), 24);
    EXPECT_EQ(collaboration.first()->projectKey(), registry.last()->projectKey());
    EXPECT_EQ(collaboration.last()->projectKey(), registry.first()->projectKey());
    EXPECT_EQ(Projects::projectsInScope(Scope::other).size(), 2);
    EXPECT_TRUE(Projects::projectsInScopes({}).isEmpty());

    // Several scopes give their union in registry order, not in argument order. The repeated
    // civara adds nothing, leaving 12 rows.
    const QList<ProjectPtr> both = Projects::projectsInScopes({Scope::civara, Scope::other, Scope::civara});
    EXPECT_EQ(both.size(), 12);
    QStringList expected;
    for (const ProjectPtr &project : registry) {
        if (project->type() == Scope::civara || project->type() == Scope::other)
            expected.append(project->projectKey());
    }
    EXPECT_EQ(keys(both), expected);
}

TEST(Registry, Search)
{
    const QList<ProjectPtr> &registry = Projects::allProjects();
    // An empty or blank-only query returns the whole registry in order.
    EXPECT_EQ(keys(Projects::search("")), keys(registry));
    EXPECT_EQ(keys(Projects::search(" \t\n ")), keys(registry));

    // By title, case-insensitive, and by artist name when the title does not match.
    const ProjectPtr some = registry.at(40);
    const QString title = some->projectName();
    // The title in upper case must still find its row, and every hit must hold the title in its
    // name or in its artist name.
    const QList<ProjectPtr> byTitle = Projects::search(title.toUpper());
    EXPECT_TRUE(keys(byTitle).contains(some->projectKey()));
    for (const ProjectPtr &project : byTitle)
        EXPECT_TRUE(project->projectName().contains(title, Qt::CaseInsensitive)
                    || project->artistName().contains(title, Qt::CaseInsensitive));

    const QString artist = some->artistName();
    // The reference result is every registry row whose title or artist name holds the artist text,
    // in registry order.
    QStringList expected;
    for (const ProjectPtr &project : registry) {
        if (project->projectName().contains(artist, Qt::CaseInsensitive)
            || project->artistName().contains(artist, Qt::CaseInsensitive))
            expected.append(project->projectKey());
    }
    EXPECT_EQ(keys(Projects::search(artist.toLower())), expected);

    // The untrimmed query is matched: a leading blank must occur in the name.
    const QString word = title.section(' ', -1);
    // The word is the title's last space-separated word. With a leading blank, each hit must hold
    // the blank as well, which shows the query is not trimmed.
    const QList<ProjectPtr> blankFirst = Projects::search(" " + word);
    ASSERT_FALSE(blankFirst.isEmpty()) << "no name holds \" " << word.toStdString() << "\"";
    for (const ProjectPtr &project : blankFirst)
        EXPECT_TRUE(project->projectName().contains(" " + word, Qt::CaseInsensitive)
                    || project->artistName().contains(" " + word, Qt::CaseInsensitive));

    // Non-ASCII text matches without regard to case.
    const auto accented = std::find_if(registry.begin(), registry.end(), [](const ProjectPtr &p) {
        // The first row whose artist name holds a character outside ASCII.
        const QString name = p->artistName();
        return std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x80; });
    });
    ASSERT_NE(accented, registry.end());
    EXPECT_TRUE(keys(Projects::search((*accented)->artistName().toUpper())).contains((*accented)->projectKey()));

    EXPECT_TRUE(Projects::search("no project is called this").isEmpty());
    // An empty query in a scope equals the scope list, including the reversed order of civara.
    EXPECT_EQ(keys(Projects::searchInScope("", Scope::civara)), keys(Projects::projectsInScope(Scope::civara)));
}

TEST(Registry, LookupsHandOutIndependentValues)
{
    const ProjectPtr first = Projects::allProjects().first();
    const ProjectPtr found = Projects::projectForProjectId(first->contractAddress(), first->projectId());
    ASSERT_TRUE(found);
    // The lookup builds a new object rather than handing out the registry's pointer, so the
    // pointers differ while the keys agree.
    EXPECT_NE(found.get(), first.get());
    EXPECT_EQ(found->projectKey(), first->projectKey());
}

// Runs in a process of its own (tests/catalogue/extra.cmake), so that these threads are the
// registry's first users: all of them start their lookup at the same moment.
TEST(Registry, ConcurrentFirstUseSeesOneRegistry)
{
    constexpr int threads = 16;
    // The latch holds back every thread until all 16 have arrived, so that their first calls into
    // the registry happen together.
    std::latch start(threads);
    // The address of the registry list each thread sees. Equal addresses show that only one list
    // was built.
    std::array<const QList<ProjectPtr> *, threads> registries{};
    std::array<QString, threads> found;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            start.arrive_and_wait();
            const ProjectPtr project = Projects::projectForToken(VantorContract::mainnetAddress(), QStringLiteral("1000000"));
            // An empty key marks a lookup that found nothing.
            found[i] = project ? project->projectKey() : QString();
            registries[i] = &Projects::allProjects();
        });
    for (std::thread &worker : workers)
        worker.join();

    EXPECT_FALSE(found[0].isEmpty());
    EXPECT_FALSE(registries[0]->isEmpty());
    for (int i = 0; i < threads; ++i) {
        EXPECT_EQ(found[i], found[0]) << "thread " << i;
        EXPECT_EQ(registries[i], registries[0]) << "thread " << i;
    }
}

TEST(ItemViewRows, FiveRowsOfTheCatalogue)
{
    const auto rows = ItemViewProjects::all();
    const QSet<QString> listed = listedKeys();
    // Each row must be a listed Art Blocks ecosystem row on Ethereum mainnet, and a fresh lookup
    // by contract and project id must give the same key.
    for (const ProjectPtr &row : rows) {
        ASSERT_TRUE(row);
        EXPECT_TRUE(listed.contains(row->projectKey()));
        EXPECT_EQ(row->contractFamily(), ContractFamily::artBlocksEcosystem);
        EXPECT_EQ(row->network(), Network::ethereumMainnet);
        // Each call makes a new value with the same key.
        const ProjectPtr again = Projects::projectForProjectId(row->contractAddress(), row->projectId());
        EXPECT_EQ(key(again), row->projectKey());
    }
    // Five distinct keys show that all() returns five different rows.
    EXPECT_EQ(QSet<QString>({rows[0]->projectKey(), rows[1]->projectKey(), rows[2]->projectKey(), rows[3]->projectKey(),
                             rows[4]->projectKey()})
                  .size(),
              5);

    const ProjectPtr corner = ItemViewProjects::cornerEdgeBackgroundProject();
    EXPECT_EQ(corner->type(), Scope::civara);
    EXPECT_EQ(corner->preferredAsset(), PreferredAsset::static_);
    EXPECT_EQ(corner->contractAddress(), CivaraContract::mainnetAddress());

    const ProjectPtr collaboration = ItemViewProjects::orientationKeyProject();
    EXPECT_EQ(collaboration->type(), Scope::collaboration);
    EXPECT_EQ(collaboration->contractAddress(), ArtBlocksContract::mainnetAddress());
    // The orientation row is the registry's first row.
    EXPECT_EQ(collaboration->projectKey(), Projects::allProjects().first()->projectKey());

    int positionTwo = 0, positionFour = 0;
    // The three Vantor rows are counted by the underlying value of their scope: two with value 2
    // and one with value 4.
    for (const ProjectPtr &row : {ItemViewProjects::notifyOnlyProject(), ItemViewProjects::pointClickProject(),
                                  ItemViewProjects::secondNotifyOnlyProject()}) {
        EXPECT_EQ(row->contractAddress(), VantorContract::mainnetAddress());
        positionTwo += int(row->type()) == 2;
        positionFour += int(row->type()) == 4;
    }
    EXPECT_EQ(positionTwo, 2);
    EXPECT_EQ(positionFour, 1);
    // Rows 1 to 4 prefer the dynamic asset; row 0 is the corner row checked above as static.
    for (const ProjectPtr &row : {rows[1], rows[2], rows[3], rows[4]})
        EXPECT_EQ(row->preferredAsset(), PreferredAsset::dynamic);
}
