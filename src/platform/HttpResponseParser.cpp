/*
 * Reads an HTTP/1.x answer through a step machine: m_state says whether the head, the body or
 * nothing more is read, and m_step says which kind of line or data comes next. feed() takes bytes
 * in order. Lines go through takeLine(), which keeps a partial line in m_line between calls and
 * charges each byte to a limit as it arrives. headEnded() turns a finished head into a framing.
 * endOfInput() settles what the end of the connection means. fail() sets a final state with its
 * message, and that state stops feed()'s loop.
 */
#include "platform/HttpResponseParser.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace Platform {

namespace {

QByteArray withoutCarriageReturn(QByteArray line)
{
    // Only one CR right before the LF is removed: "abc\r" becomes "abc". A CR anywhere else stays
    // in the line, and takeHeadLine() rejects it.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isDigits(const QByteArray &text)
{
    // An empty text is not digits, so an empty status code or an empty Content-Length item fails.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

QByteArray HttpResponseParser::header(const QByteArray &name) const
{
    // A linear scan in the order received, where the first match wins. An absent field and an
    // empty value both give an empty array.
    for (const auto &field : m_headers) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return {};
}

std::optional<qint64> HttpResponseParser::contentLength() const
{
    // Chunked, untilClose and none framing give none, because no length was announced for them.
    if (m_framing != Framing::contentLength)
        return std::nullopt;
    return m_length;
}

void HttpResponseParser::fail(State state, const QString &error)
{
    // Only head and body keep feed() going, so any other state set here ends the reading.
    m_state = state;
    m_error = error;
}

bool HttpResponseParser::takeLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line,
                                  qsizetype &counted, qsizetype limit, const char *part)
{
    const char *start = data + used;
    const qsizetype left = size - used;
    const char *end = static_cast<const char *>(std::memchr(start, '\n', size_t(left)));
    // The LF itself is counted. Without an LF, every remaining byte is taken.
    const qsizetype taken = end ? qsizetype(end - start) + 1 : left;
    // Comparing against the room left, limit minus counted, keeps counted + taken from being
    // formed. With a limit of 4096 and 4090 counted, a 10-byte line fails because 10 is more than
    // 6.
    if (taken > limit - counted) {
        fail(State::malformed,
             QStringLiteral("The answer's %1 is larger than %2 bytes.").arg(QLatin1String(part)).arg(limit));
        return false;
    }
    counted += taken;
    used += taken;
    // A partial line is kept and charged now, so an answer that comes a byte at a time pays the
    // same as one that comes whole.
    if (!end) {
        m_line.append(start, taken);
        return false;
    }
    m_line.append(start, taken - 1);
    // exchange leaves m_line empty for the next line.
    line = withoutCarriageReturn(std::exchange(m_line, {}));
    return true;
}

// A whole line of the head or of the trailer, each of which is held to kMaxHeadBytes. The
// status line and the field lines are text: a control byte other than tab (a CR anywhere but
// before the LF, a NUL, DEL...) makes the line unreadable. Bytes from 0x80 up are taken as
// they are.
bool HttpResponseParser::takeHeadLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line,
                                      const char *part)
{
    // The status line, the field lines and every interim head share m_headBytes. After the head
    // ends it is reset, and the trailer uses it.
    if (!takeLine(data, size, used, line, m_headBytes, kMaxHeadBytes, part))
        return false;
    for (const char c : std::as_const(line)) {
        const auto byte = static_cast<unsigned char>(c);
        // The byte is unsigned, so bytes from 0x80 up pass the >= 0x20 test.
        if ((byte >= 0x20 && byte != 0x7f) || byte == '\t')
            continue;
        if (byte == '\r') {
            fail(State::malformed, QStringLiteral("The answer's %1 has a CR inside a line.").arg(QLatin1String(part)));
        } else {
            fail(State::malformed, QStringLiteral("The answer's %1 has the control byte 0x%2 inside a line.")
                                       .arg(QLatin1String(part))
                                       .arg(uint(byte), 2, 16, QLatin1Char('0')));
        }
        return false;
    }
    return true;
}

bool HttpResponseParser::takeChunkLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line)
{
    if (!takeLine(data, size, used, line, m_chunkLineBytes, kMaxChunkLineBytes, "chunk line"))
        return false;
    // The limit applies to each chunk-size or chunk-end line on its own, not to the whole body.
    m_chunkLineBytes = 0;
    return true;
}

