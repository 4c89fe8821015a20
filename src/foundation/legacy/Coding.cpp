#include "foundation/legacy/Coding.h"

#include <QUrl>
#include <cmath>
#include <limits>

namespace Core {

DecodingError::DecodingError(Kind kind, CodingPath codingPath, const QString &debugDescription)
    : Platform::Error(debugDescription)
    , m_kind(kind)
    , m_codingPath(std::move(codingPath))
{
}

namespace Json {

namespace {

QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

[[noreturn]] void mismatch(const QJsonValue &value, const CodingPath &path, const QString &expected)
{
    if (value.isNull() || value.isUndefined())
        throw DecodingError(DecodingError::Kind::valueNotFound, path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(expected));
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, typeName(value)));
}

} // namespace

CodingPath appending(const CodingPath &path, const QString &key)
{
    CodingPath result = path;
    result.append(key);
    return result;
}

CodingPath appendingIndex(const CodingPath &path, qsizetype index)
{
    return appending(path, QStringLiteral("Index %1").arg(index));
}

QJsonObject object(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isObject())
        mismatch(value, path, QStringLiteral("an object"));
    return value.toObject();
}

QJsonArray array(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isArray())
        mismatch(value, path, QStringLiteral("an array"));
    return value.toArray();
}

QJsonValue member(const QJsonObject &object, const QString &key, const CodingPath &path)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(DecodingError::Kind::keyNotFound, path,
                            QStringLiteral("No value associated with key \"%1\".").arg(key));
    return it.value();
}

QString string(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isString())
        mismatch(value, path, QStringLiteral("a string"));
    return value.toString();
}

bool boolean(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isBool())
        mismatch(value, path, QStringLiteral("a boolean"));
    return value.toBool();
}

qint64 integer(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isDouble())
        mismatch(value, path, QStringLiteral("an integer"));
    const double number = value.toDouble();
    // 2^63 is the first double above the 64-bit range.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0)
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Parsed JSON number does not fit in a 64-bit integer."));
    return value.toInteger();
}

double number(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isDouble())
        mismatch(value, path, QStringLiteral("a number"));
    return value.toDouble();
}

Platform::UrlText url(const QJsonValue &value, const CodingPath &path)
{
    const QString text = string(value, path);
    const Platform::UrlText result(text);
    if (!result.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path, QStringLiteral("Invalid URL string."));
    return result;
}

QByteArray data(const QJsonValue &value, const CodingPath &path)
{
    const QString text = string(value, path);
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0)
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Encountered Data is not valid Base64."));
    return decoded.decoded;
}

QJsonValue encodeUrl(const Platform::UrlText &url)
{
    return url.text();
}

QJsonValue encodeData(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QJsonValue encodeNumber(double value)
{
    if (!std::isfinite(value))
        throw EncodingError(QStringLiteral("Unable to encode %1 directly in JSON.").arg(value));
    return value;
}

} // namespace Json

int JsonCoding<int>::decode(const QJsonValue &value, const CodingPath &path)
{
    const qint64 wide = Json::integer(value, path);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(wide));
    return int(wide);
}

} // namespace Core
