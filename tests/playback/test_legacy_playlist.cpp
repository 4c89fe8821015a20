// The legacy playlist entities on the legacy store, the item's fetch request and its
// cached asset lookup.
#include "foundation/legacy/PersistenceController.h"
#include "media/FileManager.h"
#include "playback/legacy/LegacyPlaylistEntities.h"
#include "playback/legacy/PlaylistNftViewDataStore.h"

#include <gtest/gtest.h>

using namespace CorePlaylist;
using Core::PersistenceController;

namespace {

// Builds view data for one item from the three keys, with fixed creator and title, a 30 play
// duration and no extra media. The asset URL ends in the token id plus ".png", so items with
// different tokens get different URLs.
PlaylistNftViewData item(const QString &playlistId, const QString &contract, const QString &tokenId)
{
    return PlaylistNftViewData(playlistId, contract, tokenId, QStringLiteral("Creator"), QStringLiteral("Title"),
                               Platform::UrlText(QStringLiteral("https://media.example/") + tokenId + QStringLiteral(".png")),
                               std::nullopt, std::nullopt, PlayStyle::duration(30, false), false, false);
}

// Inserts a PlaylistNft into the context but does not save it; callers save. The playlist link is
// set only when one is given, so passing nullptr leaves the item with no playlist at all.
std::shared_ptr<PlaylistNft> stored(ManagedObjectContext *context, const std::shared_ptr<Playlist> &playlist,
                                    const QString &contract, const QString &tokenId)
{
    auto nft = PlaylistNft::insertNew(context);
    nft->setContractAddress(contract);
    nft->setTokenId(tokenId);
    if (playlist)
        nft->setPlaylist(playlist);
    return nft;
}

} // namespace

TEST(LegacyPlaylist, ClassFetchRequestsNameTheirEntities)
{
    // Each class-level request names its own entity, has no predicate and leaves the fetch limit
    // at 0.
    for (const auto &[request, name] : {std::pair(Nft::fetchRequest(), "Nft"), std::pair(Playlist::fetchRequest(), "Playlist"),
                                        std::pair(PlaylistNft::fetchRequest(), "PlaylistNft")}) {
        EXPECT_EQ(request.entityName(), QString::fromLatin1(name));
        EXPECT_FALSE(request.predicate().has_value());
        EXPECT_EQ(request.fetchLimit(), 0);
    }
}

TEST(LegacyPlaylist, ItemFetchRequestMatchesOnlyItsStoredItem)
{
    // The item's request has a limit of 1 and a predicate that ANDs three terms: the owning
    // playlist's id, the contract and the token, each compared to the item's value.
    const FetchRequest request = fetchRequest(item(QStringLiteral("p1"), QStringLiteral("0xab"), QStringLiteral("7")));
    EXPECT_EQ(request.entityName(), QStringLiteral("PlaylistNft"));
    EXPECT_EQ(request.fetchLimit(), 1);
    ASSERT_TRUE(request.predicate());
    EXPECT_EQ(request.predicate()->predicateFormat(),
              QStringLiteral(R"(playlist.playlistId == "p1" AND contractAddress == "0xab" AND tokenId == "7")"));

    const PersistenceController controller(true);
    ManagedObjectContext *context = controller.container()->viewContext();
    auto p1 = Playlist::insertNew(context);
    p1->setPlaylistId(QStringLiteral("p1"));
    auto p2 = Playlist::insertNew(context);
    p2->setPlaylistId(QStringLiteral("p2"));
    // Each of the next four items breaks exactly one predicate term, so only an item that matches
    // all three terms can be found.
    stored(context, nullptr, QStringLiteral("0xab"), QStringLiteral("7"));      // no playlist: never matches
    stored(context, p2, QStringLiteral("0xab"), QStringLiteral("7"));           // another playlist
    stored(context, p1, QStringLiteral("0xab"), QStringLiteral("8"));           // another token
    stored(context, p1, QStringLiteral("0xAB"), QStringLiteral("7"));           // exact comparison
    const auto wanted = stored(context, p1, QStringLiteral("0xab"), QStringLiteral("7"));
    context->save();

    // With a limit of 1 the size check alone cannot rule out other matches, so the identity check
    // against wanted is what proves the decoys were excluded.
    const auto found = context->fetchObjects<PlaylistNft>(request);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first(), wanted);
    EXPECT_EQ(found.first()->playlist(), p1);
    // p1 holds three items: the token "8" item, the "0xAB" item and wanted. Each setPlaylist call
    // added to this inverse set.
    EXPECT_EQ(p1->nfts().size(), 3);

    // Moving the item to another playlist moves it out of the match.
    wanted->setPlaylist(p2);
    // The inverse set shrinks as soon as the link changes, before any save: 3 becomes 2.
    EXPECT_EQ(p1->nfts().size(), 2);
    context->save();
    // After the save, wanted's playlist id is "p2" and no other item matches all three terms, so
    // nothing is returned.
    EXPECT_TRUE(context->fetch(request).isEmpty());
}

TEST(LegacyPlaylist, ObjectsWithEqualValuesAreDistinct)
{
    const PersistenceController controller(true);
    ManagedObjectContext *context = controller.container()->viewContext();
    // Items with identical values still get distinct ids, because nothing makes contract and token
    // unique. An unset duration reads 0.0 and an unset zoom reads false.
    const auto a = stored(context, nullptr, QStringLiteral("0xab"), QStringLiteral("7"));
    const auto b = stored(context, nullptr, QStringLiteral("0xab"), QStringLiteral("7"));
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(a->duration(), 0.0);
    EXPECT_FALSE(a->zoom());

    // An Nft's description and image URL come back unchanged after a save and a class-level fetch.
    auto nft = Nft::insertNew(context);
    nft->setAssetDescription(QStringLiteral("A drawing"));
    nft->setImageUrl(Platform::UrlText(QStringLiteral("https://media.example/i.png")));
    context->save();
    const auto nfts = context->fetchObjects<Nft>(Nft::fetchRequest());
    ASSERT_EQ(nfts.size(), 1);
    EXPECT_EQ(nfts.first()->assetDescription(), QStringLiteral("A drawing"));
    EXPECT_EQ(nfts.first()->imageUrl()->text(), QStringLiteral("https://media.example/i.png"));
}

TEST(LegacyPlaylist, CachedAssetOfAnItem)
{
    const PlaylistNftViewData one = item(QStringLiteral("p1"), QStringLiteral("0xcafe"), QStringLiteral("12"));
    // Nothing has been saved for this contract and token yet, so the lookup gives nullopt.
    EXPECT_EQ(cachedAsset(one), std::nullopt);

    // The asset is saved under the item's contract and token, which are the same keys cachedAsset
    // uses, so the lookup returns an asset equal to the saved one.
    const CoreAsset::Asset saved = CoreAsset::FileManager::defaultManager().saveAsset(
        one.contractAddress, one.tokenId, QByteArray("png bytes"), CoreAsset::FileType(QStringLiteral("png"), CoreAsset::FileType::Identifier::image),
        one.assetUrl);
    EXPECT_EQ(cachedAsset(one), saved);

    // Names the media cache refuses give none, without an error.
    EXPECT_EQ(cachedAsset(item(QStringLiteral("p1"), QStringLiteral("../x"), QStringLiteral("12"))), std::nullopt);
}
