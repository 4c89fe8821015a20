/*
 * Converts the live playlist record between its model types and exchange JSON, with one
 * decode/encode pair per nested record. decode reads status, display and nfts in that order and
 * stops at the first failure, and encode builds the same three members. Item lists go to
 * PlaylistNftViewDataCoding together with the user information. The private readers check JSON
 * types themselves, so each error carries the path of the member that failed.
 */
#include "playback/exchange/OrvanePlaylistCoding.h"

#include "platform/JsonDecoding.h"
#include "playback/exchange/PlaylistNftViewDataCoding.h"

#include <QTimeZone>
#include <cmath>

namespace CorePlaylist::OrvanePlaylistCoding {

using Platform::DecodingError;
using Platform::Json::appending;
using Platform::Json::member;

namespace {

// Milliseconds from the Unix epoch to 1 January 2001 00:00:00 UTC.
constexpr qint64 referenceEpochMs = 978307200000LL;

// Reports a value of the wrong kind at path: JSON null becomes valueNotFound and any other value
// becomes typeMismatch, with expected naming what was wanted.
[[noreturn]] void mismatch(const QJsonValue &value, const QString &expected, const QStringList &path)
{
    if (value.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(expected));
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        QStringLiteral("Expected to decode %1 but found another value instead.").arg(expected));
}

// Reads a required whole number. The JSON must hold a number; 2.5 fails the whole-number test, and
// 9223372036854775808.0 (2^63) fails the range test while -2^63 passes, both failures being
// dataCorrupted.
qint64 integer(const QJsonObject &object, const QString &key, const QStringList &path)
{
    const QJsonValue value = member(object, key, path);
    const QStringList valuePath = appending(path, key);
    if (!value.isDouble())
        mismatch(value, QStringLiteral("an integer"), valuePath);
    const double number = value.toDouble();
    // Whole numbers within the signed 64-bit range (2^63 itself is out of it).
    if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        throw DecodingError(DecodingError::Kind::dataCorrupted, valuePath,
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int64.").arg(number));
    // Reached only for whole numbers inside the qint64 range, so the conversion needs no rounding.
    return value.toInteger();
}

// A required Boolean: numbers and texts are not converted and fail as a type mismatch.
bool boolean(const QJsonObject &object, const QString &key, const QStringList &path)
{
    const QJsonValue value = member(object, key, path);
    if (!value.isBool())
        mismatch(value, QStringLiteral("a boolean"), appending(path, key));
    return value.toBool();
}

// A required date given as seconds from the reference instant; a number whose millisecond total
// leaves the accepted range gives an invalid date and so dataCorrupted.
QDateTime date(const QJsonObject &object, const QString &key, const QStringList &path)
{
    const QJsonValue value = member(object, key, path);
    const QStringList valuePath = appending(path, key);
    if (!value.isDouble())
        mismatch(value, QStringLiteral("a date (number of seconds)"), valuePath);
    const QDateTime result = dateFromReferenceSeconds(value.toDouble());
    if (!result.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, valuePath, QStringLiteral("Date out of range."));
    return result;
}

// Built once on first use and returned by reference, so every caller shares one QString.
const QString &playedKey()
{
    static const QString key = QStringLiteral("played");
    return key;
}

const QString &pausedKey()
{
    static const QString key = QStringLiteral("paused");
    return key;
}

} // namespace

// Subtracts the reference offset from the epoch milliseconds and scales to seconds: 2001-01-01
// 00:01:00 UTC is 978307260000 ms, leaving 60000 ms and so 60.0.
double referenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Rounds to whole milliseconds first: 90.25 seconds becomes 90250 ms, and adding the offset
    // gives 978307290250 ms.
    const double ms = std::round(seconds * 1000.0) + double(referenceEpochMs);
    // Infinite or NaN input, or a total beyond ±8.64e18 ms, returns an invalid QDateTime, which
    // the date reader turns into an error.
    if (!std::isfinite(ms) || std::abs(ms) > 8.64e18)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

OrvanePlaylistStatus::Action decodeAction(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Platform::Json::object(value, codingPath);
    const bool played = object.contains(playedKey());
    const bool paused = object.contains(pausedKey());
    // Equal flags cover both failures at once: neither key present, or both present.
    if (played == paused)
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath,
                            QStringLiteral("Invalid number of keys found, expected one."));
    const QString &key = played ? playedKey() : pausedKey();
    // Called only to check that the chosen key holds an object; its result is discarded, so the
    // inner object's members are ignored.
    Platform::Json::object(object.value(key), appending(codingPath, key));
    return played ? OrvanePlaylistStatus::Action::played : OrvanePlaylistStatus::Action::paused;
}

