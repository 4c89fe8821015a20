#pragma once

#include "catalogue/AssetUrlProviders.h"
#include "catalogue/Project.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace Contracts {

namespace CatalogueData {
struct CatalogueType;
}

// A catalogue row: the value of one catalogue type, every field a constant of the type.
// Types are named "ArtistNamespace.TypeName" in the catalogue data.
class CatalogueProject : public virtual Project
{
public:
    // A new value of the named catalogue type (providers and Highlight projects come as their
    // subclasses); nullptr for a name the catalogue does not know.
    static std::shared_ptr<CatalogueProject> init(const QString &typeName);
    // The names of every catalogue type, in the data file's order.
    static QStringList typeNames();

    QString typeName() const;
    // Type-level: the token ids of a Tezos type (empty for other types).
    QList<qint64> tezosTokenIds() const;
    // The launchpad id of the launchpad-minted type; none for every other type.
    std::optional<qint64> launchpadId() const;

    QString artistName() const override { return m_artistName; }
    QString contractAddress() const override { return m_contractAddress; }
    QString typeContractAddress() const override;
    Projects::ContractFamily contractFamily() const override { return m_contractFamily; }
    Projects::Network network() const override { return m_network; }
    Projects::Network typeNetwork() const override;
    qint64 projectId() const override { return m_projectId; }
    QString projectName() const override { return m_projectName; }
    Projects::Scope type() const override { return m_type; }
    PreferredAsset preferredAsset() const override { return m_preferredAsset; }
    std::shared_ptr<Project> clone() const override;

    explicit CatalogueProject(std::shared_ptr<const CatalogueData::CatalogueType> type);

protected:
    std::shared_ptr<const CatalogueData::CatalogueType> m_catalogueType;

private:
    QString m_artistName;
    QString m_contractAddress;
    Projects::ContractFamily m_contractFamily;
    Projects::Network m_network;
    qint64 m_projectId;
    QString m_projectName;
    Projects::Scope m_type;
    PreferredAsset m_preferredAsset;
};

class ShuffledCatalogueProject : public CatalogueProject, public ShuffledAssetUrlProvider
{
public:
    using CatalogueProject::CatalogueProject;
    const QList<qint64> &assetNumbers() const override;
    qint64 shuffleSeed() const override;
    QString ipfsFolderCid() const override;
    QString assetFileExtension() const override;
    QUrl gatewayUrl() const override;
    std::optional<QUrl> typeAssetUrl(qint64 index) const override;
    std::shared_ptr<Project> clone() const override;
};

class CustomUrlCatalogueProject : public CatalogueProject, public CustomAssetUrlProvider
{
public:
    using CatalogueProject::CatalogueProject;
    std::optional<QUrl> typeAssetUrl(qint64 tokenId) const override;
    std::shared_ptr<Project> clone() const override;
};

class HighlightCatalogueProject : public CatalogueProject, public HighlightProject
{
public:
    explicit HighlightCatalogueProject(std::shared_ptr<const CatalogueData::CatalogueType> type);
    QString projectSlug() const override { return m_projectSlug; }
    qint64 mintVectorId() const override { return m_mintVectorId; }
    // Change this copy's fields; other values of the type keep the type's constants.
    void setProjectSlug(const QString &slug) { m_projectSlug = slug; }
    void setMintVectorId(qint64 id) { m_mintVectorId = id; }
    std::shared_ptr<Project> clone() const override;

private:
    QString m_projectSlug;
    qint64 m_mintVectorId;
};

} // namespace Contracts
