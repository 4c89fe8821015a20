#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace Contracts {

class Project;

// A handle to one immutable project value. Lookups hand out handles that the caller owns.
using ProjectPtr = std::shared_ptr<const Project>;

// Which rendition of a project's tokens the screens show: the token's own live media
// (dynamic) or a still image of the token where the playlist item carries one (static).
enum class PreferredAsset { dynamic, static_ };

// The catalogue of on-chain art projects: its closed value sets, the registry and the
// lookups over it. Everything here may be used from any thread; the registry is built once,
// on first use, from the compiled-in catalogue data.
namespace Projects {

// Where a project belongs in the catalogue. Positions 2 to 11 are the collections.
enum class Scope {
    artistInResidence,
    collaboration,
    emberline,
    tidewell,
    quarrystone,
    halcyonArc,
    mossGate,
    lanternRow,
    cinderVale,
    northlight,
    saltmarsh,
    glasshouse,
    civara,
    other,
};
inline constexpr int scopeCount = 14;

// Every scope in declaration order.
QList<Scope> allScopes();
// The scope's title as shown to people ("Artist In Residence", a collection's own title...).
QString title(Scope scope);
// The case name of a scope ("artistInResidence", "emberline"...), as the data file writes it.
QString caseName(Scope scope);
std::optional<Scope> scopeFromCaseName(const QString &name);
// The display order of the scopes: every scope except `other`.
const QList<Scope> &scopeDisplayOrder();

// Which contract conventions a project's tokens follow.
enum class ContractFamily { artBlocksEcosystem, foundation, custom };
QString caseName(ContractFamily family);
std::optional<ContractFamily> contractFamilyFromCaseName(const QString &name);

// The chain of a contract, with its text form ("ethereum-mainnet", "ethereum-sepolia",
// "base-mainnet", "tezos").
enum class Network { ethereumMainnet, ethereumSepolia, baseMainnet, tezos };
QString rawValue(Network network);
// The network whose text form equals the text exactly; none for anything else.
std::optional<Network> networkFromRawValue(const QString &text);
// The JSON encoding: one string, the text form.
QJsonValue encode(Network network);

// The registry: the catalogue's listed projects in their significant order.
const QList<ProjectPtr> &allProjects();

// The project of a token, or nullptr. Contract addresses compare case-insensitively
// (nothing is trimmed). The only lookup the live path uses.
ProjectPtr projectForToken(const QString &contractAddress, const QString &tokenId);
ProjectPtr projectForToken(const QString &contractAddress, qint64 tokenId);

// The project id a token belongs to; none when the contract is not listed or the id cannot be read.
std::optional<qint64> projectIdForToken(const QString &contractAddress, const QString &tokenId);
std::optional<qint64> projectIdForToken(const QString &contractAddress, qint64 tokenId);

// The listed project with this contract and project id, or nullptr.
ProjectPtr projectForProjectId(const QString &contractAddress, qint64 projectId);

// Listed projects of one scope, in registry order; reversed for artistInResidence,
// collaboration and civara.
QList<ProjectPtr> projectsInScope(Scope scope);
// Listed projects whose scope is one of these, in registry order, never reversed.
QList<ProjectPtr> projectsInScopes(const QList<Scope> &scopes);
// Listed projects whose title, or else artist name, contains the query (case-insensitive).
// A blank query gives the whole registry.
QList<ProjectPtr> search(const QString &query);
// search() kept to one scope, reversed like projectsInScope().
QList<ProjectPtr> searchInScope(const QString &query, Scope scope);

} // namespace Projects
} // namespace Contracts
