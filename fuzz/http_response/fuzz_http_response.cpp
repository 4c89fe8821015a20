// The HTTP/1.x answer parser, fed the input as the bytes of one connection. Properties: the
// answer reads the same (state, head, framing, body, error, bytes taken) fed whole, in pieces
// of varying size and a byte at a time, before and after the end of the connection (the bytes
// taken by a malformed answer aside: where it is refused depends on the pieces); a feed
// takes no more than it is given, and at least one byte while the answer is unfinished; a
// finished answer takes nothing more and keeps its reading; a head, a chunk line and a trailer
// are never accepted past their limits, and refused for their size only past them; a body never
// goes past its Content-Length, and reaches it when the answer is complete; at the end of the
// connection the answer is complete, truncated or malformed.
#include "FuzzSupport.h"

#include "platform/HttpResponseParser.h"

#include <functional>
#include <optional>
#include <utility>

using Platform::HttpHeaders;
using Platform::HttpResponseParser;
using State = HttpResponseParser::State;
using Framing = HttpResponseParser::Framing;

namespace {

struct Reading
{
    State state = State::head;
    bool hasHead = false;
    int status = 0;
    QByteArray reason;
    HttpHeaders headers;
    Framing framing = Framing::none;
    std::optional<qint64> length;
    QByteArray body;
    QString error;
    qsizetype taken = 0;    // bytes of the input the parser took
    qsizetype headEnd = -1; // where the final answer's head ended, once it did

