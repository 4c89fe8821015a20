#pragma once

#include "platform/Error.h"
#include "platform/JsonDecoding.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace CoreAsset {

// Decoding failures of the records below.
using DecodingError = Platform::DecodingError;

// The extension of a media file and the kind of media it holds.
class FileType
{
public:
    enum class Identifier { html, image, video, unknown };

    class FileTypeError : public Platform::Error
    {
    public:
        enum class Kind { missingFilename, invalidFilename };

        explicit FileTypeError(Kind kind) : Platform::Error(rawValue(kind)), m_kind(kind) {}
        Kind kind() const { return m_kind; }

        // "Unable to construct FileType. Missing filename." / "... Invalid filename."
        static QString rawValue(Kind kind);
        static std::optional<Kind> fromRawValue(const QString &rawValue);

        bool operator==(const FileTypeError &other) const { return m_kind == other.m_kind; }

        QUILLON_ERROR_BOILERPLATE(FileTypeError)

    private:
        Kind m_kind;
    };

    FileType() = default;
    FileType(QString pathExtension, Identifier identifier)
        : m_pathExtension(std::move(pathExtension)), m_identifier(identifier) {}

    // Without the dot, in the case it had in the name (may be empty).
    const QString &pathExtension() const { return m_pathExtension; }
    Identifier identifier() const { return m_identifier; }

    bool operator==(const FileType &) const = default;

    // The type of a file name such as a download's suggested name: its extension (a query or
    // fragment is not part of it) and the kind that extension stands for. Throws
    // FileTypeError: missingFilename without a name, invalidFilename when the name does not
    // read as a URL reference.
    static FileType fromFilename(const std::optional<QString> &filename);
    // The type of a URL's path; never fails.
    static FileType fromURL(const QUrl &url);

    // The kind an extension stands for, from the shared MIME database: audio and video
    // content (ASF included, playlists not) is video, then images are image, then HTML is
    // html; anything else unknown. Where several types share the extension, the first kind
    // in that order that any of them stands for.
    static Identifier identifierFromPathExtension(const QString &pathExtension);

    // "html", "image", "video", "unknown"
    static QString identifierName(Identifier identifier);
    static std::optional<Identifier> identifierFromName(const QString &name);

    // The one-key object form {"image":{}}. Decoding counts only members that name a kind
    // (case-sensitive); unless exactly one does it fails with "Invalid number of keys found,
    // expected one.", and that member's value must be an object.
    static QJsonValue identifierToJson(Identifier identifier);
    static Identifier identifierFromJson(const QJsonValue &value, const QStringList &codingPath = {});

    // {"pathExtension": ..., "identifier": {...}}
    QJsonObject toJson() const;
    static FileType fromJson(const QJsonValue &value, const QStringList &codingPath = {});

private:
    QString m_pathExtension;
    Identifier m_identifier = Identifier::unknown;
};

inline size_t qHash(FileType::Identifier identifier, size_t seed = 0)
{
    return ::qHash(int(identifier), seed);
}

// One media file: its type, where it came from, and where its bytes lie. For cached media
// localUrl is the bare file name inside the media cache folder; an asset of a file that
// ships with the application carries a full URL instead.
class Asset
{
public:
    Asset() = default;
    Asset(FileType fileType, Platform::UrlText remoteUrl, Platform::UrlText localUrl)
        : m_fileType(std::move(fileType)), m_remoteUrl(std::move(remoteUrl)), m_localUrl(std::move(localUrl)) {}

    const FileType &fileType() const { return m_fileType; }
    const Platform::UrlText &remoteUrl() const { return m_remoteUrl; }
    const Platform::UrlText &localUrl() const { return m_localUrl; }

    // Equal on all three fields; hashed by localUrl alone.
    bool operator==(const Asset &) const = default;

    // {"fileType": {...}, "remoteUrl": "<text>", "localUrl": "<text>"}; the URL texts are
    // written as they are and must read back as URL references.
    QJsonObject toJson() const;
    static Asset fromJson(const QJsonValue &value, const QStringList &codingPath = {});
    // Compact JSON bytes, the form of the media cache's record file.
    QByteArray toJsonBytes() const;
    static Asset fromJsonBytes(const QByteArray &bytes);

private:
    FileType m_fileType;
    Platform::UrlText m_remoteUrl;
    Platform::UrlText m_localUrl;
};

inline size_t qHash(const Asset &asset, size_t seed = 0)
{
    return qHash(asset.localUrl(), seed);
}

} // namespace CoreAsset
