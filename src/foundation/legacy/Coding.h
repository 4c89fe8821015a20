#pragma once

#include "platform/Error.h"
#include "platform/JsonDecoding.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Keyed JSON coding of the older module's records: every record is one JSON object with a
// member per field; decoding fails with a DecodingError that names where it failed.
namespace Core {

// The keys (and array positions, as "Index n") from the top of a document to a value.
using CodingPath = QStringList;

// A JSON value that does not hold the record it should (kind, coding path, description).
using DecodingError = Platform::DecodingError;

class EncodingError : public Platform::Error
{
public:
    using Platform::Error::Error;
    QUILLON_ERROR_BOILERPLATE(EncodingError)
};

namespace Json {

// The readers throw DecodingError with the coder's usual kinds: a value of another JSON
// type is a type mismatch, a null where a value is needed is "value not found", a missing
// member is "key not found", a text that does not read as its type is "data corrupted".
using Platform::Json::appending;
using Platform::Json::member;
using Platform::Json::object;
using Platform::Json::string;
// A URL written as its text; the text must be a URL reference.
using Platform::Json::url;

CodingPath appendingIndex(const CodingPath &path, qsizetype index);
QJsonArray array(const QJsonValue &value, const CodingPath &path);
bool boolean(const QJsonValue &value, const CodingPath &path);
qint64 integer(const QJsonValue &value, const CodingPath &path);
double number(const QJsonValue &value, const CodingPath &path);
// Bytes written as a Base64 string.
QByteArray data(const QJsonValue &value, const CodingPath &path);

QJsonValue encodeUrl(const Platform::UrlText &url);
QJsonValue encodeData(const QByteArray &bytes);
// Throws EncodingError for NaN and the infinities, which JSON cannot hold.
QJsonValue encodeNumber(double value);

} // namespace Json

// How one value type is written to and read from JSON. Records provide toJson() and a static
// fromJson(value, path); the plain types are specialised below.
template<class T>
struct JsonCoding
{
    static QJsonValue encode(const T &value) { return value.toJson(); }
    static T decode(const QJsonValue &value, const CodingPath &path) { return T::fromJson(value, path); }
};

template<>
struct JsonCoding<QString>
{
    static QJsonValue encode(const QString &value) { return value; }
    static QString decode(const QJsonValue &value, const CodingPath &path) { return Json::string(value, path); }
};

template<>
struct JsonCoding<bool>
{
    static QJsonValue encode(bool value) { return value; }
    static bool decode(const QJsonValue &value, const CodingPath &path) { return Json::boolean(value, path); }
};

template<>
struct JsonCoding<qint64>
{
    static QJsonValue encode(qint64 value) { return value; }
    static qint64 decode(const QJsonValue &value, const CodingPath &path) { return Json::integer(value, path); }
};

template<>
struct JsonCoding<int>
{
    static QJsonValue encode(int value) { return value; }
    static int decode(const QJsonValue &value, const CodingPath &path);
};

template<>
struct JsonCoding<double>
{
    static QJsonValue encode(double value) { return Json::encodeNumber(value); }
    static double decode(const QJsonValue &value, const CodingPath &path) { return Json::number(value, path); }
};

template<>
struct JsonCoding<Platform::UrlText>
{
    static QJsonValue encode(const Platform::UrlText &value) { return Json::encodeUrl(value); }
    static Platform::UrlText decode(const QJsonValue &value, const CodingPath &path) { return Json::url(value, path); }
};

} // namespace Core
