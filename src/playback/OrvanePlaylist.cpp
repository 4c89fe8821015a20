/*
 * Turns a stream payload's JSON into an OrvanePlaylist of PlaylistNftViewData items, a status and
 * display settings, and gives each of these values a hash. fromStreamPayload rejects only
 * unreadable JSON or an item that fromStreamItem refuses; other missing or mistyped fields fall
 * back to defaults. The qHash overloads thread one seed through every field in a fixed order,
 * nesting the PlayStyle, status, display and item hashes, so changing a field or that order
 * changes every value built on them, PlaylistNftViewData::id included.
 */
#include "playback/OrvanePlaylist.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

namespace CorePlaylist {

namespace {

// Feeds one value into a running hash, the same way QHashCombine does.
template <typename T>
void feed(size_t &seed, const T &value)
{
    // Each call mixes qHash(value) into the running seed, so the result depends on the order of
    // feed calls as well as on the values.
    seed = QtPrivate::QHashCombine()(seed, value);
}

void feedNumber(size_t &seed, double value)
{
    // Plus and minus zero hash alike.
    feed(seed, value == 0.0 ? 0.0 : value);
}

void feedOptionalUrl(size_t &seed, const std::optional<Platform::UrlText> &url)
{
    // The presence flag goes in first, so an absent URL feeds a different sequence than any
    // present one instead of just leaving a field out.
    feed(seed, url.has_value() ? 1 : 0);
    if (url)
        feed(seed, url->text());
}

// A JSON number with a whole value that fits a signed 64-bit integer.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns the default 0 for a fractional or out-of-range number, so a 0 paired with
    // a non-zero double means rejection: 2.5 gives none, while 0 gives 0.
    const qint64 number = value.toInteger(0);
    if (number == 0 && value.toDouble() != 0.0)
        return std::nullopt;
    return number;
}

std::optional<Platform::UrlText> urlFromText(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Tolerant mode repairs some malformed text before judging it; the stored UrlText still keeps
    // the text as received.
    if (text.isEmpty() || !QUrl(text, QUrl::TolerantMode).isValid())
        return std::nullopt;
    return Platform::UrlText(text);
}

QStringList nonEmptyPieces(const QString &text, QChar separator)
{
    // Empty pieces are dropped, so doubled, leading or trailing separators never count: "a//b/c"
    // splits into three pieces.
    return text.split(separator, Qt::SkipEmptyParts);
}

} // namespace

size_t qHash(const PlayStyle &style, size_t seed)
{
    // The kind flag goes first, so a duration style and the other kind with the same number still
    // hash apart.
    feed(seed, style.isDuration() ? 0 : 1);
    feedNumber(seed, style.value());
    feed(seed, style.zoom());
    return seed;
}

PlaylistNftViewData::PlaylistNftViewData(QString playlistId, QString contractAddress, QString tokenId,
                                         QString creator, QString title, Platform::UrlText assetUrl,
                                         std::optional<Platform::UrlText> imageUrl,
                                         std::optional<Platform::UrlText> externalUrl, PlayStyle playStyle,
                                         bool forceCache, bool liveLoad)
    : playlistId(std::move(playlistId))
    , contractAddress(std::move(contractAddress))
    , tokenId(std::move(tokenId))
    , creator(std::move(creator))
    , title(std::move(title))
    , assetUrl(std::move(assetUrl))
    , imageUrl(std::move(imageUrl))
    , externalUrl(std::move(externalUrl))
    , playStyle(playStyle)
    , forceCache(forceCache)
    , liveLoad(liveLoad)
{
}

qint64 PlaylistNftViewData::id() const
{
    // The size_t hash is reinterpreted as qint64, so an id may be negative; it changes with any
    // field and with qGlobalQHashSeed().
    return qint64(qHash(*this, qGlobalQHashSeed()));
}

QString PlaylistNftViewData::catalogueContractAddress() const
{
    // Without an underscore the whole address is returned; otherwise its last non-empty underscore
    // piece, so "a_b_c_d" gives "d" and "_" gives an empty string.
    if (!contractAddress.contains(QLatin1Char('_')))
        return contractAddress;
    const QStringList pieces = nonEmptyPieces(contractAddress, QLatin1Char('_'));
    return pieces.isEmpty() ? QString() : pieces.last();
}

Contracts::ProjectPtr PlaylistNftViewData::project() const
{
    return Contracts::Projects::projectForToken(catalogueContractAddress(), tokenId);
}

