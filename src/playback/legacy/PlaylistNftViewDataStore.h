#pragma once

#include "foundation/legacy/store/FetchRequest.h"
#include "media/Asset.h"
#include "playback/OrvanePlaylist.h"

#include <optional>

// How a playlist item meets the legacy store and the media cache.
namespace CorePlaylist {

// The request for the item's stored PlaylistNft: entity "PlaylistNft", the conjunction of
// "playlist.playlistId == %@", "contractAddress == %@" and "tokenId == %@" with the item's
// values, and a fetch limit of 1. It runs nothing.
Core::FetchRequest fetchRequest(const PlaylistNftViewData &item);

// The asset record that the media cache keeps for the item; none for anything the cache
// cannot give. Never throws.
std::optional<CoreAsset::Asset> cachedAsset(const PlaylistNftViewData &item);

} // namespace CorePlaylist