    bool operator==(const Reading &) const = default;
};

bool finished(State state)
{
    return state != State::head && state != State::body;
}

QString describe(const Reading &reading)
{
    return QStringLiteral("state %1, status %2, framing %3, %4 header fields, body %5 bytes, %6 bytes taken, "
                          "head ended at %7, error \"%8\"")
        .arg(int(reading.state))
        .arg(reading.status)
        .arg(int(reading.framing))
        .arg(reading.headers.size())
        .arg(reading.body.size())
        .arg(reading.taken)
        .arg(reading.headEnd)
        .arg(reading.error);
}

// QuillonFuzz::check, with the detail put into words only when the property is broken (the
// checks run after every feed).
template<class Detail>
void check(bool holds, const char *property, const Detail &detail)
{
    if (!holds)
        QuillonFuzz::fail(property, detail());
}

QString describe(const Reading &first, const Reading &then)
{
    return describe(first) + QStringLiteral("\n  then ") + describe(then);
}

void look(const HttpResponseParser &parser, Reading &reading)
{
    reading.state = parser.state();
    reading.hasHead = parser.hasHead();
    reading.status = parser.status();
    reading.reason = parser.reasonPhrase();
    reading.headers = parser.headers();
    reading.framing = parser.framing();
    reading.length = parser.contentLength();
    reading.error = parser.error();
    QuillonFuzz::check(parser.bodyBytes() == reading.body.size(), "the body bytes counted are the body bytes given");
    if (reading.length)
        check(reading.body.size() <= *reading.length, "a body never goes past its Content-Length",
              [&] { return describe(reading); });
}

// Reads the answer in pieces of the sizes that `pieceSize` gives; the reading before and
// after the end of the connection.
std::pair<Reading, Reading> read(const QByteArray &answer, const std::function<qsizetype()> &pieceSize)
{
    HttpResponseParser parser;
    Reading reading;
    while (reading.taken < answer.size() && !finished(parser.state())) {
        const bool hadHead = parser.hasHead();
        const qsizetype offered = qMin(pieceSize(), answer.size() - reading.taken);
        const qsizetype bodyBefore = reading.body.size();
        const qsizetype used = parser.feed(answer.constData() + reading.taken, offered, reading.body);
        QuillonFuzz::check(used >= 0 && used <= offered, "a feed takes no more bytes than it is given");
        QuillonFuzz::check(used > 0 || finished(parser.state()),
                           "a feed takes at least one byte of an unfinished answer, or ends it");
        QuillonFuzz::check(reading.body.size() - bodyBefore <= used, "the body comes from the bytes taken");
        reading.taken += used;
        if (!hadHead && parser.hasHead())
            reading.headEnd = reading.taken;
        look(parser, reading);
    }
    if (reading.headEnd >= 0)
        check(reading.headEnd <= HttpResponseParser::kMaxHeadBytes,
              "the heads of an answer are never accepted past their limit", [&] { return describe(reading); });
    if (finished(parser.state()) && reading.taken < answer.size()) {
        const Reading before = reading;
        const qsizetype used = parser.feed(answer.constData() + reading.taken, answer.size() - reading.taken,
                                           reading.body);
        look(parser, reading);
        check(used == 0 && reading == before, "a finished answer takes nothing more",
              [&] { return describe(before, reading); });
    }
    if (reading.state == State::complete && reading.length)
        QuillonFuzz::check(reading.body.size() == *reading.length, "a complete body has its Content-Length");

    const Reading open = reading;
    parser.endOfInput();
    look(parser, reading);
    check(finished(reading.state), "the end of the connection finishes the answer", [&] { return describe(reading); });
    if (finished(open.state)) {
        check(reading == open, "the end of the connection leaves a finished answer as it was",
              [&] { return describe(open, reading); });
    } else {
        const bool untilClose = open.state == State::body && open.framing == Framing::untilClose;
        check(reading.state == (untilClose ? State::complete : State::truncated),
              "an answer cut off by the end of the connection is truncated, unless it runs to it",
              [&] { return describe(open, reading); });
        QuillonFuzz::check(reading.state == State::complete || !reading.error.isEmpty(),
                           "a truncated answer says why");
    }
    const Reading ended = reading;
    parser.endOfInput();
    look(parser, reading);
    QuillonFuzz::check(reading == ended, "a second end of the connection changes nothing");
    return {open, ended};
}

Reading comparable(Reading reading)
{
    if (reading.state == State::malformed)
        reading.taken = -1;
    return reading;
}

void checkSame(const std::pair<Reading, Reading> &whole, const std::pair<Reading, Reading> &other,
               const char *property)
{
    for (const auto &[a, b] : {std::pair(whole.first, other.first), std::pair(whole.second, other.second)}) {
        check(comparable(a) == comparable(b), property, [&] { return describe(a, b); });
    }
}

// Where the line that begins at `from` ends (after its LF), or the end of the input.
qsizetype lineEnd(const QByteArray &answer, qsizetype from)
{
    const qsizetype lf = answer.indexOf('\n', from);
    return lf < 0 ? answer.size() : lf + 1;
}

// The lines of a chunked body between the end of the head and `to`, found again: the longest
// chunk-size or chunk-end line (its LF included), and where the trailer began (-1: not reached).
struct ChunkLines
{
    qsizetype longest = 0;
    qsizetype trailerStart = -1;
};

ChunkLines chunkLines(const QByteArray &answer, qsizetype from, qsizetype to)
{
    ChunkLines lines;
    qsizetype at = from;
    const auto takeLine = [&] {
        const qsizetype end = qMin(lineEnd(answer, at), to);
        const QByteArray line = answer.mid(at, end - at);
        lines.longest = qMax(lines.longest, end - at);
        at = end;
        return line;
    };
    while (at < to) {
        const QByteArray line = takeLine();
        const qsizetype extension = line.indexOf(';');
        const qint64 size = (extension >= 0 ? line.left(extension) : line).trimmed().toLongLong(nullptr, 16);
        if (size <= 0) { // the last chunk (or a size line that was refused)
            lines.trailerStart = at;
            break;
        }
        at += qsizetype(qMin<qint64>(size, to - at));
        if (at < to)
            takeLine();
    }
    return lines;
}

// The limits of the head, the chunk lines and the trailer, on the answer read whole: every
// line taken (a refused one too, unless it was refused for its size) is within its limit, and
// a line refused for its size goes past it.
void checkLimits(const QByteArray &answer, const Reading &whole)
{
    const bool tooLarge = whole.state == State::malformed && whole.error.contains(QLatin1String("is larger than"));
    const qsizetype refusedEnd = tooLarge ? lineEnd(answer, whole.taken) : -1;
    if (whole.headEnd < 0) {
        if (tooLarge)
            check(refusedEnd > HttpResponseParser::kMaxHeadBytes, "a head is refused for its size only past its limit",
                  [&] { return describe(whole); });
        return;
    }
    if (whole.framing != Framing::chunked)
        return;
    const ChunkLines lines = chunkLines(answer, whole.headEnd, whole.taken);
    check(lines.longest <= HttpResponseParser::kMaxChunkLineBytes, "a chunk line is never accepted past its limit",
          [&] { return describe(whole) + QStringLiteral(", longest chunk line %1 bytes").arg(lines.longest); });
    if (lines.trailerStart >= 0) {
        check(whole.taken - lines.trailerStart <= HttpResponseParser::kMaxHeadBytes,
              "a trailer is never accepted past its limit",
              [&] { return describe(whole) + QStringLiteral(", trailer from %1").arg(lines.trailerStart); });
    }
    if (tooLarge && lines.trailerStart >= 0) {
        check(refusedEnd - lines.trailerStart > HttpResponseParser::kMaxHeadBytes,
              "a trailer is refused for its size only past its limit", [&] { return describe(whole); });
    } else if (tooLarge) {
        check(refusedEnd - whole.taken > HttpResponseParser::kMaxChunkLineBytes,
              "a chunk line is refused for its size only past its limit", [&] { return describe(whole); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QuillonFuzz::InputScope scope;
    const QByteArray answer = QuillonFuzz::bytes(data, size);

    const auto whole = read(answer, [&] { return answer.size(); });
    checkLimits(answer, whole.first);
    QuillonFuzz::Choices choices(answer);
    const auto pieces = read(answer, [&] {
        // Mostly small pieces that split lines and chunk sizes, now and then a larger one.
        return qsizetype(choices.between(0, 7) == 0 ? choices.between(1, 1024) : choices.between(1, 24));
    });
    checkSame(whole, pieces, "an answer fed in pieces reads as when fed whole");
    const auto bytes = read(answer, [] { return qsizetype(1); });
    checkSame(whole, bytes, "an answer fed a byte at a time reads as when fed whole");
    return 0;
}