bool PlaylistNftViewData::operator==(const PlaylistNftViewData &other) const
{
    // Compares the same fields that qHash feeds, so values that compare equal also hash equal.
    return playlistId == other.playlistId && contractAddress == other.contractAddress && tokenId == other.tokenId
        && creator == other.creator && title == other.title && assetUrl == other.assetUrl
        && imageUrl == other.imageUrl && externalUrl == other.externalUrl && playStyle == other.playStyle
        && forceCache == other.forceCache && liveLoad == other.liveLoad;
}

size_t qHash(const PlaylistNftViewData &item, size_t seed)
{
    feed(seed, item.playlistId);
    feed(seed, item.contractAddress);
    feed(seed, item.tokenId);
    feed(seed, item.creator);
    feed(seed, item.title);
    feed(seed, item.assetUrl.text());
    feedOptionalUrl(seed, item.imageUrl);
    feedOptionalUrl(seed, item.externalUrl);
    seed = qHash(item.playStyle, seed);
    feed(seed, item.forceCache);
    feed(seed, item.liveLoad);
    return seed;
}

std::optional<PlaylistNftViewData> PlaylistNftViewData::fromStreamItem(const QJsonObject &item,
                                                                       const QString &playlistId)
{
    // "id" is "<a>:<b>/<c>:<d>/<token>": the contract key is a_b_c_d, the token id the third piece.
    const QJsonValue idValue = item.value(QLatin1String("id"));
    if (!idValue.isString())
        return std::nullopt;
    // Trace: "x:1/y:z/42" gives chain ["x","1"], contract ["y","z"], contractAddress "x_1_y_z" and
    // tokenId "42"; pieces after the third are ignored.
    const QStringList pieces = nonEmptyPieces(idValue.toString(), QLatin1Char('/'));
    if (pieces.size() < 3)
        return std::nullopt;
    const QStringList chain = nonEmptyPieces(pieces.at(0), QLatin1Char(':'));
    const QStringList contract = nonEmptyPieces(pieces.at(1), QLatin1Char(':'));
    if (chain.size() < 2 || contract.size() < 2)
        return std::nullopt;

    PlaylistNftViewData result;
    result.playlistId = playlistId;
    result.contractAddress = QStringList{chain.at(0), chain.at(1), contract.at(0), contract.at(1)}.join(QLatin1Char('_'));
    result.tokenId = pieces.at(2);

    const QJsonValue title = item.value(QLatin1String("title"));
    result.title = title.isString() ? title.toString() : QString();
    const QJsonValue artist = item.value(QLatin1String("artist"));
    result.creator = artist.isString() ? artist.toString() : QString();

    const std::optional<Platform::UrlText> url = urlFromText(item.value(QLatin1String("url")));
    // Only the asset URL is required; a missing or invalid thumbnail or external URL just leaves
    // that field empty.
    if (!url)
        return std::nullopt;
    result.assetUrl = *url;
    result.imageUrl = urlFromText(item.value(QLatin1String("thumbnailUrl")));
    result.externalUrl = urlFromText(item.value(QLatin1String("externalUrl")));

    const QJsonValue cacheEnabled = item.value(QLatin1String("cacheEnabled"));
    // The flag is inverted: cacheEnabled true gives forceCache false, false gives true, and a
    // missing or non-boolean value gives true.
    result.forceCache = cacheEnabled.isBool() ? !cacheEnabled.toBool() : true;
    // Every stream item gets this fixed play style; the payload's display itemDuration is not
    // applied to it here.
    result.playStyle = PlayStyle::duration(60, false);
    result.liveLoad = false;
    return result;
}

std::optional<QDateTime> OrvanePlaylist::parseStatusTime(const QString &text)
{
    // Requires exactly three fraction digits and an offset of Z or a sign with two-digit hours and
    // minutes and an optional colon; a time part like "T12:30:00.000+05:30" matches, one without
    // fraction digits does not.
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})(Z|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), number(7));
    // The pattern checks only digit counts; QDate and QTime reject values such as month 13 or hour
    // 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = number(10);
        const int minutes = number(11);
        // Offset bounds are checked by hand since the pattern allows any two digits; +05:30 gives
        // (5*60+30)*60 = 19800 seconds.
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 60 + minutes) * 60;
        if (match.captured(9) == QLatin1String("-"))
            offsetSeconds = -offsetSeconds;
    }
    const QDateTime local(date, time, QTimeZone(offsetSeconds));
    if (!local.isValid())
        return std::nullopt;
    // Normalized to UTC, so 12:30 at +05:30 becomes 07:00 UTC.
    return local.toUTC();
}

