#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace Platform {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Reads one HTTP/1.x answer from the bytes of a connection: the head, then the body by its
// framing (Content-Length, chunked, or up to the end of the connection). The body is whole
// only when its framing says so: an answer cut off before its Content-Length or before its
// last chunk is told apart from a complete one. Interim (1xx) answers are skipped.
// Every byte of a head, a chunk-size line and the trailer counts against its limit as it is
// taken, so that an answer gets the same reading whether it comes whole or a byte at a time.
class HttpResponseParser
{
public:
    enum class State {
        head,      // reading the status line and the header fields
        body,      // reading the body
        complete,  // the answer is whole
        truncated, // the connection ended before the answer did
        malformed, // not an HTTP/1.x answer (a status line or a field line of the head or
                   // the trailer that holds a control byte other than tab among them), a
                   // transfer coding other than chunked alone, or a head, trailer or chunk
                   // line past its limit
    };
    enum class Framing { none, contentLength, chunked, untilClose };

    // Limits of what a head, a chunk-size line and the trailer fields may take, line ends
    // included. The interim answers and the final one share one head limit; the trailer has
    // a limit of its own.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxChunkLineBytes = 4 * 1024;
    // How many interim (1xx) answers may come before the final one.
    static constexpr int kMaxInterimAnswers = 16;

    // Takes bytes of the connection in order and appends the body bytes among them to `body`.
    // Gives how many bytes it took: it stops once a head is read (so that the caller can look
    // at it before the body) and at the end of the answer.
    qsizetype feed(const char *data, qsizetype size, QByteArray &body);
    // The connection has ended: a body that runs to the end of the connection is complete,
    // any other answer that is not complete yet is truncated.
    void endOfInput();

    State state() const { return m_state; }
    // True once the final answer's head is read (from the first feed() that stops after it).
    bool hasHead() const { return m_headDone; }
    int status() const { return m_status; }
    // The text after the status code ("Not Found"); empty when there is none.
    QByteArray reasonPhrase() const { return m_reason; }
    const HttpHeaders &headers() const { return m_headers; }
    // The first field of that name (case-insensitive); empty when there is none.
    QByteArray header(const QByteArray &name) const;
    Framing framing() const { return m_framing; }
    // The length the head announces (Content-Length framing only).
    std::optional<qint64> contentLength() const;
    // Body bytes read so far.
    qint64 bodyBytes() const { return m_bodyBytes; }
    // What is wrong, for a truncated or malformed answer.
    QString error() const { return m_error; }

private:
    enum class Step { statusLine, headerLine, chunkSize, chunkData, chunkDataEnd, trailer, fixed, untilClose };

    // A whole line (up to LF, without CR LF) once it is there; false while it is incomplete,
    // or when the bytes taken for the part of the answer that the line belongs to (`counted`,
    // which grows by every byte taken) go past `limit`.
    bool takeLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line, qsizetype &counted,
                  qsizetype limit, const char *part);
    bool takeHeadLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line, const char *part);
    bool takeChunkLine(const char *data, qsizetype size, qsizetype &used, QByteArray &line);
    bool headEnded();
    void fail(State state, const QString &error);

    State m_state = State::head;
    Step m_step = Step::statusLine;
    Framing m_framing = Framing::none;
    int m_status = 0;
    QByteArray m_reason;
    bool m_headDone = false;
    HttpHeaders m_headers;
    int m_interimAnswers = 0;
    qsizetype m_headBytes = 0;      // of the heads so far, then of the trailer
    qsizetype m_chunkLineBytes = 0; // of the chunk line being read
    QByteArray m_line;
    qint64 m_length = 0;    // announced Content-Length
    qint64 m_remaining = 0; // of the fixed body or the current chunk
    qint64 m_bodyBytes = 0;
    QString m_error;
};

} // namespace Platform
