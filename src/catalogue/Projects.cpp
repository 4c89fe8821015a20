/*
 * Builds the project registry once from the compiled-in catalogue data and answers lookups over
 * it: by token, by contract and project id, by scope and by text search. Every lookup walks
 * allProjects() in registry order and hands out clones, so callers never hold the registry's own
 * values. Token lookups first try the tezosCases table, then derive a project id from the token
 * id's leading digits and match it against the registry. Scope names come from a table that must
 * stay in enum declaration order.
 */
#include "catalogue/Projects.h"

#include "catalogue/CatalogueData.h"
#include "catalogue/CatalogueProject.h"
#include "catalogue/DecimalText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Contracts::Projects {

namespace {

struct ScopeName
{
    Scope scope;
    const char *name;
};

// Entries must stay in Scope declaration order: caseName() indexes this table by the enum's
// integer value, and allScopes() returns it as listed.
constexpr ScopeName scopeNames[scopeCount] = {
    {Scope::artistInResidence, "artistInResidence"},
    {Scope::collaboration, "collaboration"},
    {Scope::emberline, "emberline"},
    {Scope::tidewell, "tidewell"},
    {Scope::quarrystone, "quarrystone"},
    {Scope::halcyonArc, "halcyonArc"},
    {Scope::mossGate, "mossGate"},
    {Scope::lanternRow, "lanternRow"},
    {Scope::cinderVale, "cinderVale"},
    {Scope::northlight, "northlight"},
    {Scope::saltmarsh, "saltmarsh"},
    {Scope::glasshouse, "glasshouse"},
    {Scope::civara, "civara"},
    {Scope::other, "other"},
};

// Addresses match case-insensitively but untrimmed, so surrounding spaces make two addresses
// differ.
bool sameContract(const QString &a, const QString &b)
{
    return a.toLower() == b.toLower();
}

// projectsInScope() and searchInScope() list these three scopes in reverse registry order.
bool reversedScope(Scope scope)
{
    return scope == Scope::artistInResidence || scope == Scope::collaboration || scope == Scope::civara;
}

ProjectPtr copyOf(const ProjectPtr &project)
{
    // Cloning keeps the registry's values out of callers' hands; a null handle stays null.
    return project ? ProjectPtr(project->clone()) : nullptr;
}

// Drops the last six user-perceived characters of a token id; none when it has six or fewer.
std::optional<QString> withoutLastSixCharacters(const QString &tokenId)
{
    // Pure ASCII text has one character per UTF-16 unit, so the grapheme scan can be skipped.
    bool ascii = true;
    for (QChar c : tokenId) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        if (tokenId.size() <= 6)
            return std::nullopt;
        return tokenId.left(tokenId.size() - 6);
    }
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tokenId);
    for (qsizetype position = finder.toNextBoundary(); position != -1; position = finder.toNextBoundary())
        boundaries.append(position);
    // boundaries holds the end of every character; there are boundaries.size() characters.
    if (boundaries.size() <= 6)
        return std::nullopt;
    // With ten characters, at(3) is the end of the fourth character, so four characters are kept
    // and the last six dropped.
    return tokenId.left(boundaries.at(boundaries.size() - 7));
}

} // namespace

QList<Scope> allScopes()
{
    QList<Scope> scopes;
    for (const ScopeName &entry : scopeNames)
        scopes.append(entry.scope);
    return scopes;
}

QString title(Scope scope)
{
    switch (scope) {
    case Scope::artistInResidence:
        return QStringLiteral("Artist In Residence");
    case Scope::collaboration:
        return QStringLiteral("Sablewick Collaborations");
    case Scope::civara:
        return QStringLiteral("Civaras");
    case Scope::other:
        return QStringLiteral("Other Collections");
    default:
        // Collections sit at enum positions 2 to 11, so emberline (2) reads title 0 and glasshouse
        // (11) reads title 9; collectionTitles must keep that order.
        return CatalogueData::shared().collectionTitles.at(size_t(int(scope) - 2));
    }
}

QString caseName(Scope scope)
{
    return QLatin1String(scopeNames[int(scope)].name);
}

std::optional<Scope> scopeFromCaseName(const QString &name)
{
    for (const ScopeName &entry : scopeNames) {
        if (name == QLatin1String(entry.name))
            return entry.scope;
    }
    return std::nullopt;
}

const QList<Scope> &scopeDisplayOrder()
{
    static const QList<Scope> order = {
        Scope::glasshouse, Scope::northlight, Scope::saltmarsh, Scope::civara, Scope::artistInResidence,
        Scope::collaboration, Scope::cinderVale, Scope::halcyonArc, Scope::mossGate, Scope::lanternRow,
        Scope::quarrystone, Scope::tidewell, Scope::emberline,
    };
    return order;
}

QString caseName(ContractFamily family)
{
    switch (family) {
    case ContractFamily::artBlocksEcosystem:
        return QStringLiteral("artBlocksEcosystem");
    case ContractFamily::foundation:
        return QStringLiteral("foundation");
    case ContractFamily::custom:
        return QStringLiteral("custom");
    }
    return {};
}

std::optional<ContractFamily> contractFamilyFromCaseName(const QString &name)
{
    // Matches exactly and case-sensitively against the names caseName() returns.
    for (ContractFamily family : {ContractFamily::artBlocksEcosystem, ContractFamily::foundation, ContractFamily::custom}) {
        if (caseName(family) == name)
            return family;
    }
    return std::nullopt;
}