std::optional<OrvanePlaylist> OrvanePlaylist::fromStreamPayload(const QByteArray &json, const QString &playlistId,
                                                                const QDateTime &now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    OrvanePlaylist playlist;

    // Items: one rejected item drops the whole payload; a non-object element makes the
    // whole array count as missing.
    const QJsonValue items = root.value(QLatin1String("items"));
    if (items.isArray()) {
        const QJsonArray array = items.toArray();
        bool allObjects = true;
        // All elements are checked before any is parsed, so a mixed array yields an empty item
        // list instead of a partial one.
        for (const QJsonValue &element : array) {
            if (!element.isObject()) {
                allObjects = false;
                break;
            }
        }
        if (allObjects) {
            playlist.nfts.reserve(array.size());
            for (const QJsonValue &element : array) {
                std::optional<PlaylistNftViewData> item = PlaylistNftViewData::fromStreamItem(element.toObject(), playlistId);
                // Any item that fromStreamItem refuses, for example one whose id has fewer than
                // three pieces or whose url is invalid, drops the whole payload.
                if (!item)
                    return std::nullopt;
                playlist.nfts.append(std::move(*item));
            }
        }
    }

    const QJsonValue statusValue = root.value(QLatin1String("status"));
    const QJsonObject status = statusValue.isObject() ? statusValue.toObject() : QJsonObject();
    // A missing, fractional or non-numeric item index becomes 0.
    playlist.status.itemIndex = wholeNumber(status.value(QLatin1String("item"))).value_or(0);
    const QJsonValue at = status.value(QLatin1String("at"));
    std::optional<QDateTime> timestamp = at.isString() ? parseStatusTime(at.toString()) : std::nullopt;
    // Without a parsable time the caller's now is used, so the same payload parsed at different
    // moments gets a different timestamp and hash.
    playlist.status.timestamp = timestamp.value_or(now.toUTC());
    const QJsonValue action = status.value(QLatin1String("action"));
    // Only "paused" in any letter case pauses; any other or missing action counts as played.
    playlist.status.action = action.isString() && action.toString().toLower() == QLatin1String("paused")
        ? Status::Action::paused
        : Status::Action::played;

    const QJsonValue displayValue = root.value(QLatin1String("display"));
    const QJsonObject display = displayValue.isObject() ? displayValue.toObject() : QJsonObject();
    // Defaults: 60 for the item duration, #000000 for the background (any string is kept as
    // given), and false for both flags unless the JSON holds true.
    playlist.display.itemDuration = wholeNumber(display.value(QLatin1String("itemDuration"))).value_or(60);
    const QJsonValue showAttribution = display.value(QLatin1String("showAttribution"));
    playlist.display.showAttribution = showAttribution.isBool() && showAttribution.toBool();
    const QJsonValue background = display.value(QLatin1String("backgroundColor"));
    playlist.display.backgroundColor = background.isString() ? background.toString() : QStringLiteral("#000000");
    const QJsonValue showBorder = display.value(QLatin1String("showBorder"));
    playlist.display.showBorder = showBorder.isBool() && showBorder.toBool();

    return playlist;
}

size_t qHash(const OrvanePlaylistStatus &status, size_t seed)
{
    feed(seed, status.itemIndex);
    feed(seed, status.timestamp);
    feed(seed, status.action == OrvanePlaylist::Status::Action::played ? 0 : 1);
    return seed;
}

size_t qHash(const OrvanePlaylistDisplay &display, size_t seed)
{
    feed(seed, display.itemDuration);
    feed(seed, display.showAttribution);
    feed(seed, display.backgroundColor);
    feed(seed, display.showBorder);
    return seed;
}

size_t qHash(const OrvanePlaylist &playlist, size_t seed)
{
    seed = qHash(playlist.status, seed);
    seed = qHash(playlist.display, seed);
    // The count goes in before the items, and items are folded in list order, so reordering them
    // changes the hash.
    feed(seed, playlist.nfts.size());
    for (const PlaylistNftViewData &item : playlist.nfts)
        seed = qHash(item, seed);
    return seed;
}

} // namespace CorePlaylist
