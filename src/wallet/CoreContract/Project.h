#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <limits>
#include <memory>
#include <optional>

// The older project catalogue that the wallet-holdings client maps holdings onto. It stands
// apart from the live catalogue (src/catalogue): some names are the same, nothing is shared.
namespace CoreContract {

class MemberType;

// Whether a project's tokens are preferably shown live or as a still rendition.
enum class PreferredAsset { dynamic, static_ };

namespace Projects {

// The catalogue section a project belongs to. Positions 2 to 7 are the maker's published
// collection editions.
enum class Scope {
    artistInResidence,
    collaboration,
    saltLight,
    ironTide,
    paleHarbor,
    quietSignal,
    driftEditions,
    hollowReach,
    civara,
    other,
};
inline constexpr int scopeCount = 10;

// The scope's title ("Artist In Residence", "Civaras"...).
QString rawValue(Scope scope);
// The case name as the data file writes it ("artistInResidence").
QString caseName(Scope scope);
std::optional<Scope> scopeFromCaseName(const QString &name);
// All ten scopes in the catalogue's display order: civara first, other last.
const QList<Scope> &allScopes();

// The token id of the token with this project-scoped id in project `projectId`: the project
// number's digits followed by the scoped id written with at least six digits. A result that
// cannot be formed (a negative scoped id, an overflow) gives the scoped id unchanged.
qint64 tokenId(qint64 projectId, qint64 fromProjectScopedTokenId);

} // namespace Projects

// The contract families: contracts that carry many projects, each under its own number.
namespace ArtBlocksContract {
QString address();
}
namespace CivaraContract {
QString address();
}
namespace VantorContract {
QString address();
QString staging();
}
namespace VantorFlexContract {
QString address();
QString staging();
}

// The token id of a project-scoped token id in project `projectId` (project 0 keeps the id).
qint64 tokenIdFromProjectScoped(qint64 projectScopedTokenId, qint64 projectId);
// The project-scoped token id of a token id: the project number's digits removed once from
// the front of its decimal text, then every leading zero; 0 when nothing readable is left.
qint64 projectScopedTokenIdOf(qint64 tokenId, qint64 projectId);

// The seeded Fisher-Yates shuffle: for i from n down to 1, swap positions i - 1 and
// (seed + i) mod i. No random source takes part. None for a negative seed, or one so large
// that seed + n overflows: outside those limits the positions would not be in the list.
template <typename T>
std::optional<QList<T>> fisherYatesShuffle(qint64 seed, QList<T> array)
{
    const qint64 n = array.size();
    if (seed < 0 || seed > std::numeric_limits<qint64>::max() - n)
        return std::nullopt;
    for (qint64 i = n; i >= 1; --i) {
        const qint64 j = (seed + i) % i;
        if (j != i - 1)
            array.swapItemsAt(qsizetype(i - 1), qsizetype(j));
    }
    return array;
}

// Something that can still be minted. Part of the catalogue's vocabulary; no member answers it.
class Mintable
{
public:
    virtual ~Mintable() = default;
    virtual bool isMintable() const = 0;
};

// One catalogue project: a member of the catalogue (see Members.h) as a value, copied
// freely. All fields are constants of the member except the artist name of the named and
// event layouts, which the holder may change on its own copy.
class Project
{
public:
    // A project of this member with the member's constants (the member's initializer).
    explicit Project(std::shared_ptr<const MemberType> member);

    QString artistName() const;
    QString contractAddress() const;
    qint64 projectId() const;
    QString projectName() const;
    Projects::Scope type() const;
    PreferredAsset preferredAsset() const;

    // Only the named and event layouts store their artist name; false (nothing changed) for the others.
    bool setArtistName(const QString &name);

    // Mintable projects (launchpad and event layouts) carry their launch number.
    bool isMintableProject() const;
    std::optional<qint64> launchpadId() const;
    // The event member's lower-case slug.
    std::optional<QString> eventName() const;

    // contractAddress "_" projectId "_" projectName "_" artistName, nothing escaped.
    QString identifier() const;
    qint64 tokenId(qint64 projectScopedTokenId) const;
    static qint64 tokenId(qint64 projectScopedTokenId, qint64 projectId);
    qint64 projectScopedTokenId(qint64 tokenId) const;

    // Asset-URL providers (shuffled IPFS folder or the media proxy): the token's media URL,
    // the same as the member's own assetUrl(). None for other projects and outside the
    // provider's limits.
    bool isShuffledAssetUrlProvider() const;
    bool isCustomAssetUrlProvider() const;
    std::optional<QUrl> assetUrl(qint64 tokenId) const;

    const MemberType &member() const { return *m_member; }

private:
    std::shared_ptr<const MemberType> m_member;
    QString m_artistName;
};

} // namespace CoreContract
