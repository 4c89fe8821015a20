#include "playback/ServerSideEventService.h"

#include "foundation/CoreLog/Log.h"
#include "platform/BuildSettings.h"
#include "platform/Clock.h"
#include "platform/HttpTransfer.h"
#include "platform/LogQuote.h"
#include "platform/UrlText.h"

#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

#include <limits>

namespace CorePlaylist {

namespace {

const QByteArray eventEnd("\n\n", 2);

bool isTrimmedSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedSpace(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

} // namespace

// ---------------------------------------------------------------------------------------
// EventStreamFramer

QList<QByteArray> EventStreamFramer::feed(const QByteArray &chunk)
{
    QList<QByteArray> payloads;
    m_buffer.append(chunk);
    for (;;) {
        // A trailing LF of the bytes already searched may pair with the first new one.
        const qsizetype from = m_start + qMax<qsizetype>(0, m_scanned - 1);
        const qsizetype end = m_buffer.indexOf(eventEnd, from);
        if (end < 0) {
            m_scanned = m_buffer.size() - m_start;
            break;
        }
        const QByteArrayView event(m_buffer.constData() + m_start, end - m_start);
        if (std::optional<QByteArray> payload = payloadOfEvent(event))
            payloads.append(std::move(*payload));
        else if (!event.isEmpty())
            ++m_undecodable;
        m_start = end + eventEnd.size();
        m_scanned = 0;
    }
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    return payloads;
}

void EventStreamFramer::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_scanned = 0;
    m_undecodable = 0;
}

std::optional<QByteArray> EventStreamFramer::payloadOfEvent(QByteArrayView event)
{
    if (event.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(event);
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;

    static const QLatin1String dataField("data:");
    QStringList values;
    qsizetype lineStart = 0;
    const auto takeLine = [&](qsizetype lineEnd) {
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        if (!line.isEmpty() && line.startsWith(dataField))
            values.append(trimSpaces(line.mid(dataField.size())));
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r'))) {
            takeLine(i);
            lineStart = i + 1;
        }
    }
    takeLine(text.size());
    return values.join(QLatin1Char('\n')).toUtf8();
}

// ---------------------------------------------------------------------------------------
// RepeatedLineLimiter

bool RepeatedLineLimiter::admit(const QString &kind, const QDateTime &now, int *heldBack)
{
    Entry &entry = m_entries[kind];
    if (entry.lastWritten.isValid() && entry.lastWritten.msecsTo(now) < qint64(m_interval.count())
        && entry.lastWritten <= now) {
        ++entry.heldBack;
        return false;
    }
    if (heldBack)
        *heldBack = entry.heldBack;
    entry.lastWritten = now;
    entry.heldBack = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// ServerSideEventService

ServerSideEventService::ServerSideEventService(qint64 screenIndex, QObject *parent)
    : QObject(parent)
    , m_screenIndex(screenIndex)
    , m_reconnectTimer(new QTimer(this))
{
    QString base = Platform::BuildSettings::shared().value(QStringLiteral("orvaneApiBase"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    m_baseUrl = QUrl(base + QStringLiteral("/v1/channel"));

    m_reconnectTimer->setSingleShot(true);
    // Never sooner than the delay: a coarse timer may fire up to 5 % early.
    m_reconnectTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_reconnectTimer, &QTimer::timeout, this, [this] {
        const QString channel = m_reconnectChannel;
        connect(channel);
    });
}

ServerSideEventService::~ServerSideEventService()
{
    m_reconnectTimer->stop();
    dropRequest();
}

void ServerSideEventService::setClock(const Platform::Clock *clock)
{
    m_clock = clock;
}

QDateTime ServerSideEventService::now() const
{
    return (m_clock ? *m_clock : Platform::Clock::system()).now();
}

void ServerSideEventService::logLimited(const QString &kind, const QString &message, const LogDesign::Level &level)
{
    int heldBack = 0;
    if (!m_logLimiter.admit(kind, now(), &heldBack))
        return;
    QString line = message;
    if (heldBack > 0)
        line += QStringLiteral(" (%1 more like this since the last such line)").arg(heldBack);
    CoreLog::Log::writeLog(line, level, m_screenIndex);
}

QVariant ServerSideEventService::playlistVariant() const
{
    return m_playlist ? QVariant::fromValue(*m_playlist) : QVariant();
}

bool ServerSideEventService::isReconnectPending() const
{
    return m_reconnectTimer->isActive();
}

QUrl ServerSideEventService::streamUrl(const QString &channelName) const
{
    QString path = m_baseUrl.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path.append(QLatin1Char('/'));
    path.append(Platform::encodePathSegment(channelName));
    QUrl url = m_baseUrl;
    url.setPath(path, QUrl::StrictMode);
    return url;
}

void ServerSideEventService::connect(const QString &channelName)
{
    if (m_stream)
        return;
    m_reconnectTimer->stop();

    if (m_channel != channelName) {
        m_channel = channelName;
        Q_EMIT channelChanged();
    }

    const QUrl url = streamUrl(channelName);
    // Plain http only to this machine; TLS peers are verified by the default configuration.
    if (!Platform::isAllowedRemoteUrl(url)) {
        CoreLog::Log::writeLog(QStringLiteral("Refusing the channel stream address %1: only https, or http to this "
                                              "machine, is used.")
                                   .arg(Platform::quoteForLog(url.toDisplayString())),
                               CoreLog::Log::Level::error(), m_screenIndex);
        setConnected(false);
        return;
    }

    // A connection of its own for each request, which goes out once: the network access
    // manager would resend a request whose connection was reset, at once and by itself. No
    // cache on the way; no bytes at all (not even a keep-alive comment) for the inactivity
    // limit fail the request. Redirects never lead from https to plain http.
    m_framer.clear();
    const int inactivityMs = int(qBound(qint64(1), qint64(m_inactivityTimeout.count()), qint64(std::numeric_limits<int>::max())));
    auto *stream = new Platform::HttpTransfer(
        url, {{"Accept", "text/event-stream"}, {"Cache-Control", "no-cache"}, {"User-Agent", "Mozilla/5.0"}},
        inactivityMs, this);
    m_stream = stream;
    stream->setReadAhead(readChunkSize);
    if (m_sslConfiguration)
        stream->setSslConfiguration(*m_sslConfiguration);
    QObject::connect(stream, &Platform::HttpTransfer::headReceived, this, &ServerSideEventService::onResponseStarted);
    QObject::connect(stream, &Platform::HttpTransfer::readyRead, this, &ServerSideEventService::onReadyRead);
    QObject::connect(stream, &Platform::HttpTransfer::finished, this, &ServerSideEventService::onFinished);
    stream->start();
    setConnected(true);
}

void ServerSideEventService::disconnect()
{
    m_failuresInARow = 0;
    m_reconnectTimer->stop();
    dropRequest();
    setConnected(false);
}

void ServerSideEventService::dropRequest()
{
    Platform::HttpTransfer *stream = m_stream;
    m_stream = nullptr;
    if (!stream)
        return;
    // Detach first: a request ended on purpose reports nothing back. Its connection closes
    // now; the object goes in a later turn of the event loop, out of its own signal handlers.
    QObject::disconnect(stream, nullptr, this, nullptr);
    stream->abort();
    stream->deleteLater();
}

void ServerSideEventService::onResponseStarted()
{
    if (sender() != m_stream)
        return;
    const int code = m_stream->status();
    // The connection follows the redirects that it can; any other answer than 2xx, a redirect
    // that it did not follow included, is a failure.
    if (code < 200 || code >= 300) {
        const QString phrase = Platform::quoteForLog(m_stream->reasonPhrase());
        failAndReconnect(QStringLiteral("http %1").arg(code),
                         QStringLiteral("the service answered HTTP %1%2")
                             .arg(QString::number(code), phrase.isEmpty() ? QString() : QLatin1Char(' ') + phrase));
        return;
    }
    if (m_failuresInARow > 0) {
        logLimited(QStringLiteral("open again"),
                   QStringLiteral("Channel stream \"%1\" is open again after %2 failed attempt(s).")
                       .arg(Platform::quoteForLog(m_channel), QString::number(m_failuresInARow)),
                   CoreLog::Log::Level::info());
        m_failuresInARow = 0;
    }
}

void ServerSideEventService::onReadyRead()
{
    if (sender() == m_stream)
        readAvailable();
}

bool ServerSideEventService::readAvailable()
{
    // One read at a time, each checked against the limit as it arrives: the network layer
    // reads at most one read ahead, so an event that never ends costs the limit plus one read.
    int undecodable = 0;
    while (m_stream && m_stream->bytesAvailable() > 0) {
        const QByteArray chunk = m_stream->read(readChunkSize);
        if (chunk.isEmpty())
            break;
        m_peakHeld = qMax(m_peakHeld, m_framer.pendingSize() + chunk.size() + m_stream->bytesAvailable());
        const QList<QByteArray> payloads = m_framer.feed(chunk);
        // Each payload is read in a main-loop turn of its own, in stream order.
        for (const QByteArray &payload : payloads)
            QMetaObject::invokeMethod(this, [this, payload] { applyPayload(payload); }, Qt::QueuedConnection);
        undecodable += m_framer.takeUndecodableCount();
        if (m_framer.pendingSize() > m_bufferLimit) {
            // An event that never ends would grow without bound: start over.
            const qsizetype pending = m_framer.pendingSize();
            m_framer.clear();
            logUndecodable(undecodable);
            failAndReconnect(QStringLiteral("buffer limit"),
                             QStringLiteral("an unfinished event passed the limit of %1 bytes (%2 bytes held)")
                                 .arg(m_bufferLimit)
                                 .arg(pending));
            return false;
        }
    }
    logUndecodable(undecodable);
    return m_stream != nullptr;
}

void ServerSideEventService::logUndecodable(int count)
{
    if (count <= 0)
        return;
    logLimited(QStringLiteral("undecodable event"),
               QStringLiteral("Channel stream \"%1\": dropped %2 event(s) that are not valid UTF-8.")
                   .arg(Platform::quoteForLog(m_channel), QString::number(count)),
               CoreLog::Log::Level::warning());
}

void ServerSideEventService::onFinished()
{
    // Whatever ended the stream (a failure, a time-out, or the service ending it), the screen
    // must not freeze on the last record: try again. Each end is told by its own cause. The
    // bytes before the end are read first.
    if (sender() != m_stream || !readAvailable())
        return;
    using Failure = Platform::HttpTransfer::Failure;
    switch (m_stream->failure()) {
    case Failure::none:
        if (m_stream->framing() == Platform::HttpResponseParser::Framing::untilClose)
            failAndReconnect(QStringLiteral("closed"), QStringLiteral("the service closed the connection of the stream"));
        else
            failAndReconnect(QStringLiteral("ended"), QStringLiteral("the service ended the stream"));
        break;
    case Failure::timeout:
        failAndReconnect(QStringLiteral("inactive"),
                         QStringLiteral("no bytes for %1 ms, the inactivity limit").arg(m_inactivityTimeout.count()));
        break;
    default: {
        // One kind of line for each kind of failure: the reasons of cut-off or unreadable
        // answers hold byte counts, those of the connection name what failed.
        QString error = m_stream->errorString();
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1); // the line goes on after it
        const QString kind = m_stream->failure() == Failure::connection ? error : QString::number(int(m_stream->failure()));
        failAndReconnect(QStringLiteral("network ") + kind, QStringLiteral("network error: %1").arg(error));
        break;
    }
    }
}

void ServerSideEventService::failAndReconnect(const QString &kind, const QString &reason)
{
    ++m_failuresInARow;
    logLimited(kind,
               QStringLiteral("Channel stream \"%1\" failed: %2; trying again in %3 ms.")
                   .arg(Platform::quoteForLog(m_channel), reason, QString::number(m_reconnectDelay.count())),
               CoreLog::Log::Level::error());
    scheduleReconnect();
}

void ServerSideEventService::applyPayload(const QByteArray &payload)
{
    const QString playlistId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::optional<OrvanePlaylist> playlist = OrvanePlaylist::fromStreamPayload(payload, playlistId, now());
    if (!playlist) {
        // An event without data lines (a keep-alive) has nothing to read; anything else
        // that does not read whole is dropped, and the last record stays.
        if (!payload.isEmpty()) {
            logLimited(QStringLiteral("unreadable payload"),
                       QStringLiteral("Channel stream \"%1\": dropped an event whose data could not be read (%2 bytes).")
                           .arg(Platform::quoteForLog(m_channel), QString::number(payload.size())),
                       CoreLog::Log::Level::warning());
        }
        return;
    }
    m_playlist = std::move(playlist);
    Q_EMIT playlistChanged(*m_playlist);
}

void ServerSideEventService::scheduleReconnect()
{
    // Runs only for a request that connect() started, so the channel is known. Every failure
    // waits the same delay: the stream is the screen's only source, so it retries for as long
    // as the failures go on.
    dropRequest();
    setConnected(false);
    m_reconnectChannel = m_channel;
    m_reconnectTimer->start(m_reconnectDelay);
}

void ServerSideEventService::setConnected(bool connected)
{
    if (m_isConnected == connected)
        return;
    m_isConnected = connected;
    Q_EMIT isConnectedChanged(connected);
}

// ---------------------------------------------------------------------------------------

bool equalsIgnoringCase(const QString &text, const QString &other)
{
    return text.toLower() == other.toLower();
}

bool containedIgnoringCase(const QStringList &list, const QString &text)
{
    const QString lowered = text.toLower();
    for (const QString &element : list) {
        if (element.toLower() == lowered)
            return true;
    }
    return false;
}

} // namespace CorePlaylist
