#pragma once

#include "catalogue/Projects.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace CorePlaylist {

// How long an item plays: a number of seconds or a number of loops of its media, each
// with a zoom flag. Both numbers are floating point (a loop count of 2.5 is possible).
class PlayStyle
{
    Q_GADGET
    Q_PROPERTY(bool isDuration READ isDuration CONSTANT)
    Q_PROPERTY(bool isLoops READ isLoops CONSTANT)
    Q_PROPERTY(double seconds READ seconds CONSTANT)
    Q_PROPERTY(double count READ count CONSTANT)
    Q_PROPERTY(bool zoom READ zoom CONSTANT)
public:
    enum class Kind { duration, loops };

    PlayStyle() = default;
    static PlayStyle duration(double seconds, bool zoom) { return PlayStyle(Kind::duration, seconds, zoom); }
    static PlayStyle loops(double count, bool zoom) { return PlayStyle(Kind::loops, count, zoom); }

    Kind kind() const { return m_kind; }
    bool isDuration() const { return m_kind == Kind::duration; }
    bool isLoops() const { return m_kind == Kind::loops; }
    // The seconds of a duration style (0 for loops) and the count of a loops style (0 for duration).
    double seconds() const { return isDuration() ? m_value : 0.0; }
    double count() const { return isLoops() ? m_value : 0.0; }
    // The number of either case.
    double value() const { return m_value; }
    bool zoom() const { return m_zoom; }

    // Same case, numerically equal number (NaN equals nothing), same zoom.
    bool operator==(const PlayStyle &other) const
    {
        return m_kind == other.m_kind && m_value == other.m_value && m_zoom == other.m_zoom;
    }
    bool operator!=(const PlayStyle &other) const { return !(*this == other); }

private:
    PlayStyle(Kind kind, double value, bool zoom) : m_kind(kind), m_value(value), m_zoom(zoom) {}

    Kind m_kind = Kind::duration;
    double m_value = 60.0;
    bool m_zoom = false;
};

size_t qHash(const PlayStyle &style, size_t seed = 0);

// One playlist item: an artwork token with its texts, media addresses and play options.
// A plain value; readable from QML as a gadget (URLs as their text, "" when absent).
class PlaylistNftViewData
{
    Q_GADGET
    Q_PROPERTY(QString playlistId MEMBER playlistId CONSTANT)
    Q_PROPERTY(QString contractAddress MEMBER contractAddress CONSTANT)
    Q_PROPERTY(QString tokenId MEMBER tokenId CONSTANT)
    Q_PROPERTY(QString creator MEMBER creator CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString assetUrl READ assetUrlText CONSTANT)
    Q_PROPERTY(QString imageUrl READ imageUrlText CONSTANT)
    Q_PROPERTY(QString externalUrl READ externalUrlText CONSTANT)
    Q_PROPERTY(CorePlaylist::PlayStyle playStyle MEMBER playStyle CONSTANT)
    Q_PROPERTY(bool forceCache MEMBER forceCache CONSTANT)
    Q_PROPERTY(bool liveLoad MEMBER liveLoad CONSTANT)
    Q_PROPERTY(bool hasTitleOrCreator READ hasTitleOrCreator CONSTANT)
public:
    using PlayStyle = CorePlaylist::PlayStyle;

    PlaylistNftViewData() = default;
    PlaylistNftViewData(QString playlistId, QString contractAddress, QString tokenId, QString creator,
                        QString title, Platform::UrlText assetUrl, std::optional<Platform::UrlText> imageUrl,
                        std::optional<Platform::UrlText> externalUrl, PlayStyle playStyle, bool forceCache,
                        bool liveLoad);

    QString playlistId;
    QString contractAddress;
    QString tokenId;
    QString creator;
    QString title;
    Platform::UrlText assetUrl;
    std::optional<Platform::UrlText> imageUrl;
    std::optional<Platform::UrlText> externalUrl;
    PlayStyle playStyle;
    bool forceCache = false;
    bool liveLoad = false;

    // The hash of all eleven fields with the per-process seed: equal items share an id,
    // the id changes with any field and between runs. Never stored.
    qint64 id() const;

    // True when the title or, failing that, the creator is not empty.
    bool hasTitleOrCreator() const { return !title.isEmpty() || !creator.isEmpty(); }

    // The contract address to look the item up in the catalogue with: the last non-empty
    // "_" piece of a chain-qualified key ("" for a text of "_" only), else the whole text.
    QString catalogueContractAddress() const;
    // The item's catalogue project (by catalogueContractAddress() and the token id), or nullptr.
    Contracts::ProjectPtr project() const;

