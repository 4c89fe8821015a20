/*
 * Gives the default address rules of two project kinds: the shuffled IPFS media file of a token
 * index, and a Highlight token page. Each returns none when its inputs are out of range.
 */
#include "catalogue/AssetUrlProviders.h"

#include "catalogue/CatalogueSettings.h"
#include "catalogue/Shuffles.h"
#include "platform/UrlText.h"

namespace Contracts {

std::optional<QUrl> ShuffledAssetUrlProvider::typeAssetUrl(qint64 index) const
{
    const QList<qint64> &numbers = assetNumbers();
    const qint64 seed = shuffleSeed();
    if (index < 0 || numbers.isEmpty() || seed < 0)
        return std::nullopt;
    const QList<qint64> shuffled = moduloShuffle(numbers, seed);
    // The index wraps around the list; with five numbers, index 7 takes the shuffled entry at
    // position 2.
    const qint64 number = shuffled.at(qsizetype(index % shuffled.size()));
    return CatalogueSettings::absoluteUrl(gatewayUrl().toString() + QLatin1Char('/') + ipfsFolderCid()
                                          + QLatin1Char('/') + QString::number(number) + QLatin1Char('.')
                                          + assetFileExtension());
}

std::optional<QUrl> HighlightProject::tokenPageUrl(qint64 tokenId) const
{
    const QString slug = projectSlug();
    if (tokenId < 0 || slug.isEmpty())
        return std::nullopt;
    return CatalogueSettings::absoluteUrl(CatalogueSettings::mintPageBase() + Platform::encodePathSegment(slug)
                                          + QStringLiteral("/t/") + QString::number(tokenId));
}

} // namespace Contracts
