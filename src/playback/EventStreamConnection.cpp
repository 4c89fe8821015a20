/*
 * Streams one HTTP/1.1 GET over a TCP or TLS socket owned by this object. open stores the settings
 * and calls connectTo, which builds the socket and wires its readyRead, disconnected and error
 * signals to pump; onConnected writes the request once the connection (or TLS handshake) is up.
 * pump moves socket bytes into m_raw within a bound, readHead parses the status and header fields
 * and picks the body framing or restarts on a redirect, and decodeBody moves body bytes into
 * m_body for read. finish ends the stream exactly once through abort and the ended signal. Every
 * batch of received bytes restarts the single-shot inactivity timer.
 */
#include "playback/EventStreamConnection.h"

#include "platform/UrlText.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cctype>
#include <optional>
#include <utility>

namespace CorePlaylist {

namespace {

// A chunk-size line or a trailer field is never near this long.
constexpr qsizetype kMaxLineBytes = 4096;

// These statuses are followed only when the answer also carries a Location field.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

EventStreamConnection::EventStreamConnection(QObject *parent) : QObject(parent), m_inactivityTimer(new QTimer(this))
{
    m_inactivityTimer->setSingleShot(true);
    // The timer runs only while a socket exists: restartInactivity starts it and abort stops it.
    QObject::connect(m_inactivityTimer, &QTimer::timeout, this, [this] {
        finish(End::timedOut, QStringLiteral("no bytes for %1 ms").arg(m_inactivity.count()));
    });
}

EventStreamConnection::~EventStreamConnection()
{
    abort();
}

void EventStreamConnection::open(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                                 qsizetype bufferSize, std::chrono::milliseconds inactivityTimeout)
{
    m_headers = headers;
    // A floor keeps the buffers from being too small to make progress: a bufferSize of 100 becomes
    // 1024.
    m_bufferSize = qMax<qsizetype>(1024, bufferSize);
    m_inactivity = inactivityTimeout;
    connectTo(url);
}

void EventStreamConnection::abort()
{
    m_finished = true;
    m_inactivityTimer->stop();
    // The socket is unhooked before it is aborted, so none of its signals reach pump afterwards.
    // Deletion is deferred because abort can run inside one of the socket's own signals.
    if (QTcpSocket *socket = std::exchange(m_socket, nullptr)) {
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

void EventStreamConnection::connectTo(const QUrl &url)
{
    // Used both for the first connection and for each redirect, so all per-connection parsing
    // state is reset here; m_redirects is kept so the limit spans the whole chain.
    if (QTcpSocket *previous = std::exchange(m_socket, nullptr)) {
        QObject::disconnect(previous, nullptr, this, nullptr);
        previous->abort();
        previous->deleteLater();
    }
    m_url = url;
    m_phase = Phase::head;
    m_framing = Framing::none;
    m_raw.clear();
    m_remaining = 0;
    m_chunkDataEndPending = false;
    m_inTrailer = false;
    m_peerClosed = false;

    const bool encrypted = url.scheme() == QLatin1String("https");
    QTcpSocket *socket = encrypted ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    // What the socket reads ahead of the body buffer is bounded too.
    socket->setReadBufferSize(m_bufferSize);
    QObject::connect(socket, &QTcpSocket::readyRead, this, &EventStreamConnection::pump);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, &EventStreamConnection::onSocketError);
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
        m_peerClosed = true;
        pump();
    });
    restartInactivity();
    // Without an explicit port, https uses 443 and anything else 80.
    const quint16 port = quint16(url.port(encrypted ? 443 : 80));
    if (encrypted) {
        auto *tls = static_cast<QSslSocket *>(socket);
        if (m_sslConfiguration)
            tls->setSslConfiguration(*m_sslConfiguration);
        // The request waits for the encrypted signal, not connected, so it is only sent after the
        // handshake.
        QObject::connect(tls, &QSslSocket::encrypted, this, &EventStreamConnection::onConnected);
        // The peer's certificate and its name are verified; an error is never ignored.
        tls->connectToHostEncrypted(url.host(), port);
    } else {
        QObject::connect(socket, &QTcpSocket::connected, this, &EventStreamConnection::onConnected);
        socket->connectToHost(url.host(), port);
    }
}

void EventStreamConnection::onConnected()
{
    const bool encrypted = m_url.scheme() == QLatin1String("https");
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = QUrl::toAce(m_url.host());
    // An IPv6 literal must be bracketed in the Host field.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = encrypted ? 443 : 80;
    // The port appears in Host only when it differs from the scheme's default.
    if (m_url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(m_url.port());

    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : std::as_const(m_headers))
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    m_socket->write(request);
}

void EventStreamConnection::onSocketError()
{
    if (!m_socket || m_finished)
        return;
    // A peer close is not a failure by itself: pump decides, from the framing, whether the body
    // was complete.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        // What is still buffered is read first; the framing tells whether the end was due.
        m_peerClosed = true;
        pump();
        return;
    }
    finish(End::failed, m_socket->errorString());
}

