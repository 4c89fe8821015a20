/*
 * Builds, once and on first use, a read-only catalogue of projects grouped by scope from the
 * compiled-in member data, along with the lists of single- and multi-project contract addresses.
 * It answers lookups from a token or a project number to a project. Every public accessor reads
 * the same lazily built registry, so no setup call is needed before any of them. A token lookup
 * first derives a project number from the contract and token id, then scans the joined list for
 * the first entry with that contract and number. Every address comparison ignores letter case.
 */
#include "wallet/CoreContract/Projects.h"

#include "wallet/CoreContract/Members.h"

#include <QRegularExpression>
#include <array>

namespace CoreContract {

bool isEqualToContract(const QString &address, const QString &other)
{
    return address.toLower() == other.toLower();
}

namespace Projects {

namespace {

// Holds one project list per scope, indexed by the scope's integer value, plus the nine-scope join
// and the two contract address lists.
struct Registry
{
    std::array<QList<Project>, scopeCount> lists;
    QList<Project> all;
    QStringList single;
    QStringList multi;
};

const Registry &registry()
{
    // The function-local static is set by the lambda exactly once, even when several threads call
    // first at the same time; later calls return the same object.
    static const Registry built = [] {
        Registry r;
        const Members::Data &data = Members::data();
        for (int s = 0; s < scopeCount; ++s) {
            QList<Project> &list = r.lists[size_t(s)];
            for (const MemberTypePtr &member : data.rows[size_t(s)])
                list.append(member->make());
            // These two scopes are stored last row first, and both projects() and all() see that
            // reversed order.
            if (Scope(s) == Scope::artistInResidence || Scope(s) == Scope::collaboration)
                std::reverse(list.begin(), list.end());
        }
        // This fixed join order decides which entry projectForProjectId finds first when two
        // entries share a contract and number. Scope::other is left out, so its projects are never
        // found by the lookups.
        for (Scope s : {Scope::civara, Scope::saltLight, Scope::ironTide, Scope::paleHarbor, Scope::quietSignal,
                        Scope::driftEditions, Scope::hollowReach, Scope::collaboration, Scope::artistInResidence})
            r.all += r.lists[size_t(s)];
        r.single = data.singleProjectContracts;
        r.multi = {data.artBlocksAddress, data.civaraAddress, data.vantorAddress,
                   data.vantorStaging, data.vantorFlexAddress, data.vantorFlexStaging};
        // Drops empty address fields so they take no part in matching.
        r.multi.removeAll(QString());
        return r;
    }();
    return built;
}

bool contains(const QStringList &contracts, const QString &address)
{
    for (const QString &contract : contracts) {
        if (isEqualToContract(address, contract))
            return true;
    }
    return false;
}

// An optional sign, then decimal digits only.
std::optional<qint64> decimal(const QString &text)
{
    // The anchored pattern rejects spaces, decimal points and empty text before toLongLong sees
    // them. Digits that overflow qint64 still match the pattern and are then rejected through the
    // ok flag.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

const QList<Project> &all() { return registry().all; }
const QList<Project> &projects(Scope scope) { return registry().lists[size_t(scope)]; }
const QList<Project> &artistInResidence() { return projects(Scope::artistInResidence); }
const QList<Project> &collaborations() { return projects(Scope::collaboration); }
const QList<Project> &saltLight() { return projects(Scope::saltLight); }
const QList<Project> &ironTide() { return projects(Scope::ironTide); }
const QList<Project> &paleHarbor() { return projects(Scope::paleHarbor); }
const QList<Project> &quietSignal() { return projects(Scope::quietSignal); }
const QList<Project> &driftEditions() { return projects(Scope::driftEditions); }
const QList<Project> &hollowReach() { return projects(Scope::hollowReach); }
const QList<Project> &civaras() { return projects(Scope::civara); }
const QList<Project> &other() { return projects(Scope::other); }
const QStringList &singleProjectContracts() { return registry().single; }
const QStringList &multiProjectContracts() { return registry().multi; }

std::optional<qint64> projectId(const QString &contractAddress, const QString &tokenId)
{
    // Single-project contracts are checked first, so an address on both lists is treated as
    // single-project.
    if (contains(singleProjectContracts(), contractAddress))
        return 0;
    if (!contains(multiProjectContracts(), contractAddress))
        return std::nullopt;
    // On a multi-project contract, "12000045" has eight characters, chops to "12" and gives 12.
    // "999999" has six characters and gives 0, and "1000000" gives 1.
    if (tokenId.size() < 7)
        return 0;
    return decimal(tokenId.chopped(6));
}

std::optional<qint64> projectId(const QString &contractAddress, qint64 tokenId)
{
    return projectId(contractAddress, QString::number(tokenId));
}

std::optional<Project> projectForProjectId(const QString &contractAddress, qint64 projectId)
{
    // A linear scan over all(); the first match in join order wins.
    for (const Project &project : all()) {
        if (isEqualToContract(contractAddress, project.contractAddress()) && project.projectId() == projectId)
            return project;
    }
    return std::nullopt;
}

std::optional<Project> projectForToken(const QString &contractAddress, const QString &tokenId)
{
    // Without a project number there is no project, so unknown contracts never reach the scan.
    const std::optional<qint64> id = projectId(contractAddress, tokenId);
    if (!id)
        return std::nullopt;
    return projectForProjectId(contractAddress, *id);
}

std::optional<Project> projectForToken(const QString &contractAddress, qint64 tokenId)
{
    return projectForToken(contractAddress, QString::number(tokenId));
}

} // namespace Projects
} // namespace CoreContract
