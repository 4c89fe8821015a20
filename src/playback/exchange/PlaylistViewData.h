#pragma once

#include "playback/OrvanePlaylist.h"
#include "playback/exchange/ExchangeCoding.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace CorePlaylist {

// A playlist on the view side. It is received as the bare JSON array of its items and
// sent in one of three request forms, chosen by the encoder's user information.
class PlaylistViewData
{
public:
    enum class EncodingScheme { create, edit, post };
    enum class EncodingKeys { id, name, nfts, forceCache };
    static QString keyText(EncodingKeys key);
    static std::optional<EncodingKeys> codingKey(const QString &text);

    // The encoder was given no EncodingScheme under "encodingScheme".
    enum class EncodingErrorCase { missingEncodingScheme };
    using EncodingError = ExchangeCaseError<EncodingErrorCase>;
    // The decoder was given no playlist id.
    enum class DecodingErrorCase { missingPlaylistId };
    using DecodingError = ExchangeCaseError<DecodingErrorCase>;

    PlaylistViewData() = default;
    PlaylistViewData(QString id, QString name, QList<PlaylistNftViewData> nfts, bool forceCache)
        : id(std::move(id)), name(std::move(name)), nfts(std::move(nfts)), forceCache(forceCache) {}

    QString id;
    QString name;
    QList<PlaylistNftViewData> nfts;
    bool forceCache = false;

    // Reads a JSON array of items, leniently: items that fail are dropped, the others kept
    // in order. id and name are the user information's "playlistId" (DecodingError when
    // missing); forceCache its "forceCache" (false when missing). A value that is not an
    // array throws Platform::DecodingError.
    static PlaylistViewData decode(const QJsonValue &value, const CodingUserInfo &userInfo);

    // create: {"name", "nfts", "force_cache"?}; edit: {"_id", "name", "nfts", "force_cache"?};
    // post: [item, ...]. "force_cache" is written only with a bool under "forceCache" in the
    // user information (the record's own flag is never written). Throws EncodingError
    // without a scheme, before anything is written.
    QJsonValue encode(const CodingUserInfo &userInfo) const;

    bool operator==(const PlaylistViewData &other) const
    {
        return id == other.id && name == other.name && nfts == other.nfts && forceCache == other.forceCache;
    }
    bool operator!=(const PlaylistViewData &other) const { return !(*this == other); }
};

size_t qHash(const PlaylistViewData &playlist, size_t seed = 0);

} // namespace CorePlaylist

Q_DECLARE_METATYPE(CorePlaylist::PlaylistViewData)
Q_DECLARE_METATYPE(CorePlaylist::PlaylistViewData::EncodingScheme)