QJsonObject encodeAction(OrvanePlaylistStatus::Action action)
{
    // Always writes an empty object under the single key, which is the form decodeAction accepts.
    return QJsonObject{{action == OrvanePlaylistStatus::Action::played ? playedKey() : pausedKey(), QJsonObject()}};
}

OrvanePlaylistStatus decodeStatus(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Platform::Json::object(value, codingPath);
    OrvanePlaylistStatus status;
    // Members are read in field order; the first missing or mistyped one throws and the later ones
    // are not read.
    status.itemIndex = integer(object, QStringLiteral("itemIndex"), codingPath);
    status.timestamp = date(object, QStringLiteral("timestamp"), codingPath);
    const QString actionKey = QStringLiteral("action");
    status.action = decodeAction(member(object, actionKey, codingPath), appending(codingPath, actionKey));
    return status;
}

QJsonObject encodeStatus(const OrvanePlaylistStatus &status, const QStringList &codingPath)
{
    // Checked before the object is built, so an invalid timestamp fails with a path ending in
    // timestamp instead of being written as a number.
    if (!status.timestamp.isValid())
        throw ExchangeEncodingError(appending(codingPath, QStringLiteral("timestamp")),
                                    QStringLiteral("Invalid date."));
    return QJsonObject{
        {QStringLiteral("itemIndex"), status.itemIndex},
        {QStringLiteral("timestamp"), referenceSeconds(status.timestamp)},
        {QStringLiteral("action"), encodeAction(status.action)},
    };
}

OrvanePlaylistDisplay decodeDisplay(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Platform::Json::object(value, codingPath);
    OrvanePlaylistDisplay display;
    display.itemDuration = integer(object, QStringLiteral("itemDuration"), codingPath);
    display.showAttribution = boolean(object, QStringLiteral("showAttribution"), codingPath);
    display.backgroundColor = ExchangeJson::requiredText(object, QStringLiteral("backgroundColor"), codingPath);
    display.showBorder = boolean(object, QStringLiteral("showBorder"), codingPath);
    return display;
}

QJsonObject encodeDisplay(const OrvanePlaylistDisplay &display)
{
    return QJsonObject{
        {QStringLiteral("itemDuration"), display.itemDuration},
        {QStringLiteral("showAttribution"), display.showAttribution},
        {QStringLiteral("backgroundColor"), display.backgroundColor},
        {QStringLiteral("showBorder"), display.showBorder},
    };
}

OrvanePlaylist decode(const QJsonValue &value, const CodingUserInfo &userInfo, const QStringList &codingPath)
{
    const QJsonObject object = Platform::Json::object(value, codingPath);
    OrvanePlaylist playlist;
    const QString statusKey = QStringLiteral("status");
    playlist.status = decodeStatus(member(object, statusKey, codingPath), appending(codingPath, statusKey));
    const QString displayKey = QStringLiteral("display");
    playlist.display = decodeDisplay(member(object, displayKey, codingPath), appending(codingPath, displayKey));
    const QString nftsKey = QStringLiteral("nfts");
    // Items need the playlist id in userInfo, and without it the item decoder throws its own
    // missingPlaylistId error; an empty nfts array decodes without an id.
    playlist.nfts = PlaylistNftViewDataCoding::decodeList(member(object, nftsKey, codingPath), userInfo,
                                                          appending(codingPath, nftsKey));
    return playlist;
}

QJsonObject encode(const OrvanePlaylist &playlist, const CodingUserInfo &userInfo, const QStringList &codingPath)
{
    // Only status and items can throw here, status for an invalid timestamp and items for
    // play-style numbers; the display members are integers, flags and text.
    const QString nftsKey = QStringLiteral("nfts");
    return QJsonObject{
        {QStringLiteral("status"), encodeStatus(playlist.status, appending(codingPath, QStringLiteral("status")))},
        {QStringLiteral("display"), encodeDisplay(playlist.display)},
        {nftsKey, PlaylistNftViewDataCoding::encodeList(playlist.nfts, userInfo, appending(codingPath, nftsKey))},
    };
}

} // namespace CorePlaylist::OrvanePlaylistCoding
