#pragma once

#include "platform/Error.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace Platform {

// A JSON value that does not hold the record it should. Kinds as a keyed JSON decoder
// reports them; the coding path names the keys from the top of the document to the value.
class DecodingError : public Error
{
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, QStringList codingPath, const QString &debugDescription)
        : Error(debugDescription), m_kind(kind), m_codingPath(std::move(codingPath)) {}

    Kind kind() const { return m_kind; }
    const QStringList &codingPath() const { return m_codingPath; }
    QString debugDescription() const { return message(); }

    QUILLON_ERROR_BOILERPLATE(DecodingError)

private:
    Kind m_kind;
    QStringList m_codingPath;
};

// Strict readers for keyed JSON records; each throws DecodingError: a value of another
// JSON type is a type mismatch, null where a value is needed "value not found", a missing
// member "key not found", text that does not read as its type "data corrupted".
namespace Json {

QStringList appending(QStringList path, const QString &key);

// The top-level value of a JSON text (object or array).
QJsonValue parse(const QByteArray &bytes);
QJsonObject object(const QJsonValue &value, const QStringList &path);
// The member `key` of `object` (path is the object's own path).
QJsonValue member(const QJsonObject &object, const QString &key, const QStringList &path);
QString string(const QJsonValue &value, const QStringList &path);
// A URL written as its text: a non-empty text that reads as a URL reference, kept as written.
UrlText url(const QJsonValue &value, const QStringList &path);

} // namespace Json

} // namespace Platform