void EventStreamConnection::restartInactivity()
{
    m_inactivityTimer->start(m_inactivity);
}

QByteArray EventStreamConnection::read(qint64 maxSize)
{
    const QByteArray bytes = m_body.left(maxSize);
    m_body.remove(0, bytes.size());
    // Room again: take more from the socket in a turn of its own (not inside the reader).
    if (!m_finished && !m_pumpQueued && m_body.size() < m_bufferSize) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, &EventStreamConnection::pump, Qt::QueuedConnection);
    }
    return bytes;
}

void EventStreamConnection::pump()
{
    // Called from socket signals, from the queued call in read, and from itself through the loop;
    // it returns early once the stream has finished.
    m_pumpQueued = false;
    if (m_finished || !m_socket)
        return;
    QPointer<EventStreamConnection> self(this);
    const qsizetype bodyBefore = m_body.size();
    for (;;) {
        // Bytes in as far as there is room: a head up to its limit, a body up to the buffer.
        const qint64 room = m_phase == Phase::head ? maxHeadBytes + 4 - m_raw.size() : m_bufferSize - m_body.size();
        if (room > 0 && m_socket->bytesAvailable() > 0) {
            const QByteArray bytes = m_socket->read(qMin(room, m_socket->bytesAvailable()));
            if (!bytes.isEmpty()) {
                m_raw += bytes;
                restartInactivity();
            }
        }
        if (m_phase == Phase::head) {
            const QTcpSocket *socket = m_socket;
            // readHead returns false after finish or after connectTo has replaced the socket, and
            // then nothing here may touch the old state.
            if (!readHead())
                return; // ended, or gone on to a redirect's new connection
            // Still in the head phase means the head is incomplete, or an interim 1xx answer was
            // consumed and the final one may already be buffered.
            if (m_phase == Phase::head) {
                if (m_socket != socket)
                    return;
                // With no complete head buffered, a closed and drained socket is a failure;
                // otherwise wait for the next readyRead unless more bytes are ready now.
                if (m_raw.isEmpty() || m_raw.indexOf("\r\n\r\n") < 0) {
                    if (m_peerClosed && m_socket->bytesAvailable() == 0) {
                        finish(End::failed, QStringLiteral("The remote host closed the connection before answering"));
                        return;
                    }
                    if (m_socket->bytesAvailable() == 0)
                        return;
                }
                continue;
            }
            Q_EMIT responseStarted();
            // A receiver of a signal may delete or abort this object, so every emit is followed by
            // this guard.
            if (!self || m_finished)
                return;
        }
        if (m_phase == Phase::body && !decodeBody())
            return;
        // Keep reading while the socket has bytes and the body buffer has room; the rest waits
        // until read frees space.
        if (m_phase == Phase::body && m_socket->bytesAvailable() > 0 && m_body.size() < m_bufferSize)
            continue;
        break;
    }
    if (m_body.size() > bodyBefore) {
        Q_EMIT readyRead();
        if (!self || m_finished)
            return;
    }
    if (!m_body.isEmpty())
        return; // the end is told once the reader has the bytes before it
    // Reached with an empty m_body only, so the end is reported after the reader has taken every
    // body byte.
    if (m_phase == Phase::done) {
        finish(End::framedEnd);
    } else if (m_peerClosed && m_socket->bytesAvailable() == 0) {
        // For a body framed by the close, the close is the normal end; for the other framings it
        // means the body was cut short.
        if (m_framing == Framing::close)
            finish(End::closed);
        else
            finish(End::failed, QStringLiteral("The remote host closed the connection before the end of the stream"));
    }
}

