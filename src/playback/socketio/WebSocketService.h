#pragma once

#include "foundation/LogDesign.h"
#include "platform/UrlText.h"
#include "playback/OrvanePlaylist.h"
#include "playback/exchange/PlaylistViewData.h"
#include "playback/socketio/SocketIOClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QTimer;

namespace CorePlaylist {

// Keeps one screen connected to the Socket.IO live-command server and turns its events
// into commands for that screen: the four display commands become the screen's
// notifications ("rotateClockwise_<screen>" ...), "play" and "addToQueue" pushes become
// the playlist and queue properties. Lives on the main thread.
//
// Beside the Socket.IO client's own reconnection (5 attempts, 1 to 10 s apart), a
// reconnection timer starts when the client gives up: it asks for a connection at once
// and, every 10 s until a connection is made, recycles a socket that is stuck connecting.
//
// The connection id is a pairing credential: log lines show it shortened.
class WebSocketService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 screenIndex READ screenIndex CONSTANT)
    Q_PROPERTY(bool hasPlaylist READ hasPlaylist NOTIFY playlistChanged)
    Q_PROPERTY(bool hasAddToQueueCommands READ hasAddToQueueCommands NOTIFY addToQueueCommandsChanged)
public:
    // The client's waits and limits (tests shorten them).
    struct Timings
    {
        int reconnectAttempts = 5;
        std::chrono::milliseconds reconnectWait{1000};
        std::chrono::milliseconds reconnectWaitMax{10000};
        std::chrono::milliseconds connectTimeout{20000};
        std::chrono::milliseconds reconnectionTimerInterval{10000};
    };

    // socketUrl is the build setting "liveCommandSocketUrl".
    explicit WebSocketService(qint64 screenIndex, QObject *parent = nullptr);
    ~WebSocketService() override;

    qint64 screenIndex() const { return m_screenIndex; }
    const QUrl &socketUrl() const { return m_socketUrl; }
    SocketIO::Manager *manager() const { return m_manager; }
    SocketIO::Socket *socket() const { return m_socket; }

    // The playlist of the last "play" event that decoded.
    const std::optional<PlaylistViewData> &playlist() const { return m_playlist; }
    bool hasPlaylist() const { return m_playlist.has_value(); }
    // The items of the last "addToQueue" event that decoded.
    const std::optional<QList<PlaylistNftViewData>> &addToQueueCommands() const { return m_addToQueueCommands; }
    bool hasAddToQueueCommands() const { return m_addToQueueCommands.has_value(); }

    // An address of a local server, kept for the owner.
    const std::optional<Platform::UrlText> &localServerUrl() const { return m_localServerUrl; }
    void setLocalServerUrl(std::optional<Platform::UrlText> url) { m_localServerUrl = std::move(url); }

    bool isReconnectionTimerActive() const { return m_reconnectionTimer != nullptr; }

    // Opens the connection, the id travelling as the handshake parameter "connectionId".
    // An empty id or a refused server address logs an error and changes nothing. An
    // earlier connection is torn down first.
    void connect(const QString &connectionId);
    // Registers the event handlers on the current socket (called by connect).
    void addHandlers(const QString &connectionId, qint64 screenIndex);
    // Stops a running timer, asks the socket to connect and starts a new reconnection timer.
    void startReconnectionTimer();
    void stopReconnectionTimer();
    // Closes the connection and stops the reconnection timer; the properties keep their values.
    void disconnect();

    void setTimings(const Timings &timings) { m_timings = timings; }
    const Timings &timings() const { return m_timings; }
    // TLS settings for the connection (peers are always verified).
    void setSslConfiguration(std::optional<QSslConfiguration> configuration)
    {
        m_sslConfiguration = std::move(configuration);
    }

    // The connection id as log lines show it: its first characters and "…".
    static QString shortConnectionId(const QString &connectionId);
    // The printed form of an event's arguments: bracketed, separated by ", ", texts in
    // double quotes, binary arguments as their size; the items of "play" and
    // "addToQueue" as their count, and long forms cut short.
    static QString printedItems(const SocketIO::Event &event);

Q_SIGNALS:
    void playlistChanged();
    void addToQueueCommandsChanged();

private:
    void log(const QString &message, const LogDesign::Level &level) const;
    void handlePlay(const SocketIO::Event &event, const QString &connectionId);
    void handleAddToQueue(const SocketIO::Event &event, const QString &connectionId);
    void tearDownManager();

    const qint64 m_screenIndex;
    const QUrl m_socketUrl;
    QPointer<SocketIO::Manager> m_manager;
    QPointer<SocketIO::Socket> m_socket;
    std::optional<PlaylistViewData> m_playlist;
    std::optional<QList<PlaylistNftViewData>> m_addToQueueCommands;
    std::optional<Platform::UrlText> m_localServerUrl;
    QTimer *m_reconnectionTimer = nullptr;
    Timings m_timings;
    std::optional<QSslConfiguration> m_sslConfiguration;
};

} // namespace CorePlaylist
