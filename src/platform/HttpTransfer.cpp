/*
 * Fetches one URL with a GET over a QTcpSocket or QSslSocket, and follows redirects. The response
 * bytes pass through an HttpResponseParser into m_body. start() queues connectTo(). The socket's
 * signals call pump(), directly or through schedulePump(), which keeps at most one queued call.
 * pump() reads the socket into m_raw and parses at most m_readAhead body bytes. read() drains
 * m_body and schedules pump() again. m_idle counts inactivity. finish() runs only once: it records
 * the outcome, drops the socket and emits finished().
 */
#include "platform/HttpTransfer.h"

#include "platform/LogQuote.h"
#include "platform/UrlText.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <utility>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

// The most read from a socket at a time, and held by Qt for a socket that is not read.
constexpr qint64 kSocketReadBytes = 4 * 1024 * 1024;

bool isRedirectStatus(int status)
{
    // An answer with one of these statuses and a Location field is refetched by followRedirect().
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The content codings that the answer's fields name, other than identity, for a log line.
QString contentCodings(const HttpHeaders &fields)
{
    // Names from every Content-Encoding field are joined, skipping empty items and identity. The
    // fields "gzip, identity" and "br" give "gzip, br".
    QByteArray codings;
    for (const auto &field : fields) {
        if (field.first.compare("Content-Encoding", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &coding : field.second.split(',')) {
            const QByteArray name = coding.trimmed();
            if (name.isEmpty() || name.compare("identity", Qt::CaseInsensitive) == 0)
                continue;
            codings += (codings.isEmpty() ? "" : ", ") + name;
        }
    }
    QString text = QString::fromLatin1(codings);
    // Anything outside printable ASCII becomes '?', so a field's bytes cannot break the log line.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            c = QLatin1Char('?');
    }
    return quoteForLog(text);
}

// Whether the TCP connection of the descriptor ended with the peer's FIN, not with a reset.
// Qt reads a reset connection as ended just the same (and closes its descriptor in that very
// read): the kernel's state of the connection, through a descriptor of our own, tells them
// apart. After the peer's FIN the connection waits for ours; after a reset it is closed.
bool peerClosedInOrder(int descriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    // An unusable descriptor, such as -1 when the dup failed, or a failing getsockopt counts as
    // not ended in order.
    if (descriptor < 0 || ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    switch (info.tcpi_state) {
    // These are the states a connection reaches after the peer's FIN.
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
    case TCP_TIME_WAIT:
        return true;
    default:
        return false;
    }
}

} // namespace

HttpTransfer::HttpTransfer(const QUrl &url, HttpHeaders headers, int inactivityTimeoutMs, QObject *parent)
    : QObject(parent), m_url(url), m_headers(std::move(headers)), m_timeoutMs(inactivityTimeoutMs)
{
    // Single-shot: pump() starts it again, so it fires only after a full quiet period.
    m_idle.setSingleShot(true);
    QObject::connect(&m_idle, &QTimer::timeout, this, [this] {
        finish(Failure::timeout, QStringLiteral("Nothing arrived for %1 ms.").arg(m_timeoutMs));
    });
}

HttpTransfer::~HttpTransfer()
{
    dropSocket();
}

void HttpTransfer::setReadAhead(qint64 bytes)
{
    // Anything below 1, 0 included, becomes 1, so the parser always has room for at least one body
    // byte.
    m_readAhead = qMax<qint64>(1, bytes);
    if (m_socket)
        m_socket->setReadBufferSize(socketReadBytes());
    // More room may let bytes already read be parsed.
    schedulePump();
}

qint64 HttpTransfer::socketReadBytes() const
{
    return qMin(m_readAhead, kSocketReadBytes);
}

void HttpTransfer::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = configuration;
}

void HttpTransfer::start()
{
    // A second call does nothing.
    if (std::exchange(m_started, true))
        return;
    // Never finishes within the call: the caller may still be connecting to the signals.
    QMetaObject::invokeMethod(this, [this] { connectTo(m_url); }, Qt::QueuedConnection);
}

