/*
 * Implements the shared, non-virtual behaviour of catalogue projects. Token ids are formed by
 * joining the project id's digits to a zero-padded index, and token indexes are read back through
 * the platform helper. Preview URLs are built per contract family from catalogue settings and the
 * shared preview table.
 */
#include "catalogue/Project.h"

#include "platform/TokenIds.h"

#include "catalogue/CatalogueData.h"
#include "catalogue/CatalogueSettings.h"
#include "catalogue/DecimalText.h"

namespace Contracts {

qint64 tokenIdFromIndex(qint64 index, qint64 projectId)
{
    // Project id 0 means the token id is the index itself, with no prefix to add.
    if (projectId == 0)
        return index;
    // The index in decimal, padded on the left with zeros to at least six digits (the sign,
    // if any, stays in front, as a number formatter writes it).
    const QString digits = DecimalText::padded(index, 6);
    // Project 14, index 5 gives "14" + "000005", read as 14000005; text that does not read as an
    // integer leaves the index unchanged.
    const std::optional<qint64> joined = DecimalText::readInteger(QString::number(projectId) + digits);
    return joined ? *joined : index;
}

qint64 Project::tokenIdFromIndex(qint64 index) const
{
    return Contracts::tokenIdFromIndex(index, projectId());
}

QString Project::projectKey() const
{
    return contractAddress() + QLatin1Char('_') + QString::number(projectId()) + QLatin1Char('_')
        + projectName() + QLatin1Char('_') + artistName();
}

qint64 Project::tokenIndex(qint64 tokenId) const
{
    return Platform::tokenIndexAfterProjectPrefix(tokenId, projectId());
}

QList<qint64> Project::tokenIds(const QList<qint64> &indexes) const
{
    QList<qint64> ids;
    ids.reserve(indexes.size());
    // The project id is read once for the whole list, not once per element.
    const qint64 id = projectId();
    for (qint64 index : indexes)
        ids.append(Contracts::tokenIdFromIndex(index, id));
    return ids;
}

std::optional<QUrl> Project::previewUrl() const
{
    QString text;
    switch (contractFamily()) {
    case Projects::ContractFamily::artBlocksEcosystem:
        // The preview is the project's token of index 0: for project 14 the file is 14000000.png
        // under the media proxy base.
        text = CatalogueSettings::mediaProxyBase() + contractAddress() + QLatin1Char('/')
            + QString::number(Contracts::tokenIdFromIndex(0, projectId())) + QStringLiteral(".png");
        break;
    case Projects::ContractFamily::foundation:
        text = CatalogueSettings::assetStoreBase() + contractAddress() + QStringLiteral("/1/nft.jpg");
        break;
    case Projects::ContractFamily::custom: {
        const QString contract = contractAddress().toLower();
        // Only the first table entry whose contract matches case-insensitively is used; a
        // non-empty folder CID wins over the entry's own image URL.
        for (const CatalogueData::PreviewEntry &entry : CatalogueData::shared().previewTable) {
            if (entry.contractAddress.toLower() != contract)
                continue;
            if (!entry.folderCid.isEmpty())
                text = CatalogueSettings::ipfsGatewayBase(1) + QStringLiteral("/ipfs/") + entry.folderCid
                    + QLatin1Char('/') + entry.fileName;
            else
                text = entry.imageUrl;
            break;
        }
        break;
    }
    }
    // With no matching entry the text stays empty, and absoluteUrl decides what that gives.
    return CatalogueSettings::absoluteUrl(text);
}

} // namespace Contracts
