/*
 * JSON coding of FileType and AssetData in the keyed object form of the older module. A kind is
 * written as a one-key object whose key names it and whose value is an empty object; reading scans
 * the known names. FileType pairs an extension with a kind, and AssetData nests a FileType beside
 * Base64 bytes and a remote URL. Every reader extends the coding path with the member's key, so a
 * DecodingError names where decoding failed.
 */
#include "foundation/legacy/Asset.h"

#include <array>

namespace Core {

namespace {

// identifierFromJson recognises only the kinds listed here; a kind missing from this list or from
// identifierName never decodes.
constexpr std::array kIdentifiers{FileType::Identifier::html, FileType::Identifier::image,
                                  FileType::Identifier::threeDContent, FileType::Identifier::video,
                                  FileType::Identifier::unknown};

} // namespace

QString FileType::identifierName(Identifier identifier)
{
    switch (identifier) {
    case Identifier::html: return QStringLiteral("html");
    case Identifier::image: return QStringLiteral("image");
    case Identifier::threeDContent: return QStringLiteral("threeDContent");
    case Identifier::video: return QStringLiteral("video");
    // unknown falls through to the shared return below, as would any value outside the listed
    // cases.
    case Identifier::unknown: break;
    }
    return QStringLiteral("unknown");
}

QJsonValue FileType::identifierToJson(Identifier identifier)
{
    return QJsonObject{{identifierName(identifier), QJsonObject()}};
}

FileType::Identifier FileType::identifierFromJson(const QJsonValue &value, const CodingPath &path)
{
    const QJsonObject object = Json::object(value, path);
    std::optional<Identifier> found;
    int count = 0;
    // Keys that name no kind are ignored; {"image":{},"video":{}} counts 2 and {} counts 0, and
    // both throw.
    for (const Identifier identifier : kIdentifiers) {
        if (object.contains(identifierName(identifier))) {
            found = identifier;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, path,
                            QStringLiteral("Invalid number of keys found, expected one."));
    const QString key = identifierName(*found);
    // The case's value is read as an object with no keys of its own; its content is ignored.
    Json::object(object.value(key), Json::appending(path, key));
    return *found;
}

QJsonValue FileType::toJson() const
{
    return QJsonObject{{QStringLiteral("pathExtension"), m_pathExtension},
                       {QStringLiteral("identifier"), identifierToJson(m_identifier)}};
}

FileType FileType::fromJson(const QJsonValue &value, const CodingPath &path)
{
    const QJsonObject object = Json::object(value, path);
    const QString extensionKey = QStringLiteral("pathExtension");
    const QString identifierKey = QStringLiteral("identifier");
    // Members are read with their key appended, so a bad extension fails at path
    // ["pathExtension"].
    const QString extension = Json::string(Json::member(object, extensionKey, path), Json::appending(path, extensionKey));
    const Identifier identifier =
        identifierFromJson(Json::member(object, identifierKey, path), Json::appending(path, identifierKey));
    return FileType(extension, identifier);
}

QJsonValue AssetData::toJson() const
{
    return QJsonObject{{QStringLiteral("data"), Json::encodeData(m_data)},
                       {QStringLiteral("fileType"), m_fileType.toJson()},
                       {QStringLiteral("remoteUrl"), Json::encodeUrl(m_remoteUrl)}};
}

AssetData AssetData::fromJson(const QJsonValue &value, const CodingPath &path)
{
    const QJsonObject object = Json::object(value, path);
    const QString dataKey = QStringLiteral("data");
    const QString typeKey = QStringLiteral("fileType");
    const QString remoteKey = QStringLiteral("remoteUrl");
    // Members are read in this order and the first failure throws, so later members go unchecked.
    QByteArray bytes = Json::data(Json::member(object, dataKey, path), Json::appending(path, dataKey));
    FileType type = FileType::fromJson(Json::member(object, typeKey, path), Json::appending(path, typeKey));
    Platform::UrlText remote = Json::url(Json::member(object, remoteKey, path), Json::appending(path, remoteKey));
    return AssetData(std::move(bytes), std::move(type), std::move(remote));
}

} // namespace Core
