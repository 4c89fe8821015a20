/*
 * Readers and writers of single JSON values for the older module's coding. Each reader checks the
 * JSON type and throws a DecodingError carrying the given path, so messages locate the failing
 * value. integer and the int decoder layer range checks over number, data adds Base64 validation
 * over string, and encodeNumber refuses values JSON cannot hold.
 */
#include "foundation/legacy/Coding.h"

#include <cmath>
#include <limits>

namespace Core {

namespace Json {

namespace {

// A value of another kind than `expected`: null is "value not found", anything else a mismatch.
[[noreturn]] void mismatch(const QJsonValue &value, const CodingPath &path, const QString &expected)
{
    // An undefined value, as from a missing lookup, is reported like null.
    if (value.isNull() || value.isUndefined())
        throw DecodingError(DecodingError::Kind::valueNotFound, path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(expected));
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        QStringLiteral("Expected to decode %1 but found another kind of value.").arg(expected));
}

} // namespace

CodingPath appendingIndex(const CodingPath &path, qsizetype index)
{
    // Array positions join the path as "Index 3".
    return appending(path, QStringLiteral("Index %1").arg(index));
}

QJsonArray array(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isArray())
        mismatch(value, path, QStringLiteral("an array"));
    return value.toArray();
}

bool boolean(const QJsonValue &value, const CodingPath &path)
{
    if (!value.isBool())
        mismatch(value, path, QStringLiteral("a boolean"));
    return value.toBool();
}

qint64 integer(const QJsonValue &value, const CodingPath &path)
{
    const double whole = number(value, path);
    // 2^63 is the first double above the 64-bit range.
    if (std::trunc(whole) != whole || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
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

QByteArray data(const QJsonValue &value, const CodingPath &path)
{
    const QString text = string(value, path);
    // Aborting on decoding errors rejects any character outside the Base64 alphabet instead of
    // skipping it.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Requiring a length that is a multiple of four also rejects unpadded text such as "QQ".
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
    // toBase64 pads to a multiple of four, so the result reads back through data().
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
    // 3000000000 passes the 64-bit check but fails here, giving "Parsed JSON number <3000000000>
    // does not fit in Int."
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int.").arg(wide));
    return int(wide);
}

} // namespace Core
