/*
 * Converts playlist view items to and from exchange JSON through one key table shared by keyText,
 * codingKey, decode and encode. decode takes the playlist id from the user information, reads the
 * identity and display URL members strictly and the rest leniently. decodeList and encodeList run
 * the single-item functions over an array, adding an "Index <n>" element to the path. encode may
 * replace the display URL with the still image, depending on the item's catalogue project.
 */
#include "playback/exchange/PlaylistNftViewDataCoding.h"

#include "catalogue/Project.h"
#include "platform/JsonDecoding.h"

namespace CorePlaylist {

using Key = PlaylistNftViewDataCoding::CodingKey;

namespace {

const ExchangeJson::KeyTable<Key> &keyTable()
{
    static const ExchangeJson::KeyTable<Key> table = {
        {Key::contractAddress, QStringLiteral("contract_address")},
        {Key::tokenId, QStringLiteral("token_id")},
        {Key::title, QStringLiteral("title")},
        {Key::creator, QStringLiteral("creator")},
        {Key::assetUrl, QStringLiteral("displayUri")},
        {Key::externalUrl, QStringLiteral("externalUri")},
        {Key::duration, QStringLiteral("duration")},
        {Key::loops, QStringLiteral("loops")},
        {Key::zoom, QStringLiteral("zoom")},
        {Key::forceCache, QStringLiteral("force_cache")},
        {Key::liveLoad, QStringLiteral("live_load")},
    };
    return table;
}

QString key(Key k)
{
    return PlaylistNftViewDataCoding::keyText(k);
}

} // namespace

QString PlaylistNftViewDataCoding::keyText(CodingKey codingKey)
{
    return ExchangeJson::keyText(keyTable(), codingKey);
}

std::optional<PlaylistNftViewDataCoding::CodingKey> PlaylistNftViewDataCoding::codingKey(const QString &text)
{
    return ExchangeJson::codingKey(keyTable(), text);
}

PlaylistNftViewData PlaylistNftViewDataCoding::decode(const QJsonValue &value, const CodingUserInfo &userInfo,
                                                      const QStringList &codingPath)
{
    // Checked before the JSON is touched, so a missing or non-text id fails even when the value is
    // not an object.
    const std::optional<QString> playlistId = CodingUserInfoKey::text(userInfo, CodingUserInfoKey::playlistId());
    if (!playlistId)
        throw DecodingError(DecodingError::Case::missingPlaylistId, "missingPlaylistId");

    const QJsonObject object = Platform::Json::object(value, codingPath);
    PlaylistNftViewData item;
    item.playlistId = *playlistId;
    item.contractAddress = ExchangeJson::requiredText(object, key(Key::contractAddress), codingPath);
    item.tokenId = ExchangeJson::requiredText(object, key(Key::tokenId), codingPath);
    item.title = ExchangeJson::lenientText(object, key(Key::title));
    item.creator = ExchangeJson::lenientText(object, key(Key::creator));
    item.assetUrl = ExchangeJson::requiredUrl(object, key(Key::assetUrl), codingPath);
    // The image URL starts equal to the asset URL, so encode's still-media substitution writes the
    // same URL for items that came from JSON.
    item.imageUrl = item.assetUrl;
    item.externalUrl = ExchangeJson::optionalUrl(object, key(Key::externalUrl), codingPath);
    item.playStyle = PlayStyleCoding::decode(object);
    item.forceCache = ExchangeJson::lenientBool(object, key(Key::forceCache));
    item.liveLoad = ExchangeJson::lenientBool(object, key(Key::liveLoad));
    return item;
}

QList<PlaylistNftViewData> PlaylistNftViewDataCoding::decodeList(const QJsonValue &value,
                                                                 const CodingUserInfo &userInfo,
                                                                 const QStringList &codingPath)
{
    const QJsonArray array = ExchangeJson::array(value, codingPath);
    QList<PlaylistNftViewData> items;
    // The full size is reserved up front; when an element throws, the partial list is dropped
    // along with the exception.
    items.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        items.append(decode(array.at(i), userInfo, Platform::Json::appending(codingPath, ExchangeJson::indexKey(i))));
    return items;
}

QJsonObject PlaylistNftViewDataCoding::encode(const PlaylistNftViewData &item, const CodingUserInfo &userInfo,
                                              const QStringList &codingPath)
{
    QJsonObject object;
    object.insert(key(Key::contractAddress), item.contractAddress);
    object.insert(key(Key::tokenId), item.tokenId);
    object.insert(key(Key::title), item.title);
    object.insert(key(Key::creator), item.creator);
    // An absent URL is written as null rather than left out, and optionalUrl reads null back as
    // none.
    object.insert(key(Key::externalUrl), item.externalUrl ? QJsonValue(item.externalUrl->text()) : QJsonValue());

    // Still media for projects that prefer them, when the item has a still image.
    Platform::UrlText displayUrl = item.assetUrl;
    // The project is looked up only when there is a still image, and a null project keeps the
    // asset URL.
    if (item.imageUrl) {
        const Contracts::ProjectPtr project = item.project();
        if (project && project->preferredAsset() == Contracts::PreferredAsset::static_)
            displayUrl = *item.imageUrl;
    }
    object.insert(key(Key::assetUrl), displayUrl.text());

    PlayStyleCoding::encode(item.playStyle, object, codingPath);
    if (const std::optional<bool> forceCache = CodingUserInfoKey::boolean(userInfo, CodingUserInfoKey::forceCache()))
        object.insert(key(Key::forceCache), *forceCache);
    // live_load is always written and comes from the item itself, unlike force_cache.
    object.insert(key(Key::liveLoad), item.liveLoad);
    return object;
}

QJsonArray PlaylistNftViewDataCoding::encodeList(const QList<PlaylistNftViewData> &items,
                                                 const CodingUserInfo &userInfo, const QStringList &codingPath)
{
    QJsonArray array;
    for (qsizetype i = 0; i < items.size(); ++i)
        array.append(encode(items.at(i), userInfo, Platform::Json::appending(codingPath, ExchangeJson::indexKey(i))));
    return array;
}

} // namespace CorePlaylist
