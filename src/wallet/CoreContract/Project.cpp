/*
 * Names the catalogue scopes and builds full token ids by writing the project number in front of a
 * zero-padded project-scoped id. Project is a cheap value that shares its immutable MemberType and
 * forwards every constant to it. The artist name is the exception: Project keeps its own copy,
 * which only named and event layouts may change. The family addresses come from Members::data(),
 * so they are empty when the catalogue failed to load.
 */
#include "wallet/CoreContract/Project.h"

#include "platform/TokenIds.h"
#include "wallet/CoreContract/Members.h"

#include <array>

namespace CoreContract {

namespace {

struct ScopeNames
{
    const char *caseName;
    const char *title;
};

// Indexed by size_t(scope), so the entries must stay in the Scope enum's order.
constexpr std::array<ScopeNames, Projects::scopeCount> scopeNames = {{
    {"artistInResidence", "Artist In Residence"},
    {"collaboration", "Sablewick Collaborations"},
    {"saltLight", "Salt Light"},
    {"ironTide", "Iron Tide"},
    {"paleHarbor", "Pale Harbor"},
    {"quietSignal", "Quiet Signal"},
    {"driftEditions", "Drift Editions"},
    {"hollowReach", "Hollow Reach"},
    {"civara", "Civaras"},
    {"other", "Other Collections"},
}};

// The project number's digits followed by the scoped id with at least six digits, read back
// as a number; the scoped id itself when that cannot be done.
qint64 joinedTokenId(qint64 projectScopedTokenId, qint64 projectId)
{
    // Negative ids are passed back untouched, so they never reach the padding below.
    if (projectScopedTokenId < 0)
        return projectScopedTokenId;
    // Project 12 with scoped id 345 gives "12" + "000345", read back as 12000345. Scoped id
    // 1234567 is longer than six digits and gives 121234567.
    const QString text = QString::number(projectId)
        + QStringLiteral("%1").arg(projectScopedTokenId, 6, 10, QLatin1Char('0'));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Text that overflows qint64 makes toLongLong fail; the scoped id then comes back unchanged.
    return ok ? value : projectScopedTokenId;
}

} // namespace

namespace Projects {

QString rawValue(Scope scope)
{
    return QString::fromUtf8(scopeNames[size_t(scope)].title);
}

QString caseName(Scope scope)
{
    return QString::fromLatin1(scopeNames[size_t(scope)].caseName);
}

std::optional<Scope> scopeFromCaseName(const QString &name)
{
    for (size_t i = 0; i < scopeNames.size(); ++i) {
        if (name == QLatin1String(scopeNames[i].caseName))
            return Scope(i);
    }
    return std::nullopt;
}

// Display order differs from enum order, so callers that show scopes use this list rather than
// counting through the enum.
const QList<Scope> &allScopes()
{
    static const QList<Scope> scopes = {
        Scope::civara,      Scope::artistInResidence, Scope::collaboration, Scope::quietSignal,
        Scope::driftEditions, Scope::hollowReach,     Scope::paleHarbor,    Scope::ironTide,
        Scope::saltLight,   Scope::other,
    };
    return scopes;
}

qint64 tokenId(qint64 projectId, qint64 fromProjectScopedTokenId)
{
    // Takes its arguments in the opposite order to joinedTokenId and has no project-0 branch.
    return joinedTokenId(fromProjectScopedTokenId, projectId);
}

} // namespace Projects

QString ArtBlocksContract::address() { return Members::data().artBlocksAddress; }
QString CivaraContract::address() { return Members::data().civaraAddress; }
QString VantorContract::address() { return Members::data().vantorAddress; }
QString VantorContract::staging() { return Members::data().vantorStaging; }
QString VantorFlexContract::address() { return Members::data().vantorFlexAddress; }
QString VantorFlexContract::staging() { return Members::data().vantorFlexStaging; }

qint64 tokenIdFromProjectScoped(qint64 projectScopedTokenId, qint64 projectId)
{
    // Project 0 would join to the same number anyway, because the leading zeros drop when it is
    // read back: 0 with 7 gives "0000007", which is 7.
    if (projectId == 0)
        return projectScopedTokenId;
    return joinedTokenId(projectScopedTokenId, projectId);
}

qint64 projectScopedTokenIdOf(qint64 tokenId, qint64 projectId)
{
    return Platform::tokenIndexAfterProjectPrefix(tokenId, projectId);
}

// The artist name is copied once here. Later calls to setArtistName change only this Project,
// never the shared member.
Project::Project(std::shared_ptr<const MemberType> member)
    : m_member(std::move(member)), m_artistName(m_member->artistName)
{
}

QString Project::artistName() const
{
    return m_artistName;
}

bool Project::setArtistName(const QString &name)
{
    // Only the named and event layouts store a changeable name; for all others the member's
    // constant stands.
    if (m_member->layout != Layout::named && m_member->layout != Layout::event)
        return false;
    m_artistName = name;
    return true;
}

QString Project::contractAddress() const { return m_member->contractAddress; }
qint64 Project::projectId() const { return m_member->projectId; }
QString Project::projectName() const { return m_member->projectName; }
Projects::Scope Project::type() const { return m_member->scope; }
PreferredAsset Project::preferredAsset() const { return m_member->preferredAsset; }
bool Project::isMintableProject() const { return m_member->isMintableProject(); }
std::optional<qint64> Project::launchpadId() const { return m_member->launchpadId; }
std::optional<QString> Project::eventName() const { return m_member->eventName; }

QString Project::identifier() const
{
    // Uses the current artist name, so renaming a named or event project also changes its
    // identifier.
    return contractAddress() + QLatin1Char('_') + QString::number(projectId()) + QLatin1Char('_') + projectName()
        + QLatin1Char('_') + artistName();
}

qint64 Project::tokenId(qint64 projectScopedTokenId) const
{
    return tokenIdFromProjectScoped(projectScopedTokenId, projectId());
}

qint64 Project::tokenId(qint64 projectScopedTokenId, qint64 projectId)
{
    // Same rule as the member overload, but for any project number, with no member needed.
    return tokenIdFromProjectScoped(projectScopedTokenId, projectId);
}

qint64 Project::projectScopedTokenId(qint64 tokenId) const
{
    return projectScopedTokenIdOf(tokenId, projectId());
}

bool Project::isShuffledAssetUrlProvider() const { return m_member->shuffled != nullptr; }
bool Project::isCustomAssetUrlProvider() const { return m_member->customAssetUrlProvider; }

std::optional<QUrl> Project::assetUrl(qint64 tokenId) const
{
    // Shuffled folder first, then the media proxy, exactly as MemberType::assetUrl decides.
    return m_member->assetUrl(tokenId);
}

} // namespace CoreContract
