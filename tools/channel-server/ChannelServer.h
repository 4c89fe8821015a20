#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace Platform {
class Clock;
}

namespace ChannelTool {

// The live state of one channel as the server keeps it.
struct ChannelState
{
    QJsonArray items;
    qint64 itemIndex = 0;
    QDateTime at;                 // the time from which play of itemIndex is counted
    bool paused = false;
    qint64 itemDuration = 20;     // seconds
    QString backgroundColor = QStringLiteral("#101014");
    bool showBorder = false;
    bool showAttribution = false;

    // The stream payload: {"items", "status": {"item", "at", "action"}, "display": {...}}.
    QJsonObject payload() const;
    // The item that plays at a time, by the same rule the screens use (-1 for no items).
    qint64 currentIndex(const QDateTime &now) const;
};

// A local stand-in for the channel service, on 127.0.0.1 only:
//   GET  /v1/channel/<name>          the channel's event stream (chunked text/event-stream):
//                                    the current state at once, a new event on every change,
//                                    a keep-alive comment every keepAliveInterval
//   GET  /media/<file>[?framing=f]   a file of the media folder, streamed as the client takes it and
//                                    with Content-Length, or (f = chunked | close) chunked or ended
//                                    by closing the connection
//   GET  /control/<name>             the channel's state and open stream count (JSON)
//   PUT  /control/<name>             creates or replaces a channel ({"items": [...], "itemDuration": n} optional)
//   POST /control/<name>/advance     next item now
//   POST /control/<name>/pause       hold the current item
//   POST /control/<name>/resume      play on from the held item
//   POST /control/<name>/items       replace the items (a JSON array or {"items": [...]})
//   POST /control/<name>/duration    {"itemDuration": n}, keeping the current item
//   POST /control/<name>/display     {"backgroundColor", "showBorder", "showAttribution"}
//   POST /control/<name>/fault       {"kind": "drop" | "reset" | "resetNext" | "end" | "error500" | "malformed" | "oversized" | "silent",
//                                     "count": n (error500), "bytes": n (oversized)}
// Every control answer is the channel's state as JSON. Lives on the thread that creates it.
class ChannelServer : public QObject
{
    Q_OBJECT
public:
    explicit ChannelServer(QObject *parent = nullptr);
    ~ChannelServer() override;

    // Listens on 127.0.0.1 (port 0: any free port). False when the port cannot be had.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QUrl origin() const;
    QString errorString() const;

    // The folder whose plain files are served under /media/.
    void setMediaFolder(const QString &path) { m_mediaFolder = path; }
    QString mediaFolder() const { return m_mediaFolder; }
    void setKeepAliveInterval(int milliseconds);
    void setClock(const Platform::Clock *clock) { m_clock = clock; }
    QDateTime now() const;

    // Channels. Changes send the new state to every open stream of the channel.
    void setChannel(const QString &name, const ChannelState &state);
    bool hasChannel(const QString &name) const { return m_channels.contains(name); }
    ChannelState channel(const QString &name) const { return m_channels.value(name).state; }
    void advance(const QString &name);
    void pause(const QString &name);
    void resume(const QString &name);
    void replaceItems(const QString &name, const QJsonArray &items);
    void setItemDuration(const QString &name, qint64 seconds);
    void setDisplay(const QString &name, const QJsonObject &display);

    // Faults for tests.
    void dropStreams(const QString &name);          // tear the connections down
    void resetStreams(const QString &name);         // reset the connections (TCP RST)
    void resetNextStreams(const QString &name, int count); // reset the next requests' connections unanswered
    void endStreams(const QString &name);           // end the responses normally
    void failNextStreams(const QString &name, int count); // answer 500 to the next requests
    void sendMalformed(const QString &name);        // bad JSON, bad UTF-8, an array payload
    void sendOversized(const QString &name, qint64 bytes); // one event that never ends
    void sendCrlfLines(const QString &name, qint64 bytes);  // events in CR LF lines, which never end
    void silenceStreams(const QString &name);       // no more bytes on the open streams

    int openStreamCount(const QString &name) const;
    // Stream requests received for a channel since the server started.
    int streamRequestCount(const QString &name) const { return m_channels.value(name).requests; }
    // When each connection to the server was accepted (whatever it went on to ask), in order.
    const QList<std::chrono::steady_clock::time_point> &acceptedConnections() const { return m_accepted; }
    // When each connection was reset by a fault, in order.
    const QList<std::chrono::steady_clock::time_point> &resets() const { return m_resets; }

Q_SIGNALS:
    void streamOpened(const QString &channel);
    void controlApplied(const QString &channel, const QString &action);

private:
    struct Stream
    {
        QPointer<QTcpSocket> socket;
        bool silent = false;
    };
    struct Channel
    {
        ChannelState state;
        QList<Stream> streams;
        int failNext = 0;
        int resetNext = 0;
        int requests = 0;
        quint64 eventId = 0;
    };
    class Connection;

    void handle(Connection *connection, const QByteArray &method, const QString &path, const QByteArray &body);
    void openStream(Connection *connection, const QString &name);
    void serveMedia(Connection *connection, const QString &fileName, const QString &framing);
    void control(Connection *connection, const QByteArray &method, const QStringList &parts, const QByteArray &body);
    // Edits a channel's state (with the time of the change) and sends the new state.
    void change(const QString &name, const std::function<void(ChannelState &, const QDateTime &)> &edit);
    void broadcast(const QString &name);
    void sendKeepAlives();
    enum class Closing { endNormally, drop, reset };
    void closeStreams(const QString &name, Closing closing);
    void writeToStreams(const QString &name, const QByteArray &bytes);
    QByteArray eventBytes(Channel &channel) const;
    QJsonObject stateJson(const QString &name) const;
    void prune(Channel &channel);

    QTcpServer *m_server = nullptr;
    QTimer *m_keepAlive = nullptr;
    QHash<QString, Channel> m_channels;
    QString m_mediaFolder;
    const Platform::Clock *m_clock = nullptr;
    QList<std::chrono::steady_clock::time_point> m_accepted;
    QList<std::chrono::steady_clock::time_point> m_resets;
    void reset(QTcpSocket *socket);
};

// The sample media of the demo channel, made by this program into `folder` (files that
// already exist are kept): a PNG, a JPEG, an animated GIF and a looping MP4 (these two with
// ffmpeg, skipped when it is missing), an HTML page with two external scripts. The items
// point at `origin`/media/...; one more item carries an SVG drawing as a data URL.
QJsonArray makeDemoItems(const QString &folder, const QUrl &origin, QStringList *warnings = nullptr);

// The event-stream time text: "yyyy-MM-ddTHH:mm:ss.zzz+0000" in UTC.
QString streamTime(const QDateTime &time);

} // namespace ChannelTool
