#include "platform/HttpResponseParser.h"

#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

using Platform::HttpResponseParser;
using State = HttpResponseParser::State;
using Framing = HttpResponseParser::Framing;

namespace {

struct Parsed
{
    State state = State::head;
    QByteArray body;
    Framing framing = Framing::none;
    int status = 0;
};

// Feeds the bytes in pieces of `step`, as they may come off a connection, then (when `ends`)
// the end of the connection.
Parsed parse(const QByteArray &bytes, qsizetype step, bool ends)
{
    HttpResponseParser parser;
    Parsed parsed;
    qsizetype at = 0;
    while (at < bytes.size() && (parser.state() == State::head || parser.state() == State::body)) {
        const qsizetype used = parser.feed(bytes.constData() + at, qMin(step, bytes.size() - at), parsed.body);
        if (used == 0)
            break;
        at += used;
    }
    if (ends)
        parser.endOfInput();
    parsed.state = parser.state();
    parsed.framing = parser.framing();
    parsed.status = parser.status();
    return parsed;
}

} // namespace

TEST(HttpResponseParser, TheFramingSaysWhenAnAnswerIsWhole)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\n";
    const struct
    {
        const char *what;
        QByteArray bytes;
        bool ends; // the connection ends after the bytes
        State state;
        QByteArray body;
        Framing framing;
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
        {"other transfer coding: until the end", head + "Transfer-Encoding: gzip\r\n\r\nhello", true, State::complete,
         "hello", Framing::untilClose},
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
    };
    for (const auto &c : cases) {
        // Whole, a byte at a time, and in pieces that split lines and chunk sizes.
        for (const qsizetype step : {qsizetype(1 << 20), qsizetype(1), qsizetype(7)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", pieces of " << step);
            const Parsed parsed = parse(c.bytes, step, c.ends);
            EXPECT_EQ(parsed.state, c.state);
            EXPECT_EQ(parsed.body, c.body);
            EXPECT_EQ(parsed.framing, c.framing);
        }
    }
}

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
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        HttpResponseParser parser;
        QByteArray body;
        qsizetype at = 0;
        while (at < c.bytes.size() && !parser.hasHead()) {
            const qsizetype used = parser.feed(c.bytes.constData() + at, c.bytes.size() - at, body);
            ASSERT_GT(used, 0);
            at += used;
        }
        EXPECT_EQ(parser.status(), c.status);
        EXPECT_EQ(parser.reasonPhrase(), c.reason);
    }
}
