#pragma once

#include "playback/OrvanePlaylist.h"
#include "playback/exchange/ExchangeCoding.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <optional>

namespace CorePlaylist {

// The exchange JSON of one playlist item (PlaylistNftViewData):
//   "contract_address", "token_id", "title", "creator", "displayUri", "externalUri",
//   "duration", "loops", "zoom", "force_cache", "live_load".
// The item's playlist id is not in the JSON: the decoder takes it from the user
// information ("playlistId"); the encoder does not write it.
class PlaylistNftViewDataCoding
{
public:
    PlaylistNftViewDataCoding() = delete;

    enum class CodingKey {
        contractAddress,
        tokenId,
        title,
        creator,
        assetUrl,
        externalUrl,
        duration,
        loops,
        zoom,
        forceCache,
        liveLoad,
    };
    static QString keyText(CodingKey key);
    static std::optional<CodingKey> codingKey(const QString &text);

    // The decoder was given no playlist id.
    enum class DecodingErrorCase { missingPlaylistId };
    using DecodingError = ExchangeCaseError<DecodingErrorCase>;

    // Reads one item. Throws DecodingError when userInfo has no text under "playlistId"
    // (before anything of the JSON is read), else Platform::DecodingError for a value that
    // is not an object, a missing or mistyped "contract_address"/"token_id", a missing or
    // invalid "displayUri" or an "externalUri" that is not a URL text. Missing titles,
    // creators, flags and play-style numbers take their defaults. "displayUri" gives both
    // assetUrl and imageUrl.
    static PlaylistNftViewData decode(const QJsonValue &value, const CodingUserInfo &userInfo,
                                      const QStringList &codingPath = {});

    // Reads a JSON array of items; one item that fails fails the whole list.
    static QList<PlaylistNftViewData> decodeList(const QJsonValue &value, const CodingUserInfo &userInfo,
                                                 const QStringList &codingPath = {});

    // Writes one item. "displayUri" is the image URL when the item's catalogue project
    // prefers still media and the item has one, else the asset URL; "externalUri" is null
    // when absent; "force_cache" only when userInfo holds a bool under "forceCache" (the
    // item's own flag is not written). Throws ExchangeEncodingError for a play-style number
    // that is not finite.
    static QJsonObject encode(const PlaylistNftViewData &item, const CodingUserInfo &userInfo,
                              const QStringList &codingPath = {});

    static QJsonArray encodeList(const QList<PlaylistNftViewData> &items, const CodingUserInfo &userInfo,
                                 const QStringList &codingPath = {});
};

} // namespace CorePlaylist
