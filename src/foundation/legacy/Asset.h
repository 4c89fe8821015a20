#pragma once

#include "foundation/legacy/Coding.h"
#include "platform/Throwable.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// The older module's own family of media records. They share the JSON form of the media
// store's records but are separate types; FileType here knows a fifth kind, threeDContent.
namespace Core {

class FileType
{
public:
    // Kinds in their order; the JSON name of each is its own name.
    enum class Identifier { html, image, threeDContent, video, unknown };

    FileType() = default;
    FileType(QString pathExtension, Identifier identifier)
        : m_pathExtension(std::move(pathExtension)), m_identifier(identifier) {}

    const QString &pathExtension() const { return m_pathExtension; }
    Identifier identifier() const { return m_identifier; }

    bool operator==(const FileType &) const = default;

    QJsonValue toJson() const;
    static FileType fromJson(const QJsonValue &value, const CodingPath &path = {});

    static QString identifierName(Identifier identifier);
    // The one-key object form, {"image":{}}.
    static QJsonValue identifierToJson(Identifier identifier);
    // Exactly one member must name a kind (case-sensitive; other members are ignored), and
    // its value must be an object; else "Invalid number of keys found, expected one.".
    static Identifier identifierFromJson(const QJsonValue &value, const CodingPath &path = {});

private:
    QString m_pathExtension;
    Identifier m_identifier = Identifier::unknown;
};

inline size_t qHash(FileType::Identifier identifier, size_t seed = 0)
{
    return ::qHash(int(identifier), seed);
}

template<>
struct JsonCoding<FileType::Identifier>
{
    static QJsonValue encode(FileType::Identifier value) { return FileType::identifierToJson(value); }
    static FileType::Identifier decode(const QJsonValue &value, const CodingPath &path)
    {
        return FileType::identifierFromJson(value, path);
    }
};

namespace detail {

// The three fields shared by Asset and Asset_New.
template<class Self>
class AssetFields
{
public:
    AssetFields() = default;
    AssetFields(FileType fileType, Platform::UrlText remoteUrl, Platform::UrlText localUrl)
        : m_fileType(std::move(fileType)), m_remoteUrl(std::move(remoteUrl)), m_localUrl(std::move(localUrl)) {}

    const FileType &fileType() const { return m_fileType; }
    const Platform::UrlText &remoteUrl() const { return m_remoteUrl; }
    const Platform::UrlText &localUrl() const { return m_localUrl; }

    bool operator==(const AssetFields &) const = default;

    QJsonValue toJson() const
    {
        return QJsonObject{{QStringLiteral("fileType"), m_fileType.toJson()},
                           {QStringLiteral("remoteUrl"), Json::encodeUrl(m_remoteUrl)},
                           {QStringLiteral("localUrl"), Json::encodeUrl(m_localUrl)}};
    }

    static Self fromJson(const QJsonValue &value, const CodingPath &path = {})
    {
        const QJsonObject object = Json::object(value, path);
        const auto field = [&](const QString &key) {
            return std::pair(Json::member(object, key, path), Json::appending(path, key));
        };
        const auto [type, typePath] = field(QStringLiteral("fileType"));
        const auto [remote, remotePath] = field(QStringLiteral("remoteUrl"));
        const auto [local, localPath] = field(QStringLiteral("localUrl"));
        return Self(FileType::fromJson(type, typePath), Json::url(remote, remotePath), Json::url(local, localPath));
    }

private:
    FileType m_fileType;
    Platform::UrlText m_remoteUrl;
    Platform::UrlText m_localUrl;
};

} // namespace detail

// One media file known by its origin and its local copy. Equality on all fields; no hashing.
class Asset : public detail::AssetFields<Asset>
{
public:
    using AssetFields::AssetFields;
};

// The same record as Asset, hashable by localUrl alone.
class Asset_New : public detail::AssetFields<Asset_New>
{
public:
    using AssetFields::AssetFields;
};

inline size_t qHash(const Asset_New &asset, size_t seed = 0)
{
    return qHash(asset.localUrl(), seed);
}

// Media bytes held in memory with their kind and origin; bytes are Base64 in JSON.
class AssetData
{
public:
    AssetData() = default;
    AssetData(QByteArray data, FileType fileType, Platform::UrlText remoteUrl)
        : m_data(std::move(data)), m_fileType(std::move(fileType)), m_remoteUrl(std::move(remoteUrl)) {}

    const QByteArray &data() const { return m_data; }
    const FileType &fileType() const { return m_fileType; }
    const Platform::UrlText &remoteUrl() const { return m_remoteUrl; }

    bool operator==(const AssetData &) const = default;

    QJsonValue toJson() const;
    static AssetData fromJson(const QJsonValue &value, const CodingPath &path = {});

private:
    QByteArray m_data;
    FileType m_fileType;
    Platform::UrlText m_remoteUrl;
};

// Lenient decoding wrapper: holds the decoded element or the error its decoding raised
// (a DecodingError). Decoding the wrapper never fails, so an array of wrappers decodes past
// bad elements.
template<class T>
using Throwable = Platform::Throwable<T>;

// Runs T's own decoding on the value itself and keeps its outcome.
template<class T>
Throwable<T> decodeThrowable(const QJsonValue &value, const CodingPath &path = {})
{
    return Throwable<T>::decode(value, [&](const QJsonValue &v) { return JsonCoding<T>::decode(v, path); });
}

// One wrapper per element of a JSON array; throws only when the value is not an array.
template<class T>
QList<Throwable<T>> decodeThrowableArray(const QJsonValue &value, const CodingPath &path = {})
{
    const QJsonArray array = Json::array(value, path);
    QList<Throwable<T>> wrappers;
    wrappers.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        wrappers.append(decodeThrowable<T>(array.at(i), Json::appendingIndex(path, i)));
    return wrappers;
}

} // namespace Core
