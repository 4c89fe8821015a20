#include "platform/HttpTransfer.h"

#include "platform/UrlText.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <cctype>
#include <cstring>
#include <utility>

namespace Platform {

namespace {

// The most read from a socket at a time, and held by Qt for a socket that is not read.
constexpr qint64 kSocketReadBytes = 4 * 1024 * 1024;

QByteArray withoutCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// ---------------------------------------------------------------------------------------
// HttpResponseParser

QByteArray HttpResponseParser::header(const QByteArray &name) const
{
    for (const auto &field : m_headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

std::optional<qint64> HttpResponseParser::contentLength() const
{
    if (m_framing != Framing::contentLength)
        return std::nullopt;
    return m_length;
}

void HttpResponseParser::fail(State state, const QString &error)
{
    m_state = state;
    m_error = error;
}

bool HttpResponseParser::takeLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line, qsizetype limit,
                                  const char *part, qsizetype partLimit)
{
    const char *start = data + used;
    const qsizetype left = size - used;
    const char *end = static_cast<const char *>(std::memchr(start, '\n', size_t(left)));
    const qsizetype taken = end ? qsizetype(end - start) : left;
    if (m_line.size() + taken > limit) {
        fail(State::malformed,
             QStringLiteral("The answer's %1 is larger than %2 bytes.").arg(QLatin1String(part)).arg(partLimit));
        return false;
    }
    m_line.append(start, taken);
    if (!end) {
        used = size;
        return false;
    }
    used += taken + 1;
    line = withoutCarriageReturn(std::exchange(m_line, {}));
    return true;
}

// A whole line of the head or of the trailer, each of which is held to kMaxHeadBytes.
bool HttpResponseParser::takeHeadLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line,
                                      const char *part)
{
    const qsizetype before = used;
    if (!takeLine(data, size, used, line, kMaxHeadBytes - m_headBytes, part, kMaxHeadBytes))
        return false;
    m_headBytes += used - before;
    return true;
}

// The head is read: an interim answer is dropped, a final one decides the body's framing.
// True when the caller is to stop here.
bool HttpResponseParser::headEnded()
{
    if (m_status >= 100 && m_status < 200) {
        if (m_status == 101) {
            fail(State::malformed, QStringLiteral("The answer switches protocols, which was not asked for."));
            return true;
        }
        m_status = 0;
        m_reason.clear();
        m_headers.clear();
        m_headBytes = 0;
        m_step = Step::statusLine;
        return false;
    }
    m_headDone = true;
    m_state = State::body;
    m_headBytes = 0;
    if (m_status == 204 || m_status == 304) {
        m_framing = Framing::none;
        m_state = State::complete;
        return true;
    }

    QByteArray transferCodings;
    QList<QByteArray> lengths;
    for (const auto &field : std::as_const(m_headers)) {
        if (field.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            transferCodings += ',' + field.second;
        } else if (field.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            for (const QByteArray &value : field.second.split(','))
                lengths.append(value.trimmed());
        }
    }
    if (!transferCodings.isEmpty()) {
        // The transfer codings decide, whatever length is given beside them.
        const QList<QByteArray> codings = transferCodings.split(',');
        QByteArray last;
        for (const QByteArray &coding : codings) {
            if (!coding.trimmed().isEmpty())
                last = coding.trimmed();
        }
        if (last.compare("chunked", Qt::CaseInsensitive) == 0) {
            m_framing = Framing::chunked;
            m_step = Step::chunkSize;
        } else {
            m_framing = Framing::untilClose;
            m_step = Step::untilClose;
        }
        return true;
    }
    if (!lengths.isEmpty()) {
        const QByteArray first = lengths.constFirst();
        for (const QByteArray &length : std::as_const(lengths)) {
            if (!isDigits(length) || length.size() > 18 || length != first) {
                fail(State::malformed, QStringLiteral("The answer's Content-Length is not one number."));
                return true;
            }
        }
        m_framing = Framing::contentLength;
        m_length = first.toLongLong();
        m_remaining = m_length;
        m_step = Step::fixed;
        if (m_length == 0)
            m_state = State::complete;
        return true;
    }
    m_framing = Framing::untilClose;
    m_step = Step::untilClose;
    return true;
}

qsizetype HttpResponseParser::feed(const char *data, qsizetype size, QByteArray &body)
{
    qsizetype used = 0;
    while (used < size && (m_state == State::head || m_state == State::body)) {
        switch (m_step) {
        case Step::statusLine: {
            QByteArray line;
            if (!takeHeadLine(data, size, used, line, "head"))
                return used;
            if (line.isEmpty())
                break; // a stray empty line before the answer
            // HTTP/1.x SP 3DIGIT [SP reason]
            const QList<QByteArray> parts = line.split(' ');
            const QByteArray code = parts.value(1);
            if (!line.startsWith("HTTP/1.") || parts.size() < 2 || code.size() != 3 || !isDigits(code)
                || code.toInt() < 100) {
                fail(State::malformed, QStringLiteral("The answer does not begin with an HTTP/1 status line."));
                return used;
            }
            m_status = code.toInt();
            m_reason = line.mid(parts.constFirst().size() + 1 + code.size() + 1).trimmed();
            m_step = Step::headerLine;
            break;
        }
        case Step::headerLine: {
            QByteArray line;
            if (!takeHeadLine(data, size, used, line, "head"))
                return used;
            if (line.isEmpty()) {
                if (headEnded())
                    return used;
                break;
            }
            if (line.startsWith(' ') || line.startsWith('\t')) {
                // A field value continued on the next line.
                if (m_headers.isEmpty()) {
                    fail(State::malformed, QStringLiteral("The answer's head is not readable."));
                    return used;
                }
                m_headers.last().second += ' ' + line.trimmed();
                break;
            }
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon);
            if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
                fail(State::malformed, QStringLiteral("The answer's head is not readable."));
                return used;
            }
            m_headers.append({name, line.mid(colon + 1).trimmed()});
            break;
        }
        case Step::fixed:
        case Step::chunkData: {
            const qsizetype taken = qsizetype(qMin<qint64>(m_remaining, size - used));
            body.append(data + used, taken);
            used += taken;
            m_remaining -= taken;
            m_bodyBytes += taken;
            if (m_remaining == 0) {
                if (m_step == Step::fixed) {
                    m_state = State::complete;
                    return used;
                }
                m_step = Step::chunkDataEnd;
            }
            break;
        }
        case Step::chunkSize: {
            QByteArray line;
            if (!takeLine(data, size, used, line, kMaxChunkLineBytes, "chunk line", kMaxChunkLineBytes))
                return used;
            const qsizetype extension = line.indexOf(';');
            const QByteArray hex = (extension >= 0 ? line.left(extension) : line).trimmed();
            bool read = !hex.isEmpty() && hex.size() <= 15;
            for (const char c : hex)
                read = read && std::isxdigit(static_cast<unsigned char>(c));
            if (!read) {
                fail(State::malformed, QStringLiteral("A chunk of the answer has no readable size."));
                return used;
            }
            m_remaining = hex.toLongLong(nullptr, 16);
            m_step = m_remaining == 0 ? Step::trailer : Step::chunkData;
            break;
        }
        case Step::chunkDataEnd: {
            QByteArray line;
            if (!takeLine(data, size, used, line, kMaxChunkLineBytes, "chunk line", kMaxChunkLineBytes))
                return used;
            if (!line.isEmpty()) {
                fail(State::malformed, QStringLiteral("A chunk of the answer is longer than its size."));
                return used;
            }
            m_step = Step::chunkSize;
            break;
        }
        case Step::trailer: {
            QByteArray line;
            if (!takeHeadLine(data, size, used, line, "trailer"))
                return used;
            if (line.isEmpty()) {
                m_state = State::complete;
                return used;
            }
            break;
        }
        case Step::untilClose:
            body.append(data + used, size - used);
            m_bodyBytes += size - used;
            used = size;
            break;
        }
    }
    return used;
}