void HttpTransfer::abort()
{
    // finish() ignores calls after the first, so aborting a finished transfer keeps its outcome.
    finish(Failure::aborted, QStringLiteral("The transfer was cancelled."));
}

QByteArray HttpTransfer::read(qint64 maxBytes)
{
    QByteArray taken;
    // With a body of 10 bytes, a maxBytes of 4 returns the first 4 and leaves 6. A maxBytes of 0
    // or less takes nothing, unless the body is empty.
    if (maxBytes >= m_body.size()) {
        taken = std::exchange(m_body, {});
    } else if (maxBytes > 0) {
        taken = m_body.left(maxBytes);
        m_body.remove(0, maxBytes);
    }
    // Taking bytes frees room below the read-ahead, so parsing can go on.
    if (!taken.isEmpty())
        schedulePump();
    return taken;
}

void HttpTransfer::dropSocket()
{
    // The duplicated descriptor is closed here too, so each hop and the destructor release it.
    if (m_endWatch >= 0)
        ::close(std::exchange(m_endWatch, -1));
    if (!m_socket)
        return;
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    // Cut off from this object first, so the signals that abort() may emit do not reach
    // connectionEnded() or finish().
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    // Deleted later, because this may run inside one of the socket's own signal handlers.
    socket->deleteLater();
}

void HttpTransfer::connectTo(const QUrl &url)
{
    // Nothing is reconnected after finish(), for example a redirect after an abort.
    if (m_finished)
        return;
    dropSocket();
    m_url = url;
    // Each hop starts with a fresh parser and empty buffers, so a redirect's bytes never mix with
    // the next answer.
    m_parser = HttpResponseParser();
    m_raw.clear();
    m_body.clear();
    m_ended = false;
    m_endedInOrder = false;
    m_closeNotified = false;
    if (!isAllowedRemoteUrl(url)) {
        finish(Failure::refused, QStringLiteral("Only https addresses, and plain http ones of this computer, are fetched."));
        return;
    }
    const bool tls = url.scheme() == QLatin1String("https");
    const int defaultPort = tls ? 443 : 80;
    const int port = url.port(defaultPort);
    const QString host = url.host(QUrl::FullyEncoded);

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal contains ':' and is bracketed: host "::1" on port 8080 gives "[::1]:8080".
    // The default port is left out.
    QByteArray hostField = host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
    if (port != defaultPort)
        hostField += ':' + QByteArray::number(port);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + hostField + "\r\n";
    for (const auto &field : std::as_const(m_headers)) {
        const QByteArray name = field.first.toLower();
        // The caller's Host, Connection and Accept-Encoding fields are replaced by the transfer's
        // own, compared in lower case.
        if (name == "host" || name == "connection" || name == "accept-encoding")
            continue;
        request += field.first + ": " + field.second + "\r\n";
    }
    // No coded body is read: none is asked for.
    request += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";

    QTcpSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        if (m_sslConfiguration)
            ssl->setSslConfiguration(*m_sslConfiguration);
        // Over TLS, the request is written only once the handshake is done.
        QObject::connect(ssl, &QSslSocket::encrypted, this, [ssl, request] { ssl->write(request); });
        QObject::connect(ssl, &QSslSocket::alertReceived, this, [this](QSsl::AlertLevel, QSsl::AlertType type) {
            // endedInOrder() reads this flag when the connection ends.
            if (type == QSsl::AlertType::CloseNotify)
                m_closeNotified = true;
        });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        QObject::connect(socket, &QAbstractSocket::connected, this, [this, socket, request] {
            // The descriptor is duplicated when the connection is made, so the kernel's view of it
            // can still be read after Qt closes its own.
            m_endWatch = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
            socket->write(request);
        });
    }
    m_socket = socket;
    // Bounds what Qt holds for the socket while the caller is not reading.
    socket->setReadBufferSize(socketReadBytes());
    QObject::connect(socket, &QAbstractSocket::readyRead, this, &HttpTransfer::pump);
    // The end is noted first, then pump() drains what is left and decides.
    QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] {
        connectionEnded();
        pump();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer closing is not a failure in itself. pump() decides once the buffered bytes are
        // parsed.
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // The end of the connection: what it means depends on the answer.
            connectionEnded();
            schedulePump();
            return;
        }
        finish(Failure::connection, m_socket ? m_socket->errorString() : QString());
    });
    // The timer also covers connecting and the TLS handshake.
    m_idle.start(m_timeoutMs);
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, quint16(port));
    else
        socket->connectToHost(host, quint16(port));
}

