/*
 * Decodes and encodes the exchange format's JSON pieces: the coding user-info keys and their typed
 * lookups, play styles, and the text, URL and array helpers. Lenient readers turn a missing or
 * wrongly typed member into a default. Required and strict readers raise decoding errors whose
 * coding path is the caller's path with the key appended.
 */
#include "playback/exchange/ExchangeCoding.h"

#include "platform/JsonDecoding.h"

#include <cmath>

namespace CorePlaylist {

// Function-local statics are built once on first use and returned by reference, so callers can
// keep the reference.
const QString &CodingUserInfoKey::playlistId()
{
    static const QString key = QStringLiteral("playlistId");
    return key;
}

const QString &CodingUserInfoKey::forceCache()
{
    static const QString key = QStringLiteral("forceCache");
    return key;
}

const QString &CodingUserInfoKey::encodingScheme()
{
    static const QString key = QStringLiteral("encodingScheme");
    return key;
}

std::optional<QString> CodingUserInfoKey::text(const CodingUserInfo &userInfo, const QString &key)
{
    // A value comes back only when the stored variant is exactly a QString (or a bool below).
    // Nothing is converted, so the text "true" under forceCache gives none.
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd() || found->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return found->toString();
}

std::optional<bool> CodingUserInfoKey::boolean(const CodingUserInfo &userInfo, const QString &key)
{
    const auto found = userInfo.constFind(key);
    if (found == userInfo.constEnd() || found->metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return found->toBool();
}

namespace PlayStyleCoding {

namespace {

// Absent members, strings and any other non-number read as 0.
double lenientNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? value.toDouble() : 0.0;
}

} // namespace

PlayStyle decode(const QJsonObject &object)
{
    const double duration = lenientNumber(object, QStringLiteral("duration"));
    const double loops = lenientNumber(object, QStringLiteral("loops"));
    const bool zoom = ExchangeJson::lenientBool(object, QStringLiteral("zoom"));
    // Examples: loops 3 with duration 0 or 10 gives loops 3. Duration 30 with loops 0 gives 30
    // seconds. Loops 2 with duration 0.5, loops 0.5, or any negative value falls through to 60
    // seconds.
    if (loops >= 1.0 && (duration == 0.0 || duration >= 1.0))
        return PlayStyle::loops(loops, zoom);
    if (duration >= 1.0 && loops == 0.0)
        return PlayStyle::duration(duration, zoom);
    return PlayStyle::duration(60.0, zoom);
}

void encode(const PlayStyle &style, QJsonObject &object, const QStringList &codingPath)
{
    const QString key = style.isLoops() ? QStringLiteral("loops") : QStringLiteral("duration");
    // The error path names the member that would have been written: loops for a loop style,
    // duration otherwise. NaN or infinity is rejected because JSON has no number for them.
    if (!std::isfinite(style.value()))
        throw ExchangeEncodingError(Platform::Json::appending(codingPath, key),
                                    QStringLiteral("Unable to encode %1 directly in JSON.").arg(style.value()));
    if (style.isLoops()) {
        // Writing duration 0 next to loops meets the duration condition of decode's loop branch.
        object.insert(QStringLiteral("duration"), 0);
        object.insert(QStringLiteral("loops"), style.count());
    } else {
        object.insert(QStringLiteral("duration"), style.seconds());
    }
    object.insert(QStringLiteral("zoom"), style.zoom());
}

} // namespace PlayStyleCoding

namespace ExchangeJson {

QString lenientText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

bool lenientBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Only a JSON true gives true; the string "true" or the number 1 gives false.
    return value.isBool() && value.toBool();
}

QString requiredText(const QJsonObject &object, const QString &key, const QStringList &codingPath)
{
    return Platform::Json::string(Platform::Json::member(object, key, codingPath),
                                  Platform::Json::appending(codingPath, key));
}

Platform::UrlText requiredUrl(const QJsonObject &object, const QString &key, const QStringList &codingPath)
{
    return Platform::Json::url(Platform::Json::member(object, key, codingPath),
                               Platform::Json::appending(codingPath, key));
}

std::optional<Platform::UrlText> optionalUrl(const QJsonObject &object, const QString &key,
                                             const QStringList &codingPath)
{
    const auto found = object.constFind(key);
    // An absent member and an explicit JSON null both mean no URL. Any other value, whatever its
    // type, goes to the strict URL reader.
    if (found == object.constEnd() || found->isNull())
        return std::nullopt;
    return Platform::Json::url(*found, Platform::Json::appending(codingPath, key));
}

QJsonArray array(const QJsonValue &value, const QStringList &codingPath)
{
    // A missing member read with QJsonObject::value is undefined, not null, so it is reported as a
    // type mismatch. Only an explicit null is reported as valueNotFound.
    if (value.isNull())
        throw Platform::DecodingError(Platform::DecodingError::Kind::valueNotFound, codingPath,
                                      QStringLiteral("Expected an array value but found null instead."));
    if (!value.isArray())
        throw Platform::DecodingError(Platform::DecodingError::Kind::typeMismatch, codingPath,
                                      QStringLiteral("Expected to decode an array but found another value instead."));
    return value.toArray();
}

QString indexKey(qsizetype index)
{
    // Path component for an array element: index 3 gives "Index 3".
    return QStringLiteral("Index %1").arg(index);
}

} // namespace ExchangeJson

} // namespace CorePlaylist