// The head is read: an interim answer is dropped, a final one decides the body's framing.
// True when the caller is to stop here.
bool HttpResponseParser::headEnded()
{
    if (m_status >= 100 && m_status < 200) {
        // 101 is the only 1xx status that is refused. Every other one is skipped.
        if (m_status == 101) {
            fail(State::malformed, QStringLiteral("The answer switches protocols, which was not asked for."));
            return true;
        }
        // With a limit of 16, the 17th interim answer fails.
        if (++m_interimAnswers > kMaxInterimAnswers) {
            fail(State::malformed,
                 QStringLiteral("The answer sends more than %1 interim answers before its final one.")
                     .arg(kMaxInterimAnswers));
            return true;
        }
        // The next head goes on counting from here: one limit for all of them.
        m_status = 0;
        m_reason.clear();
        m_headers.clear();
        m_step = Step::statusLine;
        return false;
    }
    m_headDone = true;
    m_state = State::body;
    m_headBytes = 0; // from here on, of the trailer
    // These statuses carry no body whatever their fields say, so the answer is complete at the end
    // of its head.
    if (m_status == 204 || m_status == 304) {
        m_framing = Framing::none;
        m_state = State::complete;
        return true;
    }

    QByteArray transferCodings;
    QList<QByteArray> lengths;
    for (const auto &field : std::as_const(m_headers)) {
        if (field.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Each field adds a leading comma. The fields "chunked" and "" give ",chunked,", which
            // after splitting and dropping the empty items leaves ["chunked"].
            transferCodings += ',' + field.second;
        } else if (field.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // "Content-Length: 5, 5" gives two items that agree and are accepted. "5, 6" fails
            // below.
            for (const QByteArray &value : field.second.split(','))
                lengths.append(value.trimmed());
        }
    }
    if (!transferCodings.isEmpty()) {
        // The transfer codings decide, whatever length is given beside them. The requests
        // offer no transfer coding (no TE), so chunked alone is the only one to read.
        QList<QByteArray> codings;
        for (const QByteArray &coding : transferCodings.split(',')) {
            if (!coding.trimmed().isEmpty())
                codings.append(coding.trimmed());
        }
        if (codings.size() != 1 || codings.constFirst().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(State::malformed, QStringLiteral("The answer's body has a transfer coding other than chunked."));
            return true;
        }
        m_framing = Framing::chunked;
        m_step = Step::chunkSize;
        return true;
    }
    if (!lengths.isEmpty()) {
        const QByteArray first = lengths.constFirst();
        for (const QByteArray &length : std::as_const(lengths)) {
            // At most 18 digits keeps toLongLong() within qint64.
            if (!isDigits(length) || length.size() > 18 || length != first) {
                fail(State::malformed, QStringLiteral("The answer's Content-Length is not one number."));
                return true;
            }
        }
        m_framing = Framing::contentLength;
        m_length = first.toLongLong();
        m_remaining = m_length;
        m_step = Step::fixed;
        // A zero length completes at once. feed() still returns right after the head.
        if (m_length == 0)
            m_state = State::complete;
        return true;
    }
    // Neither a transfer coding nor a length was given, so the body runs to the end of the
    // connection.
    m_framing = Framing::untilClose;
    m_step = Step::untilClose;
    return true;
}

