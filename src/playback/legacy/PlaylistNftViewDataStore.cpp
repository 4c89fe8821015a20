/*
 * Connects a playlist item to the legacy store and the media cache. fetchRequest matches the
 * stored row by playlist id, contract address and token id. cachedAsset asks the default file
 * manager for the item's asset.
 */
#include "playback/legacy/PlaylistNftViewDataStore.h"

#include "media/FileManager.h"

namespace CorePlaylist {

namespace {

// A text argument of a predicate; a null text is the empty text, never "absent".
QVariant text(const QString &value)
{
    return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
}

} // namespace

Core::FetchRequest fetchRequest(const PlaylistNftViewData &item)
{
    using Core::Predicate;
    Core::FetchRequest request(QStringLiteral("PlaylistNft"));
    request.setPredicate(Predicate::andPredicate({
        Predicate::format(QStringLiteral("playlist.playlistId == %@"), text(item.playlistId)),
        Predicate::format(QStringLiteral("contractAddress == %@"), text(item.contractAddress)),
        Predicate::format(QStringLiteral("tokenId == %@"), text(item.tokenId)),
    }));
    // Only the first match is fetched, even if several stored rows carry the same three values.
    request.setFetchLimit(1);
    return request;
}

std::optional<CoreAsset::Asset> cachedAsset(const PlaylistNftViewData &item)
{
    try {
        return CoreAsset::FileManager::defaultManager().cachedAsset(item.contractAddress, item.tokenId);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace CorePlaylist