    QString assetUrlText() const { return assetUrl.text(); }
    QString imageUrlText() const { return imageUrl ? imageUrl->text() : QString(); }
    QString externalUrlText() const { return externalUrl ? externalUrl->text() : QString(); }

    bool operator==(const PlaylistNftViewData &other) const;
    bool operator!=(const PlaylistNftViewData &other) const { return !(*this == other); }

    // Reads one item of the channel event stream's payload ("id", "title", "artist", "url",
    // "thumbnailUrl", "externalUrl", "cacheEnabled"). None when the item is rejected (no
    // usable "id" or "url").
    static std::optional<PlaylistNftViewData> fromStreamItem(const QJsonObject &item, const QString &playlistId);
};

size_t qHash(const PlaylistNftViewData &item, size_t seed = 0);

// Where play of a channel stands.
class OrvanePlaylistStatus
{
    Q_GADGET
    Q_PROPERTY(qint64 itemIndex MEMBER itemIndex CONSTANT)
    Q_PROPERTY(QDateTime timestamp MEMBER timestamp CONSTANT)
    Q_PROPERTY(bool isPaused READ isPaused CONSTANT)
public:
    enum class Action { played, paused };

    qint64 itemIndex = 0;
    QDateTime timestamp;   // the time from which play of itemIndex is counted (UTC)
    Action action = Action::played;

    bool isPaused() const { return action == Action::paused; }
    bool operator==(const OrvanePlaylistStatus &other) const
    {
        return itemIndex == other.itemIndex && timestamp == other.timestamp && action == other.action;
    }
    bool operator!=(const OrvanePlaylistStatus &other) const { return !(*this == other); }
};

// How a channel's screen is to look.
class OrvanePlaylistDisplay
{
    Q_GADGET
    Q_PROPERTY(qint64 itemDuration MEMBER itemDuration CONSTANT)
    Q_PROPERTY(bool showAttribution MEMBER showAttribution CONSTANT)
    Q_PROPERTY(QString backgroundColor MEMBER backgroundColor CONSTANT)
    Q_PROPERTY(bool showBorder MEMBER showBorder CONSTANT)
public:
    qint64 itemDuration = 60;     // seconds per item
    bool showAttribution = false; // carried; nothing reads it
    QString backgroundColor;      // hexadecimal colour text as the channel sends it
    bool showBorder = false;

    bool operator==(const OrvanePlaylistDisplay &other) const
    {
        return itemDuration == other.itemDuration && showAttribution == other.showAttribution
            && backgroundColor == other.backgroundColor && showBorder == other.showBorder;
    }
    bool operator!=(const OrvanePlaylistDisplay &other) const { return !(*this == other); }
};

// The live state of one channel at one time.
class OrvanePlaylist
{
    Q_GADGET
    Q_PROPERTY(CorePlaylist::OrvanePlaylistStatus status MEMBER status CONSTANT)
    Q_PROPERTY(CorePlaylist::OrvanePlaylistDisplay display MEMBER display CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
public:
    using Status = OrvanePlaylistStatus;
    using Display = OrvanePlaylistDisplay;

    Status status;
    Display display;
    QList<PlaylistNftViewData> nfts;

    int count() const { return int(nfts.size()); }

    bool operator==(const OrvanePlaylist &other) const
    {
        return status == other.status && display == other.display && nfts == other.nfts;
    }
    bool operator!=(const OrvanePlaylist &other) const { return !(*this == other); }

    // Reads the JSON payload of one event of the channel stream. Missing or mistyped values
    // take the stream's defaults (item 0, the time `now`, played; 60 s, no attribution,
    // "#000000", no border); None when the text is not a JSON object or one item is rejected.
    // Every item gets `playlistId`.
    static std::optional<OrvanePlaylist> fromStreamPayload(const QByteArray &json, const QString &playlistId,
                                                           const QDateTime &now);

    // The status time "at": "yyyy-MM-ddTHH:mm:ss.SSS" followed by a zone offset "+HHMM",
    // "+HH:MM" or "Z". None for any other text or an impossible date.
    static std::optional<QDateTime> parseStatusTime(const QString &text);
};

size_t qHash(const OrvanePlaylistStatus &status, size_t seed = 0);
size_t qHash(const OrvanePlaylistDisplay &display, size_t seed = 0);
size_t qHash(const OrvanePlaylist &playlist, size_t seed = 0);

} // namespace CorePlaylist

Q_DECLARE_METATYPE(CorePlaylist::PlayStyle)
Q_DECLARE_METATYPE(CorePlaylist::PlaylistNftViewData)
Q_DECLARE_METATYPE(CorePlaylist::OrvanePlaylist)
Q_DECLARE_METATYPE(CorePlaylist::OrvanePlaylistStatus)
Q_DECLARE_METATYPE(CorePlaylist::OrvanePlaylistDisplay)
