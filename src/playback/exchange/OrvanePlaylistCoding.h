#pragma once

#include "playback/OrvanePlaylist.h"
#include "playback/exchange/ExchangeCoding.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>

namespace CorePlaylist {

// The exchange form of the live record: keyed objects whose keys are the field names.
//   {"status": {"itemIndex": 2, "timestamp": <seconds since 2001-01-01 UTC>,
//               "action": {"played": {}}},
//    "display": {"itemDuration": 60, "showAttribution": false, "backgroundColor": "#000000",
//                "showBorder": true},
//    "nfts": [<item exchange JSON>, ...]}
// Every key is required when decoding (nothing is defaulted) and unknown keys are ignored;
// decoding "nfts" needs a playlist id in the user information (see PlaylistNftViewDataCoding).
// Decoders throw Platform::DecodingError (or the item decoder's errors); encoders throw
// ExchangeEncodingError for a value without a JSON form.
namespace OrvanePlaylistCoding {

OrvanePlaylist decode(const QJsonValue &value, const CodingUserInfo &userInfo, const QStringList &codingPath = {});
QJsonObject encode(const OrvanePlaylist &playlist, const CodingUserInfo &userInfo, const QStringList &codingPath = {});

OrvanePlaylistStatus decodeStatus(const QJsonValue &value, const QStringList &codingPath = {});
QJsonObject encodeStatus(const OrvanePlaylistStatus &status, const QStringList &codingPath = {});

// {"played": {}} or {"paused": {}}: exactly one of the two keys (other keys are not
// counted), holding an object. Otherwise a type mismatch, described as
// "Invalid number of keys found, expected one." when the count is wrong.
OrvanePlaylistStatus::Action decodeAction(const QJsonValue &value, const QStringList &codingPath = {});
QJsonObject encodeAction(OrvanePlaylistStatus::Action action);

OrvanePlaylistDisplay decodeDisplay(const QJsonValue &value, const QStringList &codingPath = {});
QJsonObject encodeDisplay(const OrvanePlaylistDisplay &display);

// Dates as numbers of seconds from 1 January 2001 00:00:00 UTC (millisecond precision).
double referenceSeconds(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

} // namespace OrvanePlaylistCoding

} // namespace CorePlaylist
