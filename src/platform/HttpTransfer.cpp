#include "platform/HttpTransfer.h"

#include "platform/UrlText.h"

#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <utility>

namespace Platform {

namespace {

// The most read from a socket at a time, and held by Qt for a socket that is not read.
constexpr qint64 kSocketReadBytes = 4 * 1024 * 1024;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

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
