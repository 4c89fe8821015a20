#pragma once

#include "playback/OrvanePlaylist.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <chrono>
#include <optional>
#include <utility>

class QTimer;

namespace Platform {
class Clock;
class HttpTransfer;
}

namespace LogDesign {
class Level;
}

namespace CorePlaylist {

// Cuts a server-sent event stream into the payloads of its events. An event ends at two
// LF bytes in a row; its bytes must be valid UTF-8; lines end at an LF that does not follow
// a CR; the values of its "data:" lines (spaces and tabs trimmed) joined with LF are its
// payload. Every other line (comments, event, id and retry fields) is ignored.
class EventStreamFramer
{
public:
    // Appends a chunk and returns the payloads of the events it completed, in stream order
    // (an event without data lines gives an empty payload; invalid or empty events give none).
    QList<QByteArray> feed(const QByteArray &chunk);

    // Bytes received that do not yet form a whole event.
    qsizetype pendingSize() const { return m_buffer.size() - m_start; }
    void clear();
    // The number of events dropped as not valid UTF-8 since the last call.
    int takeUndecodableCount() { return std::exchange(m_undecodable, 0); }

    // The payload of one event's bytes (without the two ending LF bytes); none when the
    // bytes are empty or not valid UTF-8.
    static std::optional<QByteArray> payloadOfEvent(QByteArrayView event);

private:
    QByteArray m_buffer;
    qsizetype m_start = 0;    // first byte not yet consumed
    qsizetype m_scanned = 0;  // bytes from m_start already searched for an event end
    int m_undecodable = 0;
};

// Lets a log line through once per interval for each kind of line: a failure that repeats
// every few seconds for hours is told once a minute, with the number of repeats held back.
class RepeatedLineLimiter
{
public:
    explicit RepeatedLineLimiter(std::chrono::milliseconds interval = std::chrono::minutes(1)) : m_interval(interval) {}
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    // Whether a line of this kind may be written at this time. When it may, `heldBack`
    // (if given) receives the number of lines of the kind held back since the last one.
    bool admit(const QString &kind, const QDateTime &now, int *heldBack = nullptr);

private:
    struct Entry
    {
        QDateTime lastWritten;
        int heldBack = 0;
    };
    std::chrono::milliseconds m_interval;
    QHash<QString, Entry> m_entries;
};

// Keeps one screen in step with its channel: reads the channel's event stream at
// <orvaneApiBase>/v1/channel/<name> and publishes a new OrvanePlaylist for every event whose
// payload reads whole. Failures (network errors, a status other than 2xx, the server ending the
// stream, 60 s without any bytes, an over-long unfinished event) close the request and a new
// one starts 2 s later, for as long as the channel stays connected. Each request goes out
// once, on a connection of its own: nothing reaches the service between a failure and the
// reconnection. Each failure, each event that cannot be read and each stream that opens again
// after failures is logged with the screen index and the reason, the same kind of line at
// most once a minute. Lives on the main thread.
class ServerSideEventService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(QVariant playlist READ playlistVariant NOTIFY playlistChanged)
    Q_PROPERTY(QString channel READ channel NOTIFY channelChanged)
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
public:
    static constexpr qsizetype defaultBufferLimit = 8 * 1024 * 1024;
    // The most the network layer reads ahead of the client, and the most taken from it at
    // once: an unfinished event is checked against the limit after every such read.
    static constexpr qsizetype readChunkSize = 64 * 1024;

    explicit ServerSideEventService(qint64 screenIndex, QObject *parent = nullptr);
    ~ServerSideEventService() override;

    // Opens the channel's stream unless a request is running (then it does nothing, whatever
    // the name). Cancels a pending reconnection.
    Q_INVOKABLE void connect(const QString &channelName);
    // Closes the stream and cancels a pending reconnection. The last playlist stays.
    Q_INVOKABLE void disconnect();

    bool isConnected() const { return m_isConnected; }
    // The record of the last payload read whole; none until the first one.
    const std::optional<OrvanePlaylist> &playlist() const { return m_playlist; }
    QVariant playlistVariant() const;
    // The name given to the last connect() that started a request.
    QString channel() const { return m_channel; }
    qint64 screenIndex() const { return m_screenIndex; }
    // True while a reconnection waits to start.
    bool isReconnectPending() const;

    // The address that the channel name is appended to (the build setting's base followed
    // by "/v1/channel").
    QUrl baseUrl() const { return m_baseUrl; }
    // The full stream address of a channel: the name is one percent-encoded path segment.
    QUrl streamUrl(const QString &channelName) const;

    // Settings for tests and tools; each takes effect at the next request.
    void setBaseUrl(const QUrl &url) { m_baseUrl = url; }
    void setReconnectDelay(std::chrono::milliseconds delay) { m_reconnectDelay = delay; }
    void setInactivityTimeout(std::chrono::milliseconds timeout) { m_inactivityTimeout = timeout; }
    void setBufferLimit(qsizetype bytes) { m_bufferLimit = bytes; }
    void setClock(const Platform::Clock *clock);
    // The TLS settings of https streams (the default configuration unless set).
    void setSslConfiguration(const std::optional<QSslConfiguration> &configuration) { m_sslConfiguration = configuration; }
    // How long the same kind of log line is held back after it was written (1 minute).
    void setRepeatedLogInterval(std::chrono::milliseconds interval) { m_logLimiter.setInterval(interval); }
    // The most stream bytes held at once since the client was made: the unfinished event
    // with the read being cut into events, and what the network layer had read ahead.
    qsizetype peakHeldSize() const { return m_peakHeld; }

Q_SIGNALS:
    void isConnectedChanged(bool isConnected);
    // Emitted for every payload read whole, also when it equals the previous record.
    void playlistChanged(const CorePlaylist::OrvanePlaylist &playlist);
    void channelChanged();

private:
    void onResponseStarted();
    void onReadyRead();
    // Cuts what the stream holds into events; false when that ended the request.
    bool readAvailable();
    void logUndecodable(int count);
    void onFinished();
    void applyPayload(const QByteArray &payload);
    // Logs why the stream failed and starts over after the reconnection delay.
    void failAndReconnect(const QString &kind, const QString &reason);
    void scheduleReconnect();
    void dropRequest();
    void setConnected(bool connected);
    void logLimited(const QString &kind, const QString &message, const LogDesign::Level &level);
    QDateTime now() const;

    const qint64 m_screenIndex;
    QUrl m_baseUrl;
    QString m_channel;
    std::optional<OrvanePlaylist> m_playlist;
    bool m_isConnected = false;

    QPointer<Platform::HttpTransfer> m_stream;
    EventStreamFramer m_framer;
    QTimer *m_reconnectTimer = nullptr;
    QString m_reconnectChannel;
    // Failures since a stream last opened with a success status.
    int m_failuresInARow = 0;
    RepeatedLineLimiter m_logLimiter;

    std::chrono::milliseconds m_reconnectDelay{2000};
    std::chrono::milliseconds m_inactivityTimeout{60000};
    qsizetype m_bufferLimit = defaultBufferLimit;
    qsizetype m_peakHeld = 0;
    const Platform::Clock *m_clock = nullptr;
    std::optional<QSslConfiguration> m_sslConfiguration;
};

// Text helpers of the stream module: equality after lower-casing both sides, and whether
// any element of a list equals the text that way (false for an empty list).
bool equalsIgnoringCase(const QString &text, const QString &other);
bool containedIgnoringCase(const QStringList &list, const QString &text);

} // namespace CorePlaylist
