/*
 * Reads and writes playlists in the form in which they arrive, and hashes them. Two static tables
 * map each CodingKeys case to its JSON key text. keyText, codingKey and the private itemKey and
 * playlistKey helpers all look keys up in these tables, so renaming a JSON key means changing one
 * entry. Playlist decoding reads the id and name, then decodes each array element as an item with
 * an indexed path, then the optional flag.
 */
#include "playback/exchange/PlaylistIngressData.h"

#include "platform/JsonDecoding.h"

#include <QJsonArray>

namespace CorePlaylist {

using ExchangeJson::feedHash;
using ExchangeJson::feedOptionalHash;

namespace {

using ItemKey = PlaylistNftIngressData::CodingKeys;
using PlaylistKey = PlaylistIngressData::CodingKeys;

const ExchangeJson::KeyTable<ItemKey> &itemKeys()
{
    // Holds every ItemKey case once; lookups are linear scans, and codingKey matches texts
    // exactly, so "Title" finds nothing.
    static const ExchangeJson::KeyTable<ItemKey> table = {
        {ItemKey::contractAddress, QStringLiteral("contract_address")},
        {ItemKey::tokenId, QStringLiteral("token_id")},
        {ItemKey::creator, QStringLiteral("creator")},
        {ItemKey::title, QStringLiteral("title")},
        {ItemKey::assetUrl, QStringLiteral("displayUri")},
        {ItemKey::externalUrl, QStringLiteral("externalUri")},
        {ItemKey::duration, QStringLiteral("duration")},
        {ItemKey::loops, QStringLiteral("loops")},
        {ItemKey::zoom, QStringLiteral("zoom")},
    };
    return table;
}

const ExchangeJson::KeyTable<PlaylistKey> &playlistKeys()
{
    // The same lookup scheme for the four playlist keys; the JSON name "_id" keeps its leading
    // underscore.
    static const ExchangeJson::KeyTable<PlaylistKey> table = {
        {PlaylistKey::_id, QStringLiteral("_id")},
        {PlaylistKey::name, QStringLiteral("name")},
        {PlaylistKey::nfts, QStringLiteral("nfts")},
        {PlaylistKey::forceCache, QStringLiteral("forceCache")},
    };
    return table;
}

QString itemKey(ItemKey key)
{
    return ExchangeJson::keyText(itemKeys(), key);
}

QString playlistKey(PlaylistKey key)
{
    return ExchangeJson::keyText(playlistKeys(), key);
}

} // namespace

QString PlaylistNftIngressData::keyText(CodingKeys key)
{
    return ExchangeJson::keyText(itemKeys(), key);
}

std::optional<PlaylistNftIngressData::CodingKeys> PlaylistNftIngressData::codingKey(const QString &text)
{
    return ExchangeJson::codingKey(itemKeys(), text);
}

PlaylistNftIngressData PlaylistNftIngressData::decode(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Platform::Json::object(value, codingPath);
    PlaylistNftIngressData item;
    item.contractAddress = ExchangeJson::requiredText(object, itemKey(ItemKey::contractAddress), codingPath);
    item.tokenId = ExchangeJson::requiredText(object, itemKey(ItemKey::tokenId), codingPath);
    item.creator = ExchangeJson::requiredText(object, itemKey(ItemKey::creator), codingPath);
    item.title = ExchangeJson::requiredText(object, itemKey(ItemKey::title), codingPath);
    item.assetUrl = ExchangeJson::requiredUrl(object, itemKey(ItemKey::assetUrl), codingPath);
    item.externalUrl = ExchangeJson::optionalUrl(object, itemKey(ItemKey::externalUrl), codingPath);
    // Reads duration, loops and zoom leniently from the same object, after the required members
    // have passed.
    item.playStyle = PlayStyleCoding::decode(object);
    return item;
}

QJsonObject PlaylistNftIngressData::encode(const QStringList &codingPath) const
{
    QJsonObject object;
    object.insert(itemKey(ItemKey::contractAddress), contractAddress);
    object.insert(itemKey(ItemKey::tokenId), tokenId);
    object.insert(itemKey(ItemKey::creator), creator);
    object.insert(itemKey(ItemKey::title), title);
    // codingPath serves only to locate encoding errors for play-style numbers that are not finite.
    PlayStyleCoding::encode(playStyle, object, codingPath);
    return object;
}

bool PlaylistNftIngressData::operator==(const PlaylistNftIngressData &other) const
{
    return contractAddress == other.contractAddress && tokenId == other.tokenId && creator == other.creator
        && title == other.title && playStyle == other.playStyle && assetUrl == other.assetUrl
        && externalUrl == other.externalUrl;
}

size_t qHash(const PlaylistNftIngressData &item, size_t seed)
{
    // Feeds the fields that operator== compares: assetUrl enters as its text, and externalUrl
    // enters with a presence marker, so none and a present URL feed different inputs.
    feedHash(seed, item.contractAddress);
    feedHash(seed, item.tokenId);
    feedHash(seed, item.creator);
    feedHash(seed, item.title);
    seed = qHash(item.playStyle, seed);
    feedHash(seed, item.assetUrl.text());
    feedOptionalHash(seed, item.externalUrl);
    return seed;
}

QString PlaylistIngressData::keyText(CodingKeys key)
{
    return ExchangeJson::keyText(playlistKeys(), key);
}

std::optional<PlaylistIngressData::CodingKeys> PlaylistIngressData::codingKey(const QString &text)
{
    return ExchangeJson::codingKey(playlistKeys(), text);
}

PlaylistIngressData PlaylistIngressData::decode(const QJsonValue &value, const QStringList &codingPath)
{
    using namespace Platform::Json;
    const QJsonObject object = Platform::Json::object(value, codingPath);
    PlaylistIngressData playlist;
    playlist._id = ExchangeJson::requiredText(object, playlistKey(PlaylistKey::_id), codingPath);
    playlist.name = ExchangeJson::requiredText(object, playlistKey(PlaylistKey::name), codingPath);

    const QString nftsKey = playlistKey(PlaylistKey::nfts);
    const QStringList nftsPath = appending(codingPath, nftsKey);
    // A null or non-array value fails here, before any item is read.
    const QJsonArray array = ExchangeJson::array(member(object, nftsKey, codingPath), nftsPath);
    // Each element is decoded with a path such as [..., "nfts", "Index 2"], and the first failing
    // element aborts the whole playlist.
    for (qsizetype i = 0; i < array.size(); ++i)
        playlist.nfts.append(PlaylistNftIngressData::decode(array.at(i), appending(nftsPath, ExchangeJson::indexKey(i))));

    const QString forceCacheKey = playlistKey(PlaylistKey::forceCache);
    const QJsonValue forceCache = object.value(forceCacheKey);
    // A missing key and null both leave forceCache as none, and only a present non-null value is
    // checked; for example, "forceCache": 1 throws typeMismatch at the path ending in forceCache.
    if (!forceCache.isUndefined() && !forceCache.isNull()) {
        if (!forceCache.isBool())
            throw Platform::DecodingError(Platform::DecodingError::Kind::typeMismatch,
                                          appending(codingPath, forceCacheKey),
                                          QStringLiteral("Expected to decode a boolean but found another value instead."));
        playlist.forceCache = forceCache.toBool();
    }
    return playlist;
}

QJsonObject PlaylistIngressData::encode(const QStringList &codingPath) const
{
    QJsonObject object;
    object.insert(playlistKey(PlaylistKey::_id), _id);
    object.insert(playlistKey(PlaylistKey::name), name);
    const QString nftsKey = playlistKey(PlaylistKey::nfts);
    QJsonArray array;
    for (qsizetype i = 0; i < nfts.size(); ++i)
        array.append(nfts.at(i).encode(Platform::Json::appending(Platform::Json::appending(codingPath, nftsKey),
                                                                 ExchangeJson::indexKey(i))));
    object.insert(nftsKey, array);
    // Omitted when none, so a playlist without the flag encodes and then decodes back to none
    // rather than false.
    if (forceCache)
        object.insert(playlistKey(PlaylistKey::forceCache), *forceCache);
    return object;
}

size_t qHash(const PlaylistIngressData &playlist, size_t seed)
{
    feedHash(seed, playlist._id);
    feedHash(seed, playlist.name);
    // The item count goes in before the items, each of which then chains through the item qHash
    // with the running seed.
    feedHash(seed, playlist.nfts.size());
    for (const PlaylistNftIngressData &item : playlist.nfts)
        seed = qHash(item, seed);
    // A presence marker keeps a missing flag apart from false.
    feedOptionalHash(seed, playlist.forceCache);
    return seed;
}

} // namespace CorePlaylist
