/*
 * Builds the JSON object sent for one playlist item, mapping its fields to snake_case keys.
 */
#include "playback/socketio/SocketPayload.h"

namespace CorePlaylist {

QJsonObject socketPayload(const PlaylistNftViewData &item)
{
    QJsonObject payload{
        {QStringLiteral("asset_url"), item.assetUrl.text()},
        {QStringLiteral("contract_address"), item.contractAddress},
        {QStringLiteral("token_id"), item.tokenId},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("creator"), item.creator},
        {QStringLiteral("force_cache"), item.forceCache},
        {QStringLiteral("live_load"), item.liveLoad},
        {QStringLiteral("zoom"), item.playStyle.zoom()},
    };
    // The play style decides which of the two keys is added, so the object holds exactly one of
    // "loops" and "duration".
    if (item.playStyle.isLoops())
        payload.insert(QStringLiteral("loops"), item.playStyle.count());
    else
        payload.insert(QStringLiteral("duration"), item.playStyle.seconds());
    return payload;
}

} // namespace CorePlaylist
