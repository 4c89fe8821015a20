#pragma once

#include "foundation/legacy/LegacyEntities.h"

// How playlists and their items are kept in the legacy store "Sablewick" (entities "Nft",
// "Playlist" and "PlaylistNft"). The classes keep no state of their own.
namespace CorePlaylist {

using Core::EntityDescription;
using Core::FetchRequest;
using Core::ManagedObject;
using Core::ManagedObjectContext;

class Nft : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(Nft)
    QUILLON_STORE_DATA(assetData, setAssetData)
    QUILLON_STORE_TEXT(assetDescription, setAssetDescription)
    QUILLON_STORE_URL(assetUrl, setAssetUrl)
    QUILLON_STORE_TEXT(contractAddress, setContractAddress)
    QUILLON_STORE_TEXT(creator, setCreator)
    QUILLON_STORE_URL(imageUrl, setImageUrl)
    QUILLON_STORE_TEXT(title, setTitle)
    QUILLON_STORE_TEXT(tokenId, setTokenId)
};

class PlaylistNft;

class Playlist : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(Playlist)
    QUILLON_STORE_BOOL(forceCache, setForceCache)
    QUILLON_STORE_TEXT(name, setName)
    QUILLON_STORE_TEXT(playlistId, setPlaylistId)

    // The playlist's items (PlaylistNft objects), in order.
    QList<std::shared_ptr<ManagedObject>> nfts() const { return objects(QStringLiteral("nfts")); }
    void setNfts(const QList<std::shared_ptr<ManagedObject>> &nfts) { setObjects(QStringLiteral("nfts"), nfts); }
};

// One stored playlist item; its play style is the two numbers and the flag of the item JSON.
class PlaylistNft : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(PlaylistNft)
    QUILLON_STORE_DATA(assetData, setAssetData)
    QUILLON_STORE_URL(assetUrl, setAssetUrl)
    QUILLON_STORE_TEXT(contractAddress, setContractAddress)
    QUILLON_STORE_TEXT(creator, setCreator)
    QUILLON_STORE_DOUBLE(duration, setDuration)
    QUILLON_STORE_URL(externalUrl, setExternalUrl)
    QUILLON_STORE_URL(imageUrl, setImageUrl)
    QUILLON_STORE_DOUBLE(loops, setLoops)
    QUILLON_STORE_TEXT(title, setTitle)
    QUILLON_STORE_TEXT(tokenId, setTokenId)
    QUILLON_STORE_BOOL(zoom, setZoom)

    // The playlist that holds the item, if any.
    std::shared_ptr<Playlist> playlist() const { return std::dynamic_pointer_cast<Playlist>(object(QStringLiteral("playlist"))); }
    void setPlaylist(const std::shared_ptr<Playlist> &playlist) { setObject(QStringLiteral("playlist"), playlist); }
};

} // namespace CorePlaylist

QUILLON_STORE_ENTITY_CLASS(CorePlaylist, Nft)
QUILLON_STORE_ENTITY_CLASS(CorePlaylist, Playlist)
QUILLON_STORE_ENTITY_CLASS(CorePlaylist, PlaylistNft)
