#pragma once

#include "wallet/CoreContract/Project.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

// The members of the older catalogue: one member type per project, grouped in one namespace
// per artist, read once from the compiled-in data file
// (qrc:/quillon/wallet/resources/legacy-catalogue.json).
namespace CoreContract {

// How a member stores its fields. named and event keep a changeable artist name; launchpad
// and event carry a launch number.
enum class Layout { plain, launchpad, named, event };

// The statics of a shuffled asset-URL provider: the files of one IPFS folder, named by
// asset ids that a seeded shuffle assigns to the tokens.
class ShuffledAssetUrlProvider
{
public:
    ShuffledAssetUrlProvider(qint64 firstAssetId, qint64 lastAssetId, qint64 shuffleSeed, QString ipfsCid,
                             QString assetFileExtension);

    // The folder's asset ids, ascending; built on first use.
    const QList<qint64> &assetIds() const;
    qint64 shuffleSeed() const { return m_shuffleSeed; }
    const QString &ipfsCid() const { return m_ipfsCid; }
    const QString &assetFileExtension() const { return m_assetFileExtension; }
    // The pinned gateway's origin followed by "/ipfs" (setting "walletIpfsGatewayOrigin"),
    // built on first use; invalid when the setting is not an allowed origin.
    const QUrl &baseUrl() const;

    // baseUrl / ipfsCid / <shuffled asset id>.<extension>, the asset id taken at position
    // tokenId mod count of the shuffled ids. The token id goes in unchanged. None for a
    // negative token id, no asset ids, a negative seed or no gateway.
    std::optional<QUrl> assetUrl(qint64 tokenId) const;

private:
    qint64 m_firstAssetId;
    qint64 m_lastAssetId;
    qint64 m_shuffleSeed;
    QString m_ipfsCid;
    QString m_assetFileExtension;
    mutable std::once_flag m_assetIdsOnce;
    mutable QList<qint64> m_assetIds;
    mutable std::once_flag m_baseUrlOnce;
    mutable QUrl m_baseUrl;
};

// The media-proxy address of a token: <walletMediaProxyOrigin>/<contract as written>/<token>.mp4.
// None when the setting is not an allowed origin.
std::optional<QUrl> mediaProxyAssetUrl(const QString &contractAddress, qint64 tokenId);

// One member type: the constants of one catalogue project.
class MemberType : public std::enable_shared_from_this<MemberType>
{
public:
    QString namespaceIdentifier; // the artist namespace, upper camel case
    QString namespaceName;       // the namespace's `name`
    QString typeName;            // the member, upper camel case
    Layout layout = Layout::plain;
    QString artistName;          // constant (plain, launchpad) or the starting value (named, event)
    QString contractAddress;
    qint64 projectId = 0;
    QString projectName;
    Projects::Scope scope = Projects::Scope::other;
    PreferredAsset preferredAsset = PreferredAsset::dynamic;
    std::optional<qint64> launchpadId;
    std::optional<QString> eventName;
    std::unique_ptr<ShuffledAssetUrlProvider> shuffled;
    bool customAssetUrlProvider = false;
    bool marketplaceImageLookup = false;

    // "Namespace.Type".
    QString name() const { return namespaceIdentifier + QLatin1Char('.') + typeName; }
    bool isMintableProject() const { return layout == Layout::launchpad || layout == Layout::event; }

    // A fresh project of this member.
    Project make() const;

    // The member type's own asset URL (shuffled folder or media proxy); none for other members.
    std::optional<QUrl> assetUrl(qint64 tokenId) const;
};

using MemberTypePtr = std::shared_ptr<const MemberType>;

// One artist namespace with its members in declaration order.
struct ArtistNamespace
{
    QString identifier;
    QString name;
    QList<MemberTypePtr> members;
};

namespace Members {

// Every namespace in declaration order.
const QList<ArtistNamespace> &namespaces();
// Every member type, namespace by namespace.
const QList<MemberTypePtr> &all();
// The member type called "Namespace.Type", or nullptr.
MemberTypePtr named(const QString &name);
// The one member that declares the marketplace image lookup.
MemberTypePtr imageLookupMember();

// Catalogue data as read from the file, for the registry and the family namespaces.
struct Data
{
    QString artBlocksAddress;
    QString civaraAddress;
    QString vantorAddress;
    QString vantorStaging;
    QString vantorFlexAddress;
    QString vantorFlexStaging;
    // Contracts whose every token belongs to project 0.
    QStringList singleProjectContracts;
    // Per scope (by position), the listed members in row order.
    std::array<QList<MemberTypePtr>, Projects::scopeCount> rows;
};
const Data &data();
// The reading error of the data file ("" when it read): a broken file leaves the catalogue empty.
QString loadError();

} // namespace Members
} // namespace CoreContract