// Notes how the connection ended, at the time that it did.
void HttpTransfer::connectionEnded()
{
    // Both disconnected and RemoteHostClosedError can arrive, and only the first one is recorded.
    if (std::exchange(m_ended, true))
        return;
    m_endedInOrder = endedInOrder();
}

bool HttpTransfer::endedInOrder() const
{
    // Over TLS only the close notice tells that the peer meant to end there: the end of the
    // connection beneath it can be forged or come from a network fault.
    if (qobject_cast<QSslSocket *>(m_socket))
        return m_closeNotified;
    return peerClosedInOrder(m_endWatch);
}

void HttpTransfer::schedulePump()
{
    // Also skipped after finish() or without a socket. pump() clears the flag when it runs.
    if (m_finished || !m_socket || std::exchange(m_pumpQueued, true))
        return;
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
}

bool HttpTransfer::followRedirect()
{
    // Returns true when it took over, either by finishing or by reconnecting. A redirect status
    // without a Location is read as the answer.
    if (!isRedirectStatus(m_parser.status()))
        return false;
    const QByteArray location = m_parser.header("Location").trimmed();
    if (location.isEmpty())
        return false;
    // m_redirects is not reset per hop, so it counts every redirect of the transfer. With
    // kMaxRedirects N, the (N+1)th fails.
    if (++m_redirects > kMaxRedirects) {
        finish(Failure::tooManyRedirects, QStringLiteral("More than %1 redirects.").arg(kMaxRedirects));
        return true;
    }
    const QUrl target = m_url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode));
    if (!target.isValid()) {
        finish(Failure::malformed, QStringLiteral("The redirect's address is not readable."));
        return true;
    }
    // Leaving https for any other scheme is refused, whatever isAllowedRemoteUrl() says about the
    // target.
    const bool downgrade = m_url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
    if (downgrade || !isAllowedRemoteUrl(target)) {
        finish(Failure::refused, QStringLiteral("Refused to follow the redirect to %1: %2")
                                     .arg(quoteForLog(target.toDisplayString()),
                                          downgrade ? QStringLiteral("an https answer is never followed to plain http.")
                                                    : QStringLiteral("only https addresses, and plain http ones of "
                                                                     "this computer, are fetched.")));
        return true;
    }
    // connectTo() replaces the socket and the parser, so pump() returns right after this.
    connectTo(target);
    return true;
}

