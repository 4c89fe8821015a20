/*
 * HttpResponseParser reads an HTTP/1.x answer incrementally. feed() takes a piece of bytes,
 * appends any body it finds to the caller's array, and returns how many bytes it used;
 * endOfInput() tells it the connection has ended. Its state moves from head to body and ends as
 * complete, truncated or malformed, and framing(), status(), reasonPhrase(), header() and error()
 * report what it found. The tests feed the same bytes whole, a byte at a time and in pieces of
 * seven, and expect one outcome. They cover framing, head and interim limits, line-end and
 * control-byte rules, the status line and header lookup.
 */
#include "platform/HttpResponseParser.h"

#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

using Platform::HttpResponseParser;
using State = HttpResponseParser::State;
using Framing = HttpResponseParser::Framing;

namespace {

// What one run of parse() leaves behind, copied from the parser so cases compare plain values.
struct Parsed
{
    State state = State::head;
    QByteArray body;
    Framing framing = Framing::none;
    int status = 0;
    QString error;
};

// Feeds the bytes in pieces of `step`, as they may come off a connection, then (when `ends`)
// the end of the connection.
Parsed parse(const QByteArray &bytes, qsizetype step, bool ends)
{
    HttpResponseParser parser;
    Parsed parsed;
    qsizetype at = 0;
    while (at < bytes.size() && (parser.state() == State::head || parser.state() == State::body)) {
        // The last piece may be shorter than step: with 9 bytes left and step 7, the pieces are 7
        // and then 2.
        const qsizetype used = parser.feed(bytes.constData() + at, qMin(step, bytes.size() - at), parsed.body);
        // at would not move without this break, so a piece the parser refuses would be offered
        // forever.
        if (used == 0)
            break;
        at += used;
    }
    // The end of input lets an until-close body complete, and turns an unfinished head or body
    // into truncated, as the cut-off cases show.
    if (ends)
        parser.endOfInput();
    parsed.state = parser.state();
    parsed.framing = parser.framing();
    parsed.status = parser.status();
    parsed.error = parser.error();
    return parsed;
}

// `lines` (a status line and header fields), a padding field and the empty line that ends a
// head, `size` bytes in all.
QByteArray paddedHead(const QByteArray &lines, qsizetype size)
{
    const QByteArray field = "X-Padding: ";
    return lines + field + QByteArray(size - lines.size() - field.size() - 4, 'p') + "\r\n\r\n";
}

// Joins `times` copies of text; used to build runs of interim answers.
QByteArray repeated(const QByteArray &text, int times)
{
    QByteArray result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

} // namespace

// One table of whole answers, each run below at three piece sizes.
TEST(HttpResponseParser, TheFramingSaysWhenAnAnswerIsWhole)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n";
    // The error text names 65536 bytes, and the cases at limit and at limit + 1 show that value as
    // the exact edge.
    constexpr qsizetype limit = HttpResponseParser::kMaxHeadBytes;
    // Each is 40970 bytes (8 of name, 40960 of value, 2 of CR LF), so one fits under the head
    // limit and two exceed it.
    const QByteArray longField = "X-Long: " + QByteArray(40 * 1024, 'l') + "\r\n"; // two of them pass the limit
    // A complete 100 Continue head, repeated to reach and then pass kMaxInterimAnswers.
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // Ends with the empty line; chopped(2) removes it where a field must be added to this head.
    const QByteArray chunkedHead = head + "Transfer-Encoding: chunked\r\n\r\n";
    // Built as a one-byte array because a NUL inside a string literal would end the text when it
    // is turned into QByteArray.
    const QByteArray nul(1, '\0');
    // Chunked framing wins over Content-Length, but only as the single, last coding (any case,
    // empty list elements ignored). Any other coding, identity included, is malformed. A 204 has
    // no body whatever its length. Interim answers are skipped but count toward the head limit and
    // a limit of their own. Differing lengths or a non-number length are malformed, and the
    // trailer has its own limit. Bare LF ends lines, a bare CR anywhere is malformed, tab is the
    // only control byte a line may hold, and bytes from 0x80 up pass.
    const struct
    {
        const char *what;
        QByteArray bytes;
        bool ends; // the connection ends after the bytes
        // The state after the last feed and, when ends is set, after endOfInput.
        State state;
        // Body bytes appended by feed, kept even when the answer then turns out malformed, as with
        // "hel" from an overlong chunk.
        QByteArray body;
        // Framing::none when the head was refused, never completed, or allows no body (the 204
        // case).
        Framing framing;
        const char *error = ""; // part of the error, when there is one to check
    } cases[] = {
        {"length, whole", head + "Content-Length: 5\r\n\r\nhello", false, State::complete, "hello", Framing::contentLength},
        {"length, bytes past it are not body", head + "Content-Length: 5\r\n\r\nhello world", false, State::complete, "hello",
         Framing::contentLength},
        {"length, cut off", head + "Content-Length: 9\r\n\r\nhello", true, State::truncated, "hello", Framing::contentLength},
        {"length, still coming", head + "Content-Length: 9\r\n\r\nhello", false, State::body, "hello", Framing::contentLength},
        {"length 0", head + "Content-Length: 0\r\n\r\n", false, State::complete, "", Framing::contentLength},
        {"chunked, whole, with extension and trailer",
         head + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n1\r\n!\r\n0\r\nDigest: x\r\n\r\n", false,
         State::complete, "hello!", Framing::chunked},
        {"chunked, bare LF lines", head + "Transfer-Encoding: chunked\n\n5\nhello\n0\n\n", false, State::complete, "hello",
         Framing::chunked},
        {"chunked, no last chunk", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", true, State::truncated, "hello",
         Framing::chunked},
        {"chunked, cut inside a chunk", head + "Transfer-Encoding: chunked\r\n\r\na\r\nhello", true, State::truncated, "hello",
         Framing::chunked},
        {"chunked, cut inside the trailer", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n", true,
         State::truncated, "hello", Framing::chunked},
        {"chunked wins over a length", head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         false, State::complete, "hello", Framing::chunked},
        {"chunk longer than its size", head + "Transfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n", false,
         State::malformed, "hel", Framing::chunked},
        {"chunk size not hex", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n", false, State::malformed, "",
         Framing::chunked},
        {"until the connection ends", head + "\r\nhello", true, State::complete, "hello", Framing::untilClose},
        {"chunked in any case, spaces around it", head + "Transfer-Encoding:  ChUnKeD \r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         false, State::complete, "hello", Framing::chunked},
        {"chunked, empty list elements beside it", head + "Transfer-Encoding: ,chunked,\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         false, State::complete, "hello", Framing::chunked},
        {"a coding before chunked", head + "Transfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         State::malformed, "", Framing::none, "transfer coding"},
        {"a coding in a field of its own before chunked",
         head + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         State::malformed, "", Framing::none, "transfer coding"},
        {"chunked twice", head + "Transfer-Encoding: chunked, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         State::malformed, "", Framing::none, "transfer coding"},
        {"chunked not last", head + "Transfer-Encoding: chunked, gzip\r\n\r\nhello", true, State::malformed, "",
         Framing::none, "transfer coding"},
        {"gzip alone", head + "Transfer-Encoding: gzip\r\n\r\nhello", true, State::malformed, "", Framing::none,
         "transfer coding"},
        {"identity", head + "Transfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhello", true, State::malformed, "",
         Framing::none, "transfer coding"},
        {"an unknown coding", head + "Transfer-Encoding: x-squash\r\n\r\nhello", true, State::malformed, "",
         Framing::none, "transfer coding"},
        {"an empty transfer coding", head + "Transfer-Encoding: \r\n\r\nhello", true, State::malformed, "",
         Framing::none, "transfer coding"},
        {"no body for 204", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, State::complete, "",
         Framing::none},
        {"interim answer skipped", "HTTP/1.1 100 Continue\r\n\r\n" + head + "Content-Length: 2\r\n\r\nok", false,
         State::complete, "ok", Framing::contentLength},
        {"two different lengths", head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", false, State::malformed,
         "", Framing::none},
        {"length not a number", head + "Content-Length: 5x\r\n\r\nhello", false, State::malformed, "", Framing::none},
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, State::malformed, "", Framing::none},
        {"head cut off", "HTTP/1.1 200 OK\r\nContent-Le", true, State::truncated, "", Framing::none},
        {"head past its limit", "HTTP/1.1 200 OK\r\nX: " + QByteArray(HttpResponseParser::kMaxHeadBytes, 'a') + "\r\n\r\n",
         false, State::malformed, "", Framing::none},
        {"head at its limit", paddedHead(head + "Content-Length: 2\r\n", limit) + "ok", false, State::complete, "ok",
         Framing::contentLength},
        {"head a byte past its limit", paddedHead(head + "Content-Length: 2\r\n", limit + 1) + "ok", false,
         State::malformed, "", Framing::none, "head is larger than 65536 bytes"},
        {"head of two long lines", head + longField + longField + "Content-Length: 2\r\n\r\nok", false, State::malformed,
         "", Framing::none, "head is larger"},
        {"head cut off past its limit", head + longField + longField.left(30 * 1024), true, State::malformed, "",
         Framing::none, "head is larger"},
        {"interim and final heads share the limit",
         "HTTP/1.1 103 Early Hints\r\n" + longField + "\r\n" + head + longField + "Content-Length: 2\r\n\r\nok", false,
         State::malformed, "", Framing::none, "head is larger"},
        {"interim and final heads at the limit together",
         paddedHead("HTTP/1.1 103 Early Hints\r\n", limit / 2) + paddedHead(head + "Content-Length: 2\r\n", limit / 2)
             + "ok",
         false, State::complete, "ok", Framing::contentLength},
        {"as many interim answers as allowed",
         repeated(interim, HttpResponseParser::kMaxInterimAnswers) + head + "Content-Length: 2\r\n\r\nok", false,
         State::complete, "ok", Framing::contentLength},
        {"one interim answer too many",
         repeated(interim, HttpResponseParser::kMaxInterimAnswers + 1) + head + "Content-Length: 2\r\n\r\nok", false,
         State::malformed, "", Framing::none, "interim answers"},
        {"trailer with a limit of its own", chunkedHead.chopped(2) + longField + "\r\n5\r\nhello\r\n0\r\n" + longField + "\r\n",
         false, State::complete, "hello", Framing::chunked},
        {"trailer of two long lines", chunkedHead + "5\r\nhello\r\n0\r\n" + longField + longField + "\r\n", false,
         State::malformed, "hello", Framing::chunked, "trailer is larger than 65536 bytes"},
        {"head with bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, State::complete, "ok",
         Framing::contentLength},
        {"head with CR LF and bare LF line ends", "HTTP/1.1 200 OK\nX-A: 1\r\nContent-Length: 2\n\r\nok", false,
         State::complete, "ok", Framing::contentLength},
        {"folded field value", head + "X-A: one\r\n two\r\n\tthree\r\nContent-Length: 2\r\n\r\nok", false,
         State::complete, "ok", Framing::contentLength},
        {"bare CR in a field", head + "X-A: one\rtwo\r\nContent-Length: 2\r\n\r\nok", false, State::malformed, "",
         Framing::none, "CR inside a line"},
        {"bare CR ending a field", head + "Content-Length: 2\r\r\n\r\nok", false, State::malformed, "", Framing::none,
         "CR inside a line"},
        {"bare CR in the status line", "HTTP/1.1 200 OK\rX-A: 1\r\nContent-Length: 2\r\n\r\nok", false, State::malformed,
         "", Framing::none, "CR inside a line"},
        {"bare CR as the empty line", head + "Content-Length: 2\r\n\r\r\nok", false, State::malformed, "", Framing::none,
         "CR inside a line"},
        {"bare CR in the trailer", chunkedHead + "5\r\nhello\r\n0\r\nDigest: a\rb\r\n\r\n", false, State::malformed,
         "hello", Framing::chunked, "CR inside a line"},
        // The status line and field lines are text: tab is the only control byte they hold.
        {"NUL in a field name", head + "X-" + nul + "A: 1\r\nContent-Length: 2\r\n\r\nok", false, State::malformed, "",
         Framing::none, "head has the control byte 0x00 inside a line"},
        {"NUL in a field value", head + "X-A: o" + nul + "ne\r\nContent-Length: 2\r\n\r\nok", false, State::malformed, "",
         Framing::none, "head has the control byte 0x00 inside a line"},
        {"0x01 in a field value", head + "X-A: one\x01\r\nContent-Length: 2\r\n\r\nok", false, State::malformed, "",
         Framing::none, "control byte 0x01"},
        {"0x1F in a field value", head + "X-A: \x1f\r\nContent-Length: 2\r\n\r\nok", false, State::malformed, "",
         Framing::none, "control byte 0x1f"},
        {"DEL in a field value", head + "X-A: one\x7ftwo\r\nContent-Length: 2\r\n\r\nok", false, State::malformed, "",
         Framing::none, "control byte 0x7f"},
        {"a control byte in a folded line", head + "X-A: one\r\n t\x0bwo\r\nContent-Length: 2\r\n\r\nok", false,
         State::malformed, "", Framing::none, "control byte 0x0b"},
        {"a control byte in the reason phrase", "HTTP/1.1 200 O\x01K\r\nContent-Length: 2\r\n\r\nok", false,
         State::malformed, "", Framing::none, "head has the control byte 0x01"},
        {"NUL in the trailer", chunkedHead + "5\r\nhello\r\n0\r\nDigest: a" + nul + "b\r\n\r\n", false,
         State::malformed, "hello", Framing::chunked, "trailer has the control byte 0x00"},
        {"tab inside a field value", head + "X-A: one\ttwo\t\r\nContent-Length: 2\r\n\r\nok", false, State::complete,
         "ok", Framing::contentLength},
        {"bytes from 0x80 up in a field value", head + "X-A: caf\xc3\xa9 \x80\xff\r\nContent-Length: 2\r\n\r\nok", false,
         State::complete, "ok", Framing::contentLength},
        {"tab and bytes from 0x80 up in the reason phrase", "HTTP/1.1 200 O\tK \xc3\xa9\xff\r\nContent-Length: 2\r\n\r\nok",
         false, State::complete, "ok", Framing::contentLength},
        {"tab and bytes from 0x80 up in the trailer", chunkedHead + "5\r\nhello\r\n0\r\nDigest: a\tb\xff\r\n\r\n", false,
         State::complete, "hello", Framing::chunked},
    };
    // 1 << 20 feeds each case whole. Steps of 1 and 7 cut lines, chunk sizes and CR LF pairs
    // apart, so the parser must carry partial lines across calls and still reach the same result.
    for (const auto &c : cases) {
        // Whole, a byte at a time, and in pieces that split lines and chunk sizes.
        for (const qsizetype step : {qsizetype(1 << 20), qsizetype(1), qsizetype(7)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << step);
            const Parsed parsed = parse(c.bytes, step, c.ends);
            EXPECT_EQ(parsed.state, c.state) << parsed.error.toStdString();
            EXPECT_EQ(parsed.body, c.body);
            EXPECT_EQ(parsed.framing, c.framing);
            // An empty expected text is contained in any string, so such cases check nothing about
            // the error.
            EXPECT_TRUE(parsed.error.contains(QLatin1String(c.error))) << parsed.error.toStdString();
        }
    }
}

// The reason phrase loses trailing spaces, is empty when absent, and keeps tabs and bytes from
// 0x80 up. After a 100 Continue it comes from the final answer.
TEST(HttpResponseParser, TheStatusLineGivesTheStatusAndItsReasonPhrase)
{
    const struct
    {
        QByteArray bytes;
        int status;
        QByteArray reason;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404, "Not Found"},
        {"HTTP/1.0 500 Internal Server Error  \r\n\r\n", 500, "Internal Server Error"},
        {"HTTP/1.1 200\r\n\r\n", 200, ""},
        {"HTTP/1.1 200 \r\n\r\n", 200, ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", 204, "No Content"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204\r\n\r\n", 204, ""},
        {"HTTP/1.1 404 Nicht\tgefunden \xc3\xbc\xff\r\n\r\n", 404, "Nicht\tgefunden \xc3\xbc\xff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        HttpResponseParser parser;
        QByteArray body;
        qsizetype at = 0;
        // Feeds the whole rest each time until the head is read. The expected 204 after a 100
        // Continue shows that hasHead waits for the final head.
        while (at < c.bytes.size() && !parser.hasHead()) {
            const qsizetype used = parser.feed(c.bytes.constData() + at, c.bytes.size() - at, body);
            // A feed that uses nothing would loop forever; the assertion ends the case instead.
            ASSERT_GT(used, 0);
            at += used;
        }
        EXPECT_EQ(parser.status(), c.status);
        EXPECT_EQ(parser.reasonPhrase(), c.reason);
    }
}

// header() finds a name in any case and trims surrounding spaces. It returns the first of repeated
// fields, joins folded lines with one space, gives an empty array for a missing name, and keeps
// inner tabs and bytes from 0x80 up.
TEST(HttpResponseParser, TheHeadFieldsKeepTheirValues)
{
    const struct
    {
        QByteArray fields;
        QByteArray name;
        QByteArray value;
    } cases[] = {
        {"Content-Type:  image/png \r\n", "content-type", "image/png"},
        {"Location: /a\r\nLocation: /b\r\n", "Location", "/a"},
        {"X-A: one\r\n two\r\n\tthree \r\n", "X-A", "one two three"},
        {"X-A: one\n two\n", "X-A", "one two"},
        {"X-A: one\r\n", "X-B", ""},
        {"X-A: one\ttwo\r\n", "X-A", "one\ttwo"},
        {"X-A: caf\xc3\xa9 \x80\xff\r\n", "X-A", "caf\xc3\xa9 \x80\xff"},
    };
    for (const auto &c : cases) {
        // A 204 carries no body, so the empty line ends the answer and the state becomes complete.
        const QByteArray bytes = "HTTP/1.1 204 No Content\r\n" + c.fields + "\r\n";
        for (const qsizetype step : {bytes.size(), qsizetype(1)}) {
            SCOPED_TRACE(testing::Message() << c.fields.toStdString() << "pieces of " << step);
            HttpResponseParser parser;
            QByteArray body;
            // at advances by what feed used, and the loop stops once the parser leaves head.
            for (qsizetype at = 0; at < bytes.size() && parser.state() == State::head;)
                at += parser.feed(bytes.constData() + at, qMin(step, bytes.size() - at), body);
            ASSERT_EQ(parser.state(), State::complete) << parser.error().toStdString();
            EXPECT_EQ(parser.header(c.name), c.value);
        }
    }
}
