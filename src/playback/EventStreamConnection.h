#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

class QTcpSocket;
class QTimer;

namespace CorePlaylist {

// One HTTP/1.1 GET read as a long-lived stream, on a connection of its own that is used for
// this request only. The request is sent once: a connection that fails or is reset ends the
// stream with the reason, and nothing is sent again by itself (the network access manager
// resends a request whose connection was torn, at once and on a new connection).
//
// https peers are verified (certificate and host name); redirects (301, 302, 303, 307, 308)
// are followed on new connections, up to a limit, never from https to plain http and only
// to addresses that Platform::isAllowedRemoteUrl allows. The body is taken in its framing
// (chunked, Content-Length, or up to the close of the connection); the body held and the
// bytes the socket reads ahead are each bounded by the buffer size. Lives on one thread.
class EventStreamConnection : public QObject
{
    Q_OBJECT
public:
    enum class End {
        framedEnd,   // the body ended as its framing says (last chunk, or Content-Length reached)
        closed,      // the peer closed a body that is framed by the close itself
        timedOut,    // no byte for the inactivity limit
        failed,      // a network or protocol failure; errorString() tells which
    };

    static constexpr qsizetype maxHeadBytes = 64 * 1024;
    static constexpr int maxRedirects = 10;

    explicit EventStreamConnection(QObject *parent = nullptr);
    ~EventStreamConnection() override;

    // The TLS settings of https connections (the default configuration unless set).
    void setSslConfiguration(const std::optional<QSslConfiguration> &configuration) { m_sslConfiguration = configuration; }

    // Sends the GET with these extra header fields. Call once.
    void open(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, qsizetype bufferSize,
              std::chrono::milliseconds inactivityTimeout);
    // Closes the connection at once; no signal follows.
    void abort();

    // The final answer's status and reason phrase (0 and "" until responseStarted).
    int statusCode() const { return m_status; }
    QString reasonPhrase() const { return m_reason; }
    bool isFinished() const { return m_finished; }
    QString errorString() const { return m_errorString; }

    // Body bytes received and not yet read.
    qint64 bytesAvailable() const { return m_body.size(); }
    QByteArray read(qint64 maxSize);

Q_SIGNALS:
    // The final answer's status line and header fields have been read.
    void responseStarted();
    void readyRead();
    // The stream has ended; emitted once.
    void ended(CorePlaylist::EventStreamConnection::End end);

private:
    enum class Framing { chunked, length, close, none };
    enum class Phase { head, body, done };

    void connectTo(const QUrl &url);
    void onConnected();
    void onSocketError();
    void pump();
    bool readHead();
    bool decodeBody();
    void finish(End end, const QString &errorString = {});
    void restartInactivity();

    QUrl m_url;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qsizetype m_bufferSize = 64 * 1024;
    std::chrono::milliseconds m_inactivity{60000};
    int m_redirects = 0;
    std::optional<QSslConfiguration> m_sslConfiguration;

    QTcpSocket *m_socket = nullptr;
    QTimer *m_inactivityTimer = nullptr;
    Phase m_phase = Phase::head;
    Framing m_framing = Framing::none;
    QByteArray m_raw;    // bytes from the socket not yet taken apart
    QByteArray m_body;   // body bytes for the reader
    qint64 m_remaining = 0;      // of the current chunk, or of the Content-Length body
    bool m_chunkDataEndPending = false; // the CR LF after a chunk's data
    bool m_inTrailer = false;
    bool m_peerClosed = false;
    bool m_pumpQueued = false;
    bool m_finished = false;
    int m_status = 0;
    QString m_reason;
    QString m_errorString;
};

} // namespace CorePlaylist
