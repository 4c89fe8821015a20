#pragma once

#include "platform/Error.h"
#include "platform/UrlText.h"
#include "playback/OrvanePlaylist.h"

#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QPair>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace CorePlaylist {

// Context that exchange JSON does not carry, handed to the coders beside the JSON: the
// playlist id of decoded items, a force-cache flag and the view playlist's encoding scheme.
// An entry whose value has another type than its key expects counts as missing.
using CodingUserInfo = QHash<QString, QVariant>;

// The keys of CodingUserInfo entries.
class CodingUserInfoKey
{
public:
    CodingUserInfoKey() = delete;

    // "playlistId": a QString, the id of the playlist that decoded items belong to.
    static const QString &playlistId();
    // "forceCache": a bool, written as "force_cache" by the item and view-playlist encoders.
    static const QString &forceCache();
    // "encodingScheme": a PlaylistViewData::EncodingScheme.
    static const QString &encodingScheme();

    // The entry as text or as a Boolean; none when missing or of another type.
    static std::optional<QString> text(const CodingUserInfo &userInfo, const QString &key);
    static std::optional<bool> boolean(const CodingUserInfo &userInfo, const QString &key);
};

// A value that has no JSON form (a number that is not finite).
class ExchangeEncodingError : public Platform::Error
{
public:
    ExchangeEncodingError(QStringList codingPath, const QString &debugDescription)
        : Error(debugDescription), m_codingPath(std::move(codingPath)) {}

    const QStringList &codingPath() const { return m_codingPath; }

    QUILLON_ERROR_BOILERPLATE(ExchangeEncodingError)

private:
    QStringList m_codingPath;
};

// An error of the exchange coding with one case and no message of its own: where it is
// shown as text, its case name stands for it. Each case enumeration makes its own type.
template <typename CaseType>
class ExchangeCaseError : public Platform::Error
{
public:
    using Case = CaseType;
    ExchangeCaseError(Case errorCase, const char *caseName)
        : Error(QString::fromLatin1(caseName)), m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    void raise() const override { throw *this; }
    ExchangeCaseError *clone() const override { return new ExchangeCaseError(*this); }

private:
    Case m_case;
};

// The play style's exchange form, shared by both item records: "duration", "loops", "zoom".
namespace PlayStyleCoding {

// Lenient: a missing or mistyped number reads as 0, a missing or mistyped flag as false.
// Loops when "loops" >= 1 and "duration" is 0 or >= 1; else a duration when "duration" >= 1
// and "loops" is 0; else 60 seconds.
PlayStyle decode(const QJsonObject &object);

// duration: {"duration": s, "zoom": z}; loops: {"duration": 0, "loops": c, "zoom": z}.
// Throws ExchangeEncodingError for a number that is not finite.
void encode(const PlayStyle &style, QJsonObject &object, const QStringList &codingPath);

} // namespace PlayStyleCoding

// Readers shared by the exchange decoders (they throw Platform::DecodingError).
namespace ExchangeJson {

// A text member where a missing key, null or another type gives "".
QString lenientText(const QJsonObject &object, const QString &key);
// A Boolean member where a missing key or another type gives false.
bool lenientBool(const QJsonObject &object, const QString &key);
// A required text member.
QString requiredText(const QJsonObject &object, const QString &key, const QStringList &codingPath);
// A required URL text member.
Platform::UrlText requiredUrl(const QJsonObject &object, const QString &key, const QStringList &codingPath);
// An optional URL text member: a missing key or null gives none; anything else must be a URL text.
std::optional<Platform::UrlText> optionalUrl(const QJsonObject &object, const QString &key,
                                             const QStringList &codingPath);
// An array value (type mismatch for another value, "value not found" for null).
QJsonArray array(const QJsonValue &value, const QStringList &codingPath);
// "Index <n>", the coding path element of an array element.
QString indexKey(qsizetype index);

// A key enumeration's texts, in case order.
template <typename Enum>
using KeyTable = QList<QPair<Enum, QString>>;

template <typename Enum>
QString keyText(const KeyTable<Enum> &table, Enum key)
{
    for (const auto &[k, text] : table) {
        if (k == key)
            return text;
    }
    return {};
}

// The case whose text is exactly `text`, else none.
template <typename Enum>
std::optional<Enum> codingKey(const KeyTable<Enum> &table, const QString &text)
{
    for (const auto &[k, keyText] : table) {
        if (keyText == text)
            return k;
    }
    return std::nullopt;
}

// Feeds one value into a running hash (as QHashCombine does).
template <typename T>
void feedHash(size_t &seed, const T &value)
{
    seed = QtPrivate::QHashCombine()(seed, value);
}

// A presence marker (0 absent, 1 present), then the value.
template <typename T>
void feedOptionalHash(size_t &seed, const std::optional<T> &value)
{
    feedHash(seed, value.has_value() ? 1 : 0);
    if (value)
        feedHash(seed, *value);
}

} // namespace ExchangeJson

} // namespace CorePlaylist
