#include "media/Asset.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMimeDatabase>
#include <QMimeType>

#include <functional>

namespace CoreAsset {

namespace {

const QString invalidNumberOfKeys = QStringLiteral("Invalid number of keys found, expected one.");

QStringList appending(QStringList path, const QString &key)
{
    path.append(key);
    return path;
}

QString jsonTypeName(const QJsonValue &value)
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

[[noreturn]] void throwMismatch(const QJsonValue &value, const QString &expected, const QStringList &path)
{
    if (value.isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, path,
                            QStringLiteral("Expected %1 value but found null instead.").arg(expected));
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(expected, jsonTypeName(value)));
}

QJsonObject objectValue(const QJsonValue &value, const QStringList &path)
{
    if (!value.isObject())
        throwMismatch(value, QStringLiteral("an object"), path);
    return value.toObject();
}

QJsonValue memberValue(const QJsonObject &object, const QString &key, const QStringList &path)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        throw DecodingError(DecodingError::Kind::keyNotFound, path,
                            QStringLiteral("No value associated with key \"%1\".").arg(key));
    return found.value();
}

QString stringValue(const QJsonValue &value, const QStringList &path)
{
    if (!value.isString())
        throwMismatch(value, QStringLiteral("a string"), path);
    return value.toString();
}

// A URL written as its text: any text that reads as a URL reference.
Platform::UrlText urlValue(const QJsonValue &value, const QStringList &path)
{
    const QString text = stringValue(value, path);
    if (text.isEmpty() || !QUrl(text, QUrl::TolerantMode).isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Invalid URL string."));
    return Platform::UrlText(text);
}

// The extension of the last component of a path: the text after its last dot; none for
// a name without a dot, a name that only starts with one, or a name ending in one.
QString extensionOfPath(const QString &path)
{
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

bool isOrDescendsFrom(const QMimeType &type, const std::function<bool(const QString &)> &test)
{
    if (test(type.name()))
        return true;
    for (const QString &ancestor : type.allAncestors()) {
        if (test(ancestor))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------
// FileType

QString FileType::FileTypeError::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::missingFilename:
        return QStringLiteral("Unable to construct FileType. Missing filename.");
    case Kind::invalidFilename:
        return QStringLiteral("Unable to construct FileType. Invalid filename.");
    }
    return {};
}

std::optional<FileType::FileTypeError::Kind> FileType::FileTypeError::fromRawValue(const QString &rawValue)
{
    for (Kind kind : {Kind::missingFilename, Kind::invalidFilename}) {
        if (FileTypeError::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

FileType FileType::fromFilename(const std::optional<QString> &filename)
{
    if (!filename)
        throw FileTypeError(FileTypeError::Kind::missingFilename);
    const QUrl reference(*filename, QUrl::TolerantMode);
    if (filename->isEmpty() || !reference.isValid())
        throw FileTypeError(FileTypeError::Kind::invalidFilename);
    return fromURL(reference);
}

FileType FileType::fromURL(const QUrl &url)
{
    const QString extension = extensionOfPath(url.path(QUrl::FullyDecoded));
    return FileType(extension, identifierFromPathExtension(extension));
}

FileType::Identifier FileType::identifierFromPathExtension(const QString &pathExtension)
{
    if (pathExtension.isEmpty())
        return Identifier::unknown;
    static const QMimeDatabase database; // safe to use from any thread
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("file.") + pathExtension);
    if (types.isEmpty())
        return Identifier::unknown;
    const QMimeType &type = types.constFirst();
    const auto prefixed = [](const char *prefix) {
        return [prefix](const QString &name) { return name.startsWith(QLatin1String(prefix)); };
    };
    if (isOrDescendsFrom(type, prefixed("video/")) || isOrDescendsFrom(type, prefixed("audio/")))
        return Identifier::video;
    if (isOrDescendsFrom(type, prefixed("image/")))
        return Identifier::image;
    if (isOrDescendsFrom(type, [](const QString &name) { return name == QLatin1String("text/html"); }))
        return Identifier::html;
    return Identifier::unknown;
}

QString FileType::identifierName(Identifier identifier)
{
    switch (identifier) {
    case Identifier::html: return QStringLiteral("html");
    case Identifier::image: return QStringLiteral("image");
    case Identifier::video: return QStringLiteral("video");
    case Identifier::unknown: return QStringLiteral("unknown");
    }
    return {};
}

std::optional<FileType::Identifier> FileType::identifierFromName(const QString &name)
{
    for (Identifier identifier : {Identifier::html, Identifier::image, Identifier::video, Identifier::unknown}) {
        if (identifierName(identifier) == name)
            return identifier;
    }
    return std::nullopt;
}

QJsonValue FileType::identifierToJson(Identifier identifier)
{
    return QJsonObject{{identifierName(identifier), QJsonObject()}};
}

FileType::Identifier FileType::identifierFromJson(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = objectValue(value, codingPath);
    std::optional<Identifier> found;
    QString foundKey;
    int counted = 0;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (const auto identifier = identifierFromName(it.key())) {
            ++counted;
            found = identifier;
            foundKey = it.key();
        }
    }
    if (counted != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, invalidNumberOfKeys);
    objectValue(object.value(foundKey), appending(codingPath, foundKey));
    return *found;
}

QJsonObject FileType::toJson() const
{
    return QJsonObject{{QStringLiteral("pathExtension"), m_pathExtension},
                       {QStringLiteral("identifier"), identifierToJson(m_identifier)}};
}

FileType FileType::fromJson(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = objectValue(value, codingPath);
    const QString extensionKey = QStringLiteral("pathExtension");
    const QString identifierKey = QStringLiteral("identifier");
    const QString extension = stringValue(memberValue(object, extensionKey, codingPath), appending(codingPath, extensionKey));
    const Identifier identifier =
        identifierFromJson(memberValue(object, identifierKey, codingPath), appending(codingPath, identifierKey));
    return FileType(extension, identifier);
}

// ---------------------------------------------------------------------------------------
// Asset

QJsonObject Asset::toJson() const
{
    return QJsonObject{{QStringLiteral("fileType"), m_fileType.toJson()},
                       {QStringLiteral("remoteUrl"), m_remoteUrl.text()},
                       {QStringLiteral("localUrl"), m_localUrl.text()}};
}

Asset Asset::fromJson(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = objectValue(value, codingPath);
    const auto member = [&](const QString &key) { return memberValue(object, key, codingPath); };
    const QString typeKey = QStringLiteral("fileType");
    const QString remoteKey = QStringLiteral("remoteUrl");
    const QString localKey = QStringLiteral("localUrl");
    FileType fileType = FileType::fromJson(member(typeKey), appending(codingPath, typeKey));
    Platform::UrlText remoteUrl = urlValue(member(remoteKey), appending(codingPath, remoteKey));
    Platform::UrlText localUrl = urlValue(member(localKey), appending(codingPath, localKey));
    return Asset(std::move(fileType), std::move(remoteUrl), std::move(localUrl));
}

QByteArray Asset::toJsonBytes() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Asset Asset::fromJsonBytes(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            QStringLiteral("The given data was not valid JSON."));
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
}

} // namespace CoreAsset
