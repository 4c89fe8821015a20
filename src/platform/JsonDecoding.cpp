/*
 * Each reader checks one JSON value against what a record needs and throws DecodingError carrying
 * the caller's coding path when it does not match. Callers pass the path down themselves,
 * extending it with appending as they step into members. parse gives the top-level value; object,
 * member and string check one step each. url builds on string, so a non-string value fails as a
 * type mismatch before any URL check.
 */
#include "platform/JsonDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

namespace Platform::Json {

namespace {

// The Undefined case falls through to "nothing", the word used when a value is absent.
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

[[noreturn]] void mismatch(const QJsonValue &value, const QString &expected, const QStringList &path)
{
    // Null is reported as value not found rather than a type mismatch, so expecting "a string" and
    // finding null says the value is missing.
    if (value.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(expected));
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, typeName(value)));
}

} // namespace

// The path is taken by value, so the caller's list stays unchanged: ["items"] with "url" gives
// ["items", "url"].
QStringList appending(QStringList path, const QString &key)
{
    path.append(key);
    return path;
}

QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("The given data was not valid JSON."));
    // A document that parsed holds either an object or an array, and this picks which one to wrap.
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

QJsonObject object(const QJsonValue &value, const QStringList &path)
{
    if (!value.isObject())
        mismatch(value, QStringLiteral("an object"), path);
    return value.toObject();
}

QJsonValue member(const QJsonObject &object, const QString &key, const QStringList &path)
{
    const auto found = object.constFind(key);
    // A missing key is reported with the object's own path, not one that ends with the key.
    if (found == object.constEnd())
        throw DecodingError(DecodingError::Kind::keyNotFound, path,
                            QStringLiteral("No value associated with key \"%1\".").arg(key));
    return found.value();
}

QString string(const QJsonValue &value, const QStringList &path)
{
    if (!value.isString())
        mismatch(value, QStringLiteral("a string"), path);
    return value.toString();
}

UrlText url(const QJsonValue &value, const QStringList &path)
{
    const QString text = string(value, path);
    // An empty text and a text that QUrl rejects even in tolerant mode both fail as data
    // corrupted. The text is kept exactly as written, not as QUrl would normalize it.
    if (text.isEmpty() || !QUrl(text, QUrl::TolerantMode).isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path, QStringLiteral("Invalid URL string."));
    return UrlText(text);
}

} // namespace Platform::Json
