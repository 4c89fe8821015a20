#pragma once

#include "playback/OrvanePlaylist.h"

#include <QJsonObject>

namespace CorePlaylist {

// The form in which an item is handed to the live-command connection as data to send:
// "asset_url", "contract_address", "token_id", "title", "creator", "force_cache",
// "live_load", "duration" (duration style) or "loops" (loops style), and "zoom". The
// playlist id, image URL and external URL are not sent. (The items that the server
// pushes use the exchange JSON instead, whose media key is "displayUri".)
QJsonObject socketPayload(const PlaylistNftViewData &item);

} // namespace CorePlaylist
