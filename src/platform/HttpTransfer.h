#pragma once

#include "platform/HttpResponseParser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <optional>

class QTcpSocket;

namespace Platform {

// One GET over HTTP/1.1 on a connection of its own, sent once and never again by itself
// (https, or plain http to this computer; redirects followed under the same rule, never from
// https to plain http, each on a new connection, up to kMaxRedirects). https peers are
// verified. The request asks for the body without any content coding, and an answer that
// has one fails. The body is read as the caller takes it: no more than the read-ahead is held,
// what is read from the socket at once and what the socket buffers are bounded by it too, and
// reading from the network waits while it is full. An answer counts as complete only when its
// framing says that it is whole; one that ends early fails as truncated. A body framed by the
// end of the connection is whole only when the peer closed it in order: over TLS with its
// close notice, over plain TCP with its FIN (a reset or a network error cuts it off). Lives on
// the thread that creates it; finished() comes once, after readyRead() for the last body bytes.
class HttpTransfer : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        none,
        refused,          // an address (first or redirect) that is not fetched
        connection,       // no connection, a TLS failure, a network error
        timeout,          // nothing arrived for the inactivity timeout
        truncated,        // the answer ended before its length, its last chunk or the orderly close
        malformed,        // not a readable HTTP answer, or a body in a content coding
        tooManyRedirects,
        aborted,
    };

    static constexpr int kMaxRedirects = 10;
    static constexpr qint64 kDefaultReadAhead = 4 * 1024 * 1024;

    // The request carries the given header fields, then Host, "Accept-Encoding: identity" and
    // "Connection: close" (given fields of these names are left out).
    HttpTransfer(const QUrl &url, HttpHeaders headers, int inactivityTimeoutMs, QObject *parent = nullptr);
    ~HttpTransfer() override;

    // How much of the body is held for the caller before reading from the network waits. It
    // bounds what is read from the socket at once and the socket's read buffer as well (these
    // two at most 4 MiB).
    void setReadAhead(qint64 bytes);
    // The TLS settings of https connections (tests: a certificate of their own to trust).
    void setSslConfiguration(const QSslConfiguration &configuration);

    void start();
    // Ends the transfer at once as failed (aborted); finished() is emitted.
    void abort();

    bool isFinished() const { return m_finished; }
    // Failure::none once finished means the whole answer arrived.
    Failure failure() const { return m_failure; }
    // What failed, for a log line. A peer's text in it (a redirect's target, content codings)
    // is quoted by quoteForLog: cut past a length a person reads.
    QString errorString() const { return m_errorString; }

    // The final answer, from headReceived() on: its status, its fields, the address that
    // gave it (after redirects) and the length it announces, if any.
    int status() const { return m_parser.status(); }
    QString reasonPhrase() const { return QString::fromLatin1(m_parser.reasonPhrase()); }
    QByteArray header(const QByteArray &name) const { return m_parser.header(name); }
    QUrl url() const { return m_url; }
    std::optional<qint64> contentLength() const { return m_parser.contentLength(); }
    // How the answer's body is framed: once finished without failure, untilClose means that the
    // peer ended the body by closing the connection in order, any other framing that the answer
    // said so.
    HttpResponseParser::Framing framing() const { return m_parser.framing(); }

    // Body bytes held for the caller, and taking them.
    qint64 bytesAvailable() const { return m_body.size(); }
    QByteArray read(qint64 maxBytes);

Q_SIGNALS:
    void headReceived();
    void readyRead();
    void finished();

private:
    void connectTo(const QUrl &url);
    void connectionEnded();
    bool endedInOrder() const;
    void dropSocket();
    void pump();
    void schedulePump();
    qint64 socketReadBytes() const;
    bool followRedirect();
    void finish(Failure failure, const QString &errorString = {});

    QUrl m_url;
    HttpHeaders m_headers;
    int m_timeoutMs;
    qint64 m_readAhead = kDefaultReadAhead;
    std::optional<QSslConfiguration> m_sslConfiguration;
    QTcpSocket *m_socket = nullptr;
    HttpResponseParser m_parser;
    QByteArray m_raw;  // bytes of the connection not parsed yet
    QByteArray m_body; // body bytes not taken yet
    QTimer m_idle;
    int m_redirects = 0;
    bool m_ended = false;        // the connection has ended
    bool m_endedInOrder = false; // by the peer's FIN, or over TLS its close notice
    bool m_closeNotified = false; // the TLS peer sent its close notice
    // A duplicate of the plain connection's descriptor, which outlives Qt's own: it tells
    // whether the connection ended with the peer's FIN or a reset (-1: none).
    int m_endWatch = -1;
    bool m_started = false;
    bool m_finished = false;
    bool m_pumpQueued = false;
    Failure m_failure = Failure::none;
    QString m_errorString;
};

} // namespace Platform