QString rawValue(Network network)
{
    switch (network) {
    case Network::ethereumMainnet:
        return QStringLiteral("ethereum-mainnet");
    case Network::ethereumSepolia:
        return QStringLiteral("ethereum-sepolia");
    case Network::baseMainnet:
        return QStringLiteral("base-mainnet");
    case Network::tezos:
        return QStringLiteral("tezos");
    }
    return {};
}

std::optional<Network> networkFromRawValue(const QString &text)
{
    for (Network network : {Network::ethereumMainnet, Network::ethereumSepolia, Network::baseMainnet, Network::tezos}) {
        if (rawValue(network) == text)
            return network;
    }
    return std::nullopt;
}

QJsonValue encode(Network network)
{
    return QJsonValue(rawValue(network));
}

const QList<ProjectPtr> &allProjects()
{
    // The lambda runs once, on the first call; the language makes this static initialisation
    // thread-safe, and the list is never changed afterwards.
    static const QList<ProjectPtr> registry = [] {
        QList<ProjectPtr> projects;
        // Each registry type becomes a project through CatalogueProject::init, by its name.
        for (const auto &type : CatalogueData::shared().registry)
            projects.append(CatalogueProject::init(type->name));
        return projects;
    }();
    return registry;
}

std::optional<qint64> projectIdForToken(const QString &contractAddress, const QString &tokenId)
{
    // The first listed project with a matching contract decides the answer; later projects on the
    // same contract are not consulted.
    for (const ProjectPtr &project : allProjects()) {
        if (!sameContract(project->contractAddress(), contractAddress))
            continue;
        // Outside the artBlocksEcosystem family every token counts as project 0.
        if (project->contractFamily() != ContractFamily::artBlocksEcosystem)
            return 0;
        // Token id "14000005" leaves "14", read as project 14; a token id of six characters or
        // fewer, such as "5", gives project 0.
        const std::optional<QString> leading = withoutLastSixCharacters(tokenId);
        if (!leading)
            return 0;
        return DecimalText::readInteger(*leading);
    }
    return std::nullopt;
}

std::optional<qint64> projectIdForToken(const QString &contractAddress, qint64 tokenId)
{
    // Numbers go through their decimal text so both overloads share one path.
    return projectIdForToken(contractAddress, QString::number(tokenId));
}

namespace {

ProjectPtr tezosCase(const QString &contractAddress, qint64 tokenId)
{
    for (const auto &type : CatalogueData::shared().tezosCases) {
        // A tezosCases entry matches by contract and by its explicit list of token ids, not by a
        // project id prefix.
        if (sameContract(type->contractAddress, contractAddress) && type->tezosTokenIds.contains(tokenId))
            return CatalogueProject::init(type->name);
    }
    return nullptr;
}

ProjectPtr registryEntry(const QString &contractAddress, const QString &tokenId)
{
    const std::optional<qint64> projectId = projectIdForToken(contractAddress, tokenId);
    if (!projectId)
        return nullptr;
    // The derived project id is checked against the registry; a listed contract without that id
    // gives nullptr.
    return projectForProjectId(contractAddress, *projectId);
}

} // namespace

ProjectPtr projectForToken(const QString &contractAddress, const QString &tokenId)
{
    // Only token ids that read as integers can match a tezosCases entry; any other text goes
    // straight to the registry path.
    if (const std::optional<qint64> number = DecimalText::readInteger(tokenId)) {
        if (ProjectPtr project = tezosCase(contractAddress, *number))
            return project;
    }
    return registryEntry(contractAddress, tokenId);
}

ProjectPtr projectForToken(const QString &contractAddress, qint64 tokenId)
{
    if (ProjectPtr project = tezosCase(contractAddress, tokenId))
        return project;
    return registryEntry(contractAddress, QString::number(tokenId));
}

ProjectPtr projectForProjectId(const QString &contractAddress, qint64 projectId)
{
    for (const ProjectPtr &project : allProjects()) {
        if (sameContract(project->contractAddress(), contractAddress) && project->projectId() == projectId)
            return copyOf(project);
    }
    return nullptr;
}

QList<ProjectPtr> projectsInScope(Scope scope)
{
    QList<ProjectPtr> list = projectsInScopes({scope});
    if (reversedScope(scope))
        std::reverse(list.begin(), list.end());
    return list;
}

QList<ProjectPtr> projectsInScopes(const QList<Scope> &scopes)
{
    QList<ProjectPtr> list;
    for (const ProjectPtr &project : allProjects()) {
        if (scopes.contains(project->type()))
            list.append(copyOf(project));
    }
    return list;
}

QList<ProjectPtr> search(const QString &query)
{
    QList<ProjectPtr> list;
    // Whitespace-only queries count as blank, but a non-blank query is matched untrimmed, so "
    // rose" needs the leading space in the title or artist name.
    const bool blank = query.trimmed().isEmpty();
    for (const ProjectPtr &project : allProjects()) {
        if (blank || project->projectName().contains(query, Qt::CaseInsensitive)
            || project->artistName().contains(query, Qt::CaseInsensitive))
            list.append(copyOf(project));
    }
    return list;
}

QList<ProjectPtr> searchInScope(const QString &query, Scope scope)
{
    QList<ProjectPtr> list;
    // search() already returns clones, so entries are appended without copying again.
    for (const ProjectPtr &project : search(query)) {
        if (project->type() == scope)
            list.append(project);
    }
    // Reversal comes after filtering, giving the same order as projectsInScope() for that scope.
    if (reversedScope(scope))
        std::reverse(list.begin(), list.end());
    return list;
}

} // namespace Contracts::Projects