qsizetype HttpResponseParser::feed(const char *data, qsizetype size, QByteArray &body)
{
    qsizetype used = 0;
    // The loop also stops when a step returns early. That happens after a head, at the end of the
    // answer, on failure, or when a line is still partial.
    while (used < size && (m_state == State::head || m_state == State::body)) {
        switch (m_step) {
        case Step::statusLine: {
            QByteArray line;
            if (!takeHeadLine(data, size, used, line, "head"))
                return used;
            // A stray empty line still counts against the head limit.
            if (line.isEmpty())
                break; // a stray empty line before the answer
            // HTTP/1.x SP 3DIGIT [SP reason]
            const QList<QByteArray> parts = line.split(' ');
            const QByteArray code = parts.value(1);
            // "HTTP/1.1 200 OK" splits to ["HTTP/1.1", "200", "OK"], and the code "200" passes.
            if (!line.startsWith("HTTP/1.") || parts.size() < 2 || code.size() != 3 || !isDigits(code)
                || code.toInt() < 100) {
                fail(State::malformed, QStringLiteral("The answer does not begin with an HTTP/1 status line."));
                return used;
            }
            m_status = code.toInt();
            // The reason starts after the version, a space, the code and a space: 8 + 1 + 3 + 1 =
            // 13, which gives "OK". With no reason, mid() past the end gives an empty array.
            m_reason = line.mid(parts.constFirst().size() + 1 + code.size() + 1).trimmed();
            m_step = Step::headerLine;
            break;
        }
        case Step::headerLine: {
            QByteArray line;
            if (!takeHeadLine(data, size, used, line, "head"))
                return used;
            if (line.isEmpty()) {
                // A final head stops feed() here, and an interim one goes on to the next status
                // line.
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
                // The continuation is joined to the last field's value with a single space.
                m_headers.last().second += ' ' + line.trimmed();
                break;
            }
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon);
            // A missing colon (-1) or a colon at the start (0) fails, as does whitespace in the
            // name.
            if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
                fail(State::malformed, QStringLiteral("The answer's head is not readable."));
                return used;
            }
            m_headers.append({name, line.mid(colon + 1).trimmed()});
            break;
        }
        case Step::fixed:
        case Step::chunkData: {
            // Takes the smaller of what the chunk or body still needs and what this call still
            // holds.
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
                // The data of a chunk is followed by its CR LF, which chunkDataEnd reads.
                m_step = Step::chunkDataEnd;
            }
            break;
        }
        case Step::chunkSize: {
            QByteArray line;
            if (!takeChunkLine(data, size, used, line))
                return used;
            const qsizetype extension = line.indexOf(';');
            // A chunk extension after ';' is ignored.
            const QByteArray hex = (extension >= 0 ? line.left(extension) : line).trimmed();
            // At most 15 hex digits keeps the size within qint64, since 15 hex digits hold 60
            // bits.
            bool read = !hex.isEmpty() && hex.size() <= 15;
            for (const char c : hex)
                read = read && std::isxdigit(static_cast<unsigned char>(c));
            if (!read) {
                fail(State::malformed, QStringLiteral("A chunk of the answer has no readable size."));
                return used;
            }
            m_remaining = hex.toLongLong(nullptr, 16);
            // A zero-size chunk is the last one, and trailer fields follow it.
            m_step = m_remaining == 0 ? Step::trailer : Step::chunkData;
            break;
        }
        case Step::chunkDataEnd: {
            QByteArray line;
            if (!takeChunkLine(data, size, used, line))
                return used;
            // Only an empty line may follow a chunk's data. Any other line means the data ran
            // longer than its size.
            if (!line.isEmpty()) {
                fail(State::malformed, QStringLiteral("A chunk of the answer is longer than its size."));
                return used;
            }
            m_step = Step::chunkSize;
            break;
        }
        case Step::trailer: {
            QByteArray line;
            // Trailer fields are checked and charged to the limit, and then dropped.
            if (!takeHeadLine(data, size, used, line, "trailer"))
                return used;
            if (line.isEmpty()) {
                m_state = State::complete;
                return used;
            }
            break;
        }
        case Step::untilClose:
            // In this framing every byte that arrives belongs to the body.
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
    // Only here does the end of the connection complete an answer. A complete or malformed answer
    // is left as it is.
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

} // namespace Platform
