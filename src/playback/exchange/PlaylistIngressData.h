#pragma once

#include "playback/OrvanePlaylist.h"
#include "playback/exchange/ExchangeCoding.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace CorePlaylist {

// One playlist item in the form in which a playlist arrives:
//   "contract_address", "token_id", "creator", "title", "displayUri", "externalUri",
//   "duration", "loops", "zoom".
class PlaylistNftIngressData
{
public:
    enum class CodingKeys { contractAddress, tokenId, creator, title, assetUrl, externalUrl, duration, loops, zoom };
    static QString keyText(CodingKeys key);
    static std::optional<CodingKeys> codingKey(const QString &text);

    QString contractAddress;
    QString tokenId;
    QString creator;
    QString title;
    PlayStyle playStyle;
    Platform::UrlText assetUrl;
    std::optional<Platform::UrlText> externalUrl;

    // Every text and "displayUri" are required (Platform::DecodingError when missing or
    // mistyped); "externalUri" may be missing or null; the play style is lenient.
    static PlaylistNftIngressData decode(const QJsonValue &value, const QStringList &codingPath = {});
    // Writes the texts and the play style only: neither "displayUri" nor "externalUri", so
    // what it writes does not decode back into an ingress item.
    QJsonObject encode(const QStringList &codingPath = {}) const;

    bool operator==(const PlaylistNftIngressData &other) const;
    bool operator!=(const PlaylistNftIngressData &other) const { return !(*this == other); }
};

size_t qHash(const PlaylistNftIngressData &item, size_t seed = 0);

// A playlist as it arrives: "_id", "name", "nfts" and an optional "forceCache".
class PlaylistIngressData
{
public:
    enum class CodingKeys { _id, name, nfts, forceCache };
    static QString keyText(CodingKeys key);
    static std::optional<CodingKeys> codingKey(const QString &text);

    QString _id;
    QString name;
    QList<PlaylistNftIngressData> nfts;
    std::optional<bool> forceCache;

    const QString &id() const { return _id; }

    // "_id", "name" and "nfts" are required, and one item that fails fails the playlist;
    // "forceCache" may be missing or null (none) but fails when of another type.
    static PlaylistIngressData decode(const QJsonValue &value, const QStringList &codingPath = {});
    // "forceCache" is written only when present.
    QJsonObject encode(const QStringList &codingPath = {}) const;

    bool operator==(const PlaylistIngressData &other) const
    {
        return _id == other._id && name == other.name && nfts == other.nfts && forceCache == other.forceCache;
    }
    bool operator!=(const PlaylistIngressData &other) const { return !(*this == other); }
};

size_t qHash(const PlaylistIngressData &playlist, size_t seed = 0);

} // namespace CorePlaylist