void HttpResponseParser::endOfInput()
{
    if (m_state == State::body && m_step == Step::untilClose) {
        m_state = State::complete;
        return;
    }
    if (m_state == State::head) {
        fail(State::truncated, QStringLiteral("The connection ended before the answer's head did."));
    } else if (m_state == State::body && m_framing == Framing::contentLength) {
        fail(State::truncated,
             QStringLiteral("The answer ended after %1 of its %2 bytes.").arg(m_bodyBytes).arg(m_length));
    } else if (m_state == State::body) {
        fail(State::truncated,
             QStringLiteral("The answer ended before its last chunk, after %1 bytes.").arg(m_bodyBytes));
    }
}

// ---------------------------------------------------------------------------------------
// HttpTransfer

HttpTransfer::HttpTransfer(const QUrl &url, HttpHeaders headers, int inactivityTimeoutMs, QObject *parent)
    : QObject(parent), m_url(url), m_headers(std::move(headers)), m_timeoutMs(inactivityTimeoutMs)
{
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
    m_readAhead = qMax<qint64>(1, bytes);
    if (m_socket)
        m_socket->setReadBufferSize(socketReadBytes());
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
    if (std::exchange(m_started, true))
        return;
    // Never finishes within the call: the caller may still be connecting to the signals.
    QMetaObject::invokeMethod(this, [this] { connectTo(m_url); }, Qt::QueuedConnection);
}

void HttpTransfer::abort()
{
    finish(Failure::aborted, QStringLiteral("The transfer was cancelled."));
}

