/*
 * Decides what kind of media a file holds from its name's extension, and encodes file types and
 * assets to JSON and back. fromFilename() reads the name as a URL reference and calls fromURL(),
 * which takes the extension with extensionOfPath(). identifierFromPathExtension() then asks the
 * shared MIME database for every type of that extension and sorts each one with kindOfType().
 * Decoding passes a coding path down through the Platform::Json helpers, extended by each key it
 * enters, so a failure carries the path where it happened. FileTypeError maps each kind to a fixed
 * message and back.
 */
#include "media/Asset.h"

#include <QJsonDocument>
#include <QMimeDatabase>
#include <QMimeType>

#include <functional>

namespace CoreAsset {

namespace {

namespace Json = Platform::Json;

// The message for an identifier object that does not hold exactly one key naming a kind.
const QString invalidNumberOfKeys = QStringLiteral("Invalid number of keys found, expected one.");

// The extension of the last component of a path: the text after its last dot; none for
// a name without a dot, a name that only starts with one, or a name ending in one.
QString extensionOfPath(const QString &path)
{
    // With no slash, lastIndexOf gives -1, so the whole path is taken as the last component.
    const QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // For example, "a/b.tar.gz" gives "gz", while ".hidden" (dot at 0) and "name." (dot last) give
    // no extension.
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

// The type matches when its own name or any of its ancestors passes the test.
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

// The kind one registered type stands for. The shared database files a few types where
// this decision cannot take them as they are: ASF, the container of WMV and WMA, is an
// application type, and playlists (lists of addresses, not sound or pictures) are audio
// and video types.
FileType::Identifier kindOfType(const QMimeType &type)
{
    using Identifier = FileType::Identifier;
    // Playlists are checked first, so they stay unknown even though they sit under the audio/ and
    // video/ prefixes; types that descend from them are also unknown.
    static const QStringList playlists = {QStringLiteral("audio/x-mpegurl"), QStringLiteral("audio/x-scpls"),
                                          QStringLiteral("audio/x-ms-asx"), QStringLiteral("audio/x-iriver-pla"),
                                          QStringLiteral("video/vnd.mpegurl")};
    const auto prefixed = [](const char *prefix) {
        return [prefix](const QString &name) { return name.startsWith(QLatin1String(prefix)); };
    };
    const auto named = [](const char *wanted) {
        return [wanted](const QString &name) { return name == QLatin1String(wanted); };
    };
    if (isOrDescendsFrom(type, [](const QString &name) { return playlists.contains(name); }))
        return Identifier::unknown;
    // Audio is filed as video too, and ASF joins it by its exact name.
    if (isOrDescendsFrom(type, prefixed("video/")) || isOrDescendsFrom(type, prefixed("audio/"))
        || isOrDescendsFrom(type, named("application/vnd.ms-asf")))
        return Identifier::video;
    if (isOrDescendsFrom(type, prefixed("image/")))
        return Identifier::image;
    if (isOrDescendsFrom(type, named("text/html")))
        return Identifier::html;
    return Identifier::unknown;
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
    // Reached only for a value outside the enum.
    return {};
}

std::optional<FileType::FileTypeError::Kind> FileType::FileTypeError::fromRawValue(const QString &rawValue)
{
    // Reverse lookup by exact text; any other message gives nullopt.
    for (Kind kind : {Kind::missingFilename, Kind::invalidFilename}) {
        if (FileTypeError::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

FileType FileType::fromFilename(const std::optional<QString> &filename)
{
    // A missing name is missingFilename, while an empty one is invalidFilename, caught by the
    // check below.
    if (!filename)
        throw FileTypeError(FileTypeError::Kind::missingFilename);
    const QUrl reference(*filename, QUrl::TolerantMode);
    if (filename->isEmpty() || !reference.isValid())
        throw FileTypeError(FileTypeError::Kind::invalidFilename);
    // fromURL() works on the URL's path, so a query or fragment does not affect the extension:
    // "clip.mp4?x=1" gives "mp4".
    return fromURL(reference);
}

FileType FileType::fromURL(const QUrl &url)
{
    // The fully decoded path is used, so "a%2Epng" is read as "a.png" and gives "png"; the
    // extension keeps its case.
    const QString extension = extensionOfPath(url.path(QUrl::FullyDecoded));
    return FileType(extension, identifierFromPathExtension(extension));
}

FileType::Identifier FileType::identifierFromPathExtension(const QString &pathExtension)
{
    // No extension means no lookup.
    if (pathExtension.isEmpty())
        return Identifier::unknown;
    static const QMimeDatabase database; // safe to use from any thread
    // Several types may share an extension (ts is both a translation source and an MPEG
    // transport stream), in an order the database does not promise: the kind of media any
    // of them stands for wins, in the order video, image, html.
    QList<Identifier> kinds;
    // A dummy name with the extension lets the database match its file name patterns; each
    // returned type is sorted into a kind.
    for (const QMimeType &type : database.mimeTypesForFileName(QStringLiteral("file.") + pathExtension))
        kinds.append(kindOfType(type));
    // Priority, not database order, decides: if any type for "ts" is video, video wins over the
    // others.
    for (Identifier kind : {Identifier::video, Identifier::image, Identifier::html}) {
        if (kinds.contains(kind))
            return kind;
    }
    // No matching types, or only unknown ones.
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
    // Exact, case-sensitive match against the four names.
    for (Identifier identifier : {Identifier::html, Identifier::image, Identifier::video, Identifier::unknown}) {
        if (identifierName(identifier) == name)
            return identifier;
    }
    return std::nullopt;
}

QJsonValue FileType::identifierToJson(Identifier identifier)
{
    // For example, image becomes {"image":{}}.
    return QJsonObject{{identifierName(identifier), QJsonObject()}};
}

FileType::Identifier FileType::identifierFromJson(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Json::object(value, codingPath);
    std::optional<Identifier> found;
    QString foundKey;
    int counted = 0;
    // Keys that name no kind are ignored. Object keys are unique, so {"image":{},"extra":1}
    // decodes as image, while {} and {"image":{},"video":{}} count 0 and 2 and fail.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (const auto identifier = identifierFromName(it.key())) {
            ++counted;
            found = identifier;
            foundKey = it.key();
        }
    }
    if (counted != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, invalidNumberOfKeys);
    // The member's value must be an object; the result is dropped. The path is extended by the
    // key, so a failure there points at, for example, identifier, image.
    Json::object(object.value(foundKey), Json::appending(codingPath, foundKey));
    // found is set, since exactly one key was counted.
    return *found;
}

QJsonObject FileType::toJson() const
{
    return QJsonObject{{QStringLiteral("pathExtension"), m_pathExtension},
                       {QStringLiteral("identifier"), identifierToJson(m_identifier)}};
}

FileType FileType::fromJson(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Json::object(value, codingPath);
    const QString extensionKey = QStringLiteral("pathExtension");
    const QString identifierKey = QStringLiteral("identifier");
    // Each member is looked up against the object's path and decoded under that path extended by
    // its key.
    const QString extension =
        Json::string(Json::member(object, extensionKey, codingPath), Json::appending(codingPath, extensionKey));
    const Identifier identifier =
        identifierFromJson(Json::member(object, identifierKey, codingPath), Json::appending(codingPath, identifierKey));
    return FileType(extension, identifier);
}

// ---------------------------------------------------------------------------------------
// Asset

QJsonObject Asset::toJson() const
{
    // The URL texts are written as they are.
    return QJsonObject{{QStringLiteral("fileType"), m_fileType.toJson()},
                       {QStringLiteral("remoteUrl"), m_remoteUrl.text()},
                       {QStringLiteral("localUrl"), m_localUrl.text()}};
}

Asset Asset::fromJson(const QJsonValue &value, const QStringList &codingPath)
{
    const QJsonObject object = Json::object(value, codingPath);
    const auto member = [&](const QString &key) { return Json::member(object, key, codingPath); };
    const QString typeKey = QStringLiteral("fileType");
    const QString remoteKey = QStringLiteral("remoteUrl");
    const QString localKey = QStringLiteral("localUrl");
    // Decoded in the order fileType, remoteUrl, localUrl; the first failure throws and stops the
    // rest.
    FileType fileType = FileType::fromJson(member(typeKey), Json::appending(codingPath, typeKey));
    Platform::UrlText remoteUrl = Json::url(member(remoteKey), Json::appending(codingPath, remoteKey));
    Platform::UrlText localUrl = Json::url(member(localKey), Json::appending(codingPath, localKey));
    return Asset(std::move(fileType), std::move(remoteUrl), std::move(localUrl));
}

QByteArray Asset::toJsonBytes() const
{
    // Compact form, without whitespace.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Asset Asset::fromJsonBytes(const QByteArray &bytes)
{
    // Parsed and then decoded from an empty coding path.
    return fromJson(Json::parse(bytes));
}

} // namespace CoreAsset