bool EventStreamConnection::readHead()
{
    // Returns false only when it has finished the stream or followed a redirect; true means keep
    // pumping.
    const qsizetype end = m_raw.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_raw.size() > maxHeadBytes) {
            finish(End::failed, QStringLiteral("The answer's head is larger than %1 bytes").arg(maxHeadBytes));
            return false;
        }
        return true;
    }
    // Lines are split on LF alone; trimmed() then drops each CR.
    const QList<QByteArray> lines = m_raw.left(end).split('\n');
    m_raw.remove(0, end + 4);

    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool numeric = false;
    const int status = parts.value(1).toInt(&numeric);
    // "HTTP/1.1 200 OK" splits into three parts and gives status 200; a line without a numeric
    // status from 100 to 599 is rejected.
    if (!statusLine.startsWith("HTTP/1.") || parts.size() < 2 || !numeric || status < 100 || status > 599) {
        finish(End::failed, QStringLiteral("The answer is not HTTP"));
        return false;
    }
    QByteArray transferEncoding;
    QByteArray location;
    std::optional<qint64> contentLength;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // A repeated field keeps its last value.
        if (name == "transfer-encoding") {
            transferEncoding = value.toLower();
        } else if (name == "location") {
            location = value;
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0) {
                finish(End::failed, QStringLiteral("The answer's Content-Length is not a length"));
                return false;
            }
            contentLength = length;
        }
    }

    // The interim head has already been removed from m_raw and the phase stays head, so the next
    // head is parsed.
    if (status < 200)
        return true; // an interim answer: the final one follows

    if (isRedirect(status) && !location.isEmpty()) {
        const QUrl target = m_url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode));
        const bool downgrade = m_url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
        // The pre-increment makes the eleventh redirect the first refused.
        if (++m_redirects > maxRedirects || !target.isValid() || downgrade || !Platform::isAllowedRemoteUrl(target)) {
            finish(End::failed, QStringLiteral("Refused to follow the redirect to %1").arg(target.toDisplayString()));
            return false;
        }
        connectTo(target);
        return false;
    }

    m_status = status;
    m_reason = QString::fromLatin1(parts.mid(2).join(' '));
    // Chunked counts only as the last coding ("gzip, chunked") and takes precedence over
    // Content-Length.
    if (transferEncoding.split(',').constLast().trimmed() == "chunked") {
        m_framing = Framing::chunked;
    } else if (status == 204 || status == 304) {
        m_framing = Framing::none;
    } else if (contentLength) {
        m_framing = Framing::length;
        m_remaining = *contentLength;
    } else {
        m_framing = Framing::close;
    }
    // With no body to read, the phase is done at once and pump reports framedEnd.
    m_phase = (m_framing == Framing::none || (m_framing == Framing::length && m_remaining == 0)) ? Phase::done
                                                                                                 : Phase::body;
    return true;
}

// Returns false only after finish for broken framing; a partial line or CR LF simply waits for
// more bytes.
bool EventStreamConnection::decodeBody()
{
    const auto take = [this](qint64 count) {
        m_body += m_raw.left(count);
        m_raw.remove(0, count);
    };
    switch (m_framing) {
    case Framing::close:
        take(m_raw.size());
        return true;
    case Framing::length: {
        const qint64 count = qMin<qint64>(m_remaining, m_raw.size());
        take(count);
        m_remaining -= count;
        if (m_remaining == 0) {
            // Any bytes after a Content-Length body are discarded.
            m_raw.clear(); // nothing may follow the body
            m_phase = Phase::done;
        }
        return true;
    }
    case Framing::none:
        m_phase = Phase::done;
        return true;
    case Framing::chunked:
        break;
    }
    // The chunked state cycles through chunk data, the CR LF after the data, a size line, and
    // finally trailer lines.
    while (!m_raw.isEmpty() && m_phase == Phase::body) {
        if (m_remaining > 0) {
            const qint64 count = qMin<qint64>(m_remaining, m_raw.size());
            take(count);
            m_remaining -= count;
            m_chunkDataEndPending = m_remaining == 0;
            continue;
        }
        if (m_chunkDataEndPending) {
            if (m_raw.size() < 2)
                return true;
            if (!m_raw.startsWith("\r\n")) {
                finish(End::failed, QStringLiteral("The answer's chunked framing is broken"));
                return false;
            }
            m_raw.remove(0, 2);
            m_chunkDataEndPending = false;
            continue;
        }
        const qsizetype lineEnd = m_raw.indexOf("\r\n");
        if (lineEnd < 0) {
            if (m_raw.size() > kMaxLineBytes) {
                finish(End::failed, QStringLiteral("The answer's chunked framing is broken"));
                return false;
            }
            return true;
        }
        const QByteArray line = m_raw.left(lineEnd);
        m_raw.remove(0, lineEnd + 2);
        // The length limit is checked again here because the terminator may arrive together with
        // an overlong line.
        if (lineEnd > kMaxLineBytes) {
            finish(End::failed, QStringLiteral("The answer's chunked framing is broken"));
            return false;
        }
        if (m_inTrailer) {
            // Trailer fields are read past; an empty line ends the body.
            if (line.isEmpty())
                m_phase = Phase::done;
            continue;
        }
        // Chunk extensions after ';' are ignored: "1a;x=y" gives 26. At most 15 hex digits keeps
        // the size within qint64.
        const QByteArray sizeText = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
        bool ok = !sizeText.isEmpty() && sizeText.size() <= 15;
        for (char c : sizeText)
            ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        const qint64 size = ok ? sizeText.toLongLong(nullptr, 16) : -1;
        if (size < 0) {
            finish(End::failed, QStringLiteral("The answer's chunked framing is broken"));
            return false;
        }
        // A zero-size chunk starts the trailer, which ends at the first empty line.
        if (size == 0)
            m_inTrailer = true;
        else
            m_remaining = size;
    }
    return true;
}

void EventStreamConnection::finish(End end, const QString &errorString)
{
    if (m_finished)
        return;
    // The error text is stored before the signal so a handler for ended can read it; abort sets
    // m_finished, so later calls return early.
    m_errorString = errorString;
    abort();
    Q_EMIT ended(end);
}

} // namespace CorePlaylist