QByteArray HttpTransfer::read(qint64 maxBytes)
{
    QByteArray taken;
    if (maxBytes >= m_body.size()) {
        taken = std::exchange(m_body, {});
    } else if (maxBytes > 0) {
        taken = m_body.left(maxBytes);
        m_body.remove(0, maxBytes);
    }
    if (!taken.isEmpty())
        schedulePump();
    return taken;
}

void HttpTransfer::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

void HttpTransfer::connectTo(const QUrl &url)
{
    if (m_finished)
        return;
    dropSocket();
    m_url = url;
    m_parser = HttpResponseParser();
    m_raw.clear();
    m_body.clear();
    m_ended = false;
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
    QByteArray hostField = host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
    if (port != defaultPort)
        hostField += ':' + QByteArray::number(port);
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + hostField + "\r\n";
    for (const auto &field : std::as_const(m_headers)) {
        const QByteArray name = field.first.toLower();
        if (name == "host" || name == "connection")
            continue;
        request += field.first + ": " + field.second + "\r\n";
    }
    request += "Connection: close\r\n\r\n";

    QTcpSocket *socket = nullptr;
    if (tls) {
        auto *ssl = new QSslSocket(this);
        if (m_sslConfiguration)
            ssl->setSslConfiguration(*m_sslConfiguration);
        QObject::connect(ssl, &QSslSocket::encrypted, this, [ssl, request] { ssl->write(request); });
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        QObject::connect(socket, &QAbstractSocket::connected, this, [socket, request] { socket->write(request); });
    }
    m_socket = socket;
    socket->setReadBufferSize(socketReadBytes());
    QObject::connect(socket, &QAbstractSocket::readyRead, this, &HttpTransfer::pump);
    QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] {
        m_ended = true;
        pump();
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            // The end of the connection: what it means depends on the answer.
            m_ended = true;
            schedulePump();
            return;
        }
        finish(Failure::connection, m_socket ? m_socket->errorString() : QString());
    });
    m_idle.start(m_timeoutMs);
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, quint16(port));
    else
        socket->connectToHost(host, quint16(port));
}

void HttpTransfer::schedulePump()
{
    if (m_finished || !m_socket || std::exchange(m_pumpQueued, true))
        return;
    QMetaObject::invokeMethod(this, [this] { pump(); }, Qt::QueuedConnection);
}

bool HttpTransfer::followRedirect()
{
    if (!isRedirectStatus(m_parser.status()))
        return false;
    const QByteArray location = m_parser.header("Location").trimmed();
    if (location.isEmpty())
        return false;
    if (++m_redirects > kMaxRedirects) {
        finish(Failure::tooManyRedirects, QStringLiteral("More than %1 redirects.").arg(kMaxRedirects));
        return true;
    }
    const QUrl target = m_url.resolved(QUrl(QString::fromUtf8(location), QUrl::TolerantMode));
    if (!target.isValid()) {
        finish(Failure::malformed, QStringLiteral("The redirect's address is not readable."));
        return true;
    }
    const bool downgrade = m_redirectsKeepTls && m_url.scheme() == QLatin1String("https")
                           && target.scheme() != QLatin1String("https");
    if (downgrade || !isAllowedRemoteUrl(target)) {
        finish(Failure::refused, QStringLiteral("Refused to follow the redirect to %1: %2")
                                     .arg(target.toDisplayString(),
                                          downgrade ? QStringLiteral("an https answer is never followed to plain http.")
                                                    : QStringLiteral("only https addresses, and plain http ones of "
                                                                     "this computer, are fetched.")));
        return true;
    }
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
            const qsizetype room = m_parser.state() == HttpResponseParser::State::body
                                       ? qsizetype(qMin<qint64>(m_raw.size(), m_readAhead - m_body.size()))
                                       : m_raw.size();
            const qsizetype used = m_parser.feed(m_raw.constData(), room, m_body);
            m_raw.remove(0, used);
            if (!hadHead && m_parser.hasHead()) {
                if (followRedirect())
                    return;
                Q_EMIT headReceived();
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
        if (!m_raw.isEmpty())
            continue;
        const qint64 available = m_socket->bytesAvailable();
        if (available > 0) {
            m_raw = m_socket->read(qMin(available, socketReadBytes()));
            progressed = true;
            continue;
        }
        if (m_ended) {
            m_parser.endOfInput();
            signalBody();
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
    if (progressed || !m_idle.isActive())
        m_idle.start(m_timeoutMs);
    signalBody();
}

void HttpTransfer::finish(Failure failure, const QString &errorString)
{
    if (std::exchange(m_finished, true))
        return;
    m_failure = failure;
    m_errorString = errorString;
    m_idle.stop();
    dropSocket();
    if (failure != Failure::none)
        m_body.clear();
    Q_EMIT finished();
}

} // namespace Platform