void HttpTransfer::pump()
{
    m_pumpQueued = false;
    if (m_finished || !m_socket)
        return;
    const qint64 bodyBefore = m_body.size();
    bool progressed = false;
    // readyRead is emitted only when this call added body bytes.
    const auto signalBody = [&] {
        if (m_body.size() > bodyBefore)
            Q_EMIT readyRead();
    };

    for (;;) {
        // What was read already, as far as the read-ahead allows.
        while (!m_raw.isEmpty() && m_body.size() < m_readAhead
               && (m_parser.state() == HttpResponseParser::State::head
                   || m_parser.state() == HttpResponseParser::State::body)) {
            const bool hadHead = m_parser.hasHead();
            // In the head, all of m_raw is offered so a head is never held back by the read-ahead.
            // In the body it is capped: with a read-ahead of 100, a body of 60 and 500 raw bytes,
            // the room is 40.
            const qsizetype room = m_parser.state() == HttpResponseParser::State::body
                                       ? qsizetype(qMin<qint64>(m_raw.size(), m_readAhead - m_body.size()))
                                       : m_raw.size();
            const qsizetype used = m_parser.feed(m_raw.constData(), room, m_body);
            m_raw.remove(0, used);
            // feed() stops right after a final head, so redirects and content codings are checked
            // before any body byte is parsed.
            if (!hadHead && m_parser.hasHead()) {
                if (followRedirect())
                    return;
                if (const QString codings = contentCodings(m_parser.headers()); !codings.isEmpty()) {
                    finish(Failure::malformed, QStringLiteral("The answer's body is in the content coding %1, "
                                                              "which was not asked for; it is not read.")
                                                   .arg(codings));
                    return;
                }
                Q_EMIT headReceived();
                // A headReceived handler may have aborted the transfer.
                if (m_finished)
                    return;
            }
            if (used == 0)
                break;
        }

        switch (m_parser.state()) {
        case HttpResponseParser::State::malformed:
            finish(Failure::malformed, m_parser.error());
            return;
        case HttpResponseParser::State::complete:
            signalBody();
            if (!m_finished)
                finish(Failure::none);
            return;
        default:
            break;
        }
        if (m_body.size() >= m_readAhead) {
            // Full: nothing more is read (and the time does not count) until the caller takes some.
            m_idle.stop();
            signalBody();
            return;
        }
        // m_raw is replaced by a socket read only once it is empty, so it never holds more than
        // one read of at most socketReadBytes().
        if (!m_raw.isEmpty())
            continue;
        const qint64 available = m_socket->bytesAvailable();
        if (available > 0) {
            m_raw = m_socket->read(qMin(available, socketReadBytes()));
            progressed = true;
            continue;
        }
        if (m_ended) {
            // An untilClose body is complete only after an orderly close. Over TLS that means the
            // close notice, and otherwise the FIN seen through the duplicated descriptor.
            if (m_parser.state() == HttpResponseParser::State::body
                && m_parser.framing() == HttpResponseParser::Framing::untilClose && !m_endedInOrder) {
                // Only an orderly close ends such a body: this one may be cut off anywhere.
                const QString error =
                    (qobject_cast<QSslSocket *>(m_socket)
                         ? QStringLiteral("The connection ended without the peer's TLS close notice after %1 bytes "
                                          "of an answer that only the end of the connection completes.")
                         : QStringLiteral("The connection was reset after %1 bytes of an answer that only the end "
                                          "of the connection completes."))
                        .arg(m_parser.bodyBytes());
                signalBody();
                finish(Failure::truncated, error);
                return;
            }
            // For other framings, the parser decides whether the answer is complete or truncated.
            m_parser.endOfInput();
            signalBody();
            // A readyRead handler may have finished the transfer.
            if (m_finished)
                return;
            if (m_parser.state() == HttpResponseParser::State::complete)
                finish(Failure::none);
            else
                finish(Failure::truncated, m_parser.error());
            return;
        }
        break;
    }
    // Restarted when bytes came in, or when the timer is not running, as after it stopped on a
    // full buffer. Otherwise the quiet period keeps counting.
    if (progressed || !m_idle.isActive())
        m_idle.start(m_timeoutMs);
    signalBody();
}

void HttpTransfer::finish(Failure failure, const QString &errorString)
{
    // Only the first outcome counts. Later calls, including those from the timer or from abort(),
    // do nothing.
    if (std::exchange(m_finished, true))
        return;
    m_failure = failure;
    m_errorString = errorString;
    m_idle.stop();
    dropSocket();
    // After a failure no partial body stays readable, so read() returns bytes only from a transfer
    // that is still running or one that completed.
    if (failure != Failure::none)
        m_body.clear();
    // The socket is already dropped when finished() is emitted, so handlers see a transfer with no
    // connection.
    Q_EMIT finished();
}

} // namespace Platform
