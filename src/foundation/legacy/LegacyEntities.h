/*
 * Declares the legacy store's entity classes over ManagedObject using two kinds of macro.
 * QUILLON_LEGACY_ENTITY supplies construction and the fetch request, and each QUILLON_STORE_ macro
 * declares one attribute's getter and setter. Objects are made with create or insertNew. insertNew
 * looks up the entity description in the context's model by the class name, so each class name
 * must match an entity name in that model. The two list relations are read and written by their
 * text key through objects and setObjects.
 */
#pragma once

#include "foundation/legacy/store/FetchRequest.h"
#include "foundation/legacy/store/ManagedObjectContext.h"

// The classes of the five entities of the legacy store. They keep no state of their own:
// every accessor reads or writes the stored object.
namespace Core {

// Makes the entity's class for `Class` and its fetch request for every object of the entity.
#define QUILLON_LEGACY_ENTITY(Class)                                                                  \
public:                                                                                               \
    using ManagedObject::ManagedObject;                                                               \
    static QString entityName() { return QStringLiteral(#Class); }                                    \
    static FetchRequest fetchRequest() { return FetchRequest(entityName()); }                         \
    static std::shared_ptr<Class> create(std::shared_ptr<const EntityDescription> entity, ManagedObjectContext *context) \
    {                                                                                                 \
        return make<Class>(std::move(entity), context);                                               \
    }                                                                                                 \
    static std::shared_ptr<Class> insertNew(ManagedObjectContext *context)                            \
    {                                                                                                 \
        return create(context->model()->entity(entityName()), context);                               \
    }

// An item stored by its contract address and token id, with its raw bytes kept as data.
class AnyNft : public ManagedObject
{
    // The macro opens a public section, so the members declared after it are public.
    QUILLON_LEGACY_ENTITY(AnyNft)
    QUILLON_STORE_TEXT(contractAddress, setContractAddress)
    QUILLON_STORE_DATA(rawData, setRawData)
    QUILLON_STORE_TEXT(tokenId, setTokenId)
};

// An item of the older playlists, with its media address, cached asset data and playback
// attributes; it also links back to the playlists that hold it.
class Nft_Legacy : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(Nft_Legacy)
    QUILLON_STORE_DATA(assetData, setAssetData)
    QUILLON_STORE_URL(assetUrl, setAssetUrl)
    QUILLON_STORE_TEXT(contractAddress, setContractAddress)
    QUILLON_STORE_TEXT(creator, setCreator)
    QUILLON_STORE_DOUBLE(duration, setDuration)
    QUILLON_STORE_BOOL(forceCache, setForceCache)
    QUILLON_STORE_DOUBLE(loops, setLoops)
    QUILLON_STORE_TEXT(title, setTitle)
    QUILLON_STORE_TEXT(tokenId, setTokenId)
    QUILLON_STORE_BOOL(zoom, setZoom)

    // The playlists that hold this item (unordered).
    QList<std::shared_ptr<ManagedObject>> playlists() const { return objects(QStringLiteral("playlists")); }
    // Replaces the whole relation under the key "playlists". The key is given as text, so it must
    // match the model's relation name exactly.
    void setPlaylists(const QList<std::shared_ptr<ManagedObject>> &playlists) { setObjects(QStringLiteral("playlists"), playlists); }
};

// A named playlist with an id and an attribution switch; its items come through the "nfts"
// relation.
class Playlist_Legacy : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(Playlist_Legacy)
    QUILLON_STORE_TEXT(name, setName)
    QUILLON_STORE_TEXT(playlistId, setPlaylistId)
    QUILLON_STORE_BOOL(showAttribution, setShowAttribution)

    // The playlist's items, in the playlist's order.
    QList<std::shared_ptr<ManagedObject>> nfts() const { return objects(QStringLiteral("nfts")); }
    // Works like setPlaylists, under the key "nfts"; the order of the list given becomes the
    // playlist's order.
    void setNfts(const QList<std::shared_ptr<ManagedObject>> &nfts) { setObjects(QStringLiteral("nfts"), nfts); }
};

// A registered screen with its ids, placement and local cache address; locationPriority is stored
// as text.
class Screen_Legacy : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(Screen_Legacy)
    QUILLON_STORE_TEXT(group, setGroup)
    QUILLON_STORE_TEXT(id_raw, setId_raw)
    QUILLON_STORE_URL(localCacheUrl, setLocalCacheUrl)
    QUILLON_STORE_TEXT(location, setLocation)
    QUILLON_STORE_TEXT(locationPriority, setLocationPriority)
    QUILLON_STORE_TEXT(name, setName)
    QUILLON_STORE_TEXT(registrationCode, setRegistrationCode)
    QUILLON_STORE_TEXT(screenId, setScreenId)
    QUILLON_STORE_TEXT(urlComponent, setUrlComponent)
};

// A stored error message together with its creation time.
class TestError : public ManagedObject
{
    QUILLON_LEGACY_ENTITY(TestError)
    QUILLON_STORE_DATE(createdAt, setCreatedAt)
    QUILLON_STORE_TEXT(primaryMessage, setPrimaryMessage)
};

} // namespace Core

// These take the namespace and the class name as separate arguments and stand outside namespace
// Core, one line for each of the five classes.
QUILLON_STORE_ENTITY_CLASS(Core, AnyNft)
QUILLON_STORE_ENTITY_CLASS(Core, Nft_Legacy)
QUILLON_STORE_ENTITY_CLASS(Core, Playlist_Legacy)
QUILLON_STORE_ENTITY_CLASS(Core, Screen_Legacy)
QUILLON_STORE_ENTITY_CLASS(Core, TestError)
