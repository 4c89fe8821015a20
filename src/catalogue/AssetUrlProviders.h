#pragma once

#include "catalogue/Project.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace Contracts {

// A project whose token media lie in one IPFS folder, one file per asset number; a seeded
// shuffle of the asset numbers decides which file belongs to which token index.
// The members marked type-level answer from constants of the catalogue type alone.
class ShuffledAssetUrlProvider : public virtual Project
{
public:
    // Type-level: the asset numbers of a closed range, ascending (built once, then shared).
    virtual const QList<qint64> &assetNumbers() const = 0;
    // Type-level: the shuffle's seed, a positive constant.
    virtual qint64 shuffleSeed() const = 0;
    // Type-level: the folder's content identifier.
    virtual QString ipfsFolderCid() const = 0;
    // Type-level: "png" or "jpg", without the dot.
    virtual QString assetFileExtension() const = 0;
    // Type-level: the gateway base, an https address whose path is "/ipfs" (built once).
    virtual QUrl gatewayUrl() const = 0;

    // Type-level: the media file of the token with this index. The default form shuffles the
    // asset numbers with moduloShuffle and takes the one at index modulo their count:
    // gateway "/" folder "/" number "." extension. None for a negative index, an empty
    // asset-number list or a negative seed.
    virtual std::optional<QUrl> typeAssetUrl(qint64 index) const;
    // The same address asked of a value: always typeAssetUrl(index).
    std::optional<QUrl> assetUrl(qint64 index) const { return typeAssetUrl(index); }
};

// A project that builds its token media address by a rule of its own.
class CustomAssetUrlProvider : public virtual Project
{
public:
    // Type-level: the media address of the token; none for a negative token id.
    virtual std::optional<QUrl> typeAssetUrl(qint64 tokenId) const = 0;
    std::optional<QUrl> assetUrl(qint64 tokenId) const { return typeAssetUrl(tokenId); }
};

// A project minted on the Highlight platform.
class HighlightProject : public virtual Project
{
public:
    // The project's id on the platform (24 lower-case hexadecimal characters in the catalogue).
    virtual QString projectSlug() const = 0;
    // The project's mint vector on the platform.
    virtual qint64 mintVectorId() const = 0;
    // The token's page: mint page base, slug, "/t/", token id. None for a negative token id
    // or an empty slug.
    virtual std::optional<QUrl> tokenPageUrl(qint64 tokenId) const;
};

// A project that names a shuffled artist per token. No catalogue type implements it.
class ShuffledArtistProvider : public virtual Project
{
public:
    virtual QString shuffledArtistName(qint64 tokenId) const = 0;
};

} // namespace Contracts
