/*
 * Converts PlaylistViewData to and from exchange JSON. One key table serves both directions:
 * keyText and codingKey are its two lookups. decode builds the record from a bare item array,
 * taking the playlist id and force-cache flag from the user information. encode picks the output
 * shape from the EncodingScheme stored in that same user information. qHash folds each field into
 * the seed in the order operator== compares them.
 */
#include "playback/exchange/PlaylistViewData.h"

#include "platform/JsonDecoding.h"
#include "platform/Throwable.h"
#include "playback/exchange/PlaylistNftViewDataCoding.h"

#include <QJsonArray>
#include <QJsonObject>

namespace CorePlaylist {

namespace {

using Key = PlaylistViewData::EncodingKeys;

const ExchangeJson::KeyTable<Key> &keyTable()
{
    // Built once on first use; initialising a function-local static is thread-safe in C++11.
    static const ExchangeJson::KeyTable<Key> table = {
        {Key::id, QStringLiteral("_id")},
        {Key::name, QStringLiteral("name")},
        {Key::nfts, QStringLiteral("nfts")},
        {Key::forceCache, QStringLiteral("force_cache")},
    };
    return table;
}

} // namespace

QString PlaylistViewData::keyText(EncodingKeys key)
{
    return ExchangeJson::keyText(keyTable(), key);
}

std::optional<PlaylistViewData::EncodingKeys> PlaylistViewData::codingKey(const QString &text)
{
    return ExchangeJson::codingKey(keyTable(), text);
}

PlaylistViewData PlaylistViewData::decode(const QJsonValue &value, const CodingUserInfo &userInfo)
{
    // The array carries no id, so it must come from the decoder's context; without it decoding
    // stops before any item is read.
    const std::optional<QString> playlistId = CodingUserInfoKey::text(userInfo, CodingUserInfoKey::playlistId());
    if (!playlistId)
        throw DecodingError(DecodingError::Case::missingPlaylistId, "missingPlaylistId");
    const QList<PlaylistNftViewData> items = Platform::Throwable<PlaylistNftViewData>::values(
        ExchangeJson::array(value, {}), [&userInfo](const QJsonValue &element) {
            return PlaylistNftViewDataCoding::decode(element, userInfo);
        });
    const bool forceCache = CodingUserInfoKey::boolean(userInfo, CodingUserInfoKey::forceCache()).value_or(false);
    // The id doubles as the name because the received array has no name of its own.
    return PlaylistViewData(*playlistId, *playlistId, items, forceCache);
}

QJsonValue PlaylistViewData::encode(const CodingUserInfo &userInfo) const
{
    const auto scheme = userInfo.constFind(CodingUserInfoKey::encodingScheme());
    // A value of another type under the key counts as missing, just like an absent key.
    if (scheme == userInfo.constEnd() || scheme->metaType() != QMetaType::fromType<EncodingScheme>())
        throw EncodingError(EncodingError::Case::missingEncodingScheme, "missingEncodingScheme");

    const EncodingScheme encodingScheme = scheme->value<EncodingScheme>();
    // post sends only the item list, so the id, name and flag are not written at all.
    if (encodingScheme == EncodingScheme::post)
        return PlaylistNftViewDataCoding::encodeList(nfts, userInfo);

    QJsonObject object;
    if (encodingScheme == EncodingScheme::edit)
        object.insert(keyText(Key::id), id);
    object.insert(keyText(Key::name), name);
    object.insert(keyText(Key::nfts),
                  PlaylistNftViewDataCoding::encodeList(nfts, userInfo, QStringList{keyText(Key::nfts)}));
    if (const std::optional<bool> forceCache = CodingUserInfoKey::boolean(userInfo, CodingUserInfoKey::forceCache()))
        object.insert(keyText(Key::forceCache), *forceCache);
    return object;
}

size_t qHash(const PlaylistViewData &playlist, size_t seed)
{
    ExchangeJson::feedHash(seed, playlist.id);
    ExchangeJson::feedHash(seed, playlist.name);
    // Feeding the count before the items marks in the hash stream where the item sequence ends and
    // the flag begins.
    ExchangeJson::feedHash(seed, playlist.nfts.size());
    for (const PlaylistNftViewData &item : playlist.nfts)
        seed = qHash(item, seed);
    ExchangeJson::feedHash(seed, playlist.forceCache);
    return seed;
}

} // namespace CorePlaylist
