// Playlist records: equality, hashing, ids, catalogue address, and the stream payload form.
#include "platform/Throwable.h"
#include "playback/OrvanePlaylist.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace CorePlaylist;
using Platform::UrlText;

namespace {

// Every call returns an equal item with a 60 s duration play style without the flag; the equality
// checks below rely on two calls matching.
PlaylistNftViewData sampleItem()
{
    return PlaylistNftViewData(QStringLiteral("P1"), QStringLiteral("eip155_1_erc721_0xabc"), QStringLiteral("7"),
                               QStringLiteral("Ada"), QStringLiteral("Dawn"), UrlText(QStringLiteral("https://m.example/a.png")),
                               UrlText(QStringLiteral("https://m.example/a-thumb.png")), std::nullopt,
                               PlayStyle::duration(60, false), true, false);
}

// Time handed to the parser; a payload with no status time gets it as the timestamp.
const QDateTime readingTime = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);

// Parses under playlist id PID; nullopt means the whole payload was rejected.
std::optional<OrvanePlaylist> read(const QByteArray &json)
{
    return OrvanePlaylist::fromStreamPayload(json, QStringLiteral("PID"), readingTime);
}

// Smallest accepted item: an id of three slash-separated pieces, the first two each with a colon,
// plus a URL.
const char *validItem = R"({"id": "eip155:1/erc721:0xabc/42", "url": "https://m.example/42.png"})";

} // namespace

TEST(PlaylistRecords, ItemEqualityHashAndId)
{
    // Equal items must hash alike under the same seed and give the same id.
    const PlaylistNftViewData a = sampleItem();
    PlaylistNftViewData b = sampleItem();
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a, 17), qHash(b, 17));
    EXPECT_EQ(a.id(), b.id());

    // liveLoad takes part in both equality and the id.
    b.liveLoad = true;
    EXPECT_NE(a, b);
    EXPECT_NE(a.id(), b.id());

    // Optional URLs: absent and present differ, and so does where an equal text sits.
    PlaylistNftViewData c = sampleItem();
    c.imageUrl.reset();
    c.externalUrl = UrlText(QStringLiteral("https://m.example/a-thumb.png"));
    EXPECT_NE(a, c);
    // The hash differs too, checked with seed 0.
    EXPECT_NE(qHash(a, 0), qHash(c, 0));
}

TEST(PlaylistRecords, PlayStyleCasesNumbersAndZeroes)
{
    EXPECT_NE(PlayStyle::duration(60, false), PlayStyle::loops(60, false));
    EXPECT_NE(PlayStyle::duration(60, false), PlayStyle::duration(60, true));
    const PlayStyle nan = PlayStyle::duration(std::numeric_limits<double>::quiet_NaN(), false);
    // NaN seconds compare unequal to themselves, following floating-point comparison.
    EXPECT_NE(nan, nan);
    // Zero and negative zero compare equal and hash alike, so the hash cannot depend on the sign
    // of zero.
    EXPECT_EQ(PlayStyle::loops(0.0, false), PlayStyle::loops(-0.0, false));
    EXPECT_EQ(qHash(PlayStyle::loops(0.0, false), 3), qHash(PlayStyle::loops(-0.0, false), 3));
    EXPECT_DOUBLE_EQ(PlayStyle::loops(2.5, true).count(), 2.5);
    // A loops style reports its count and zero seconds.
    EXPECT_DOUBLE_EQ(PlayStyle::loops(2.5, true).seconds(), 0.0);
}

TEST(PlaylistRecords, PlaylistEqualityFollowsItemOrder)
{
    PlaylistNftViewData second = sampleItem();
    second.tokenId = QStringLiteral("8");
    OrvanePlaylist one;
    one.status.timestamp = readingTime;
    one.display.backgroundColor = QStringLiteral("#000000");
    one.nfts = {sampleItem(), second};
    // A copy equals the original and hashes alike; swapping the two items breaks equality, so item
    // order matters.
    OrvanePlaylist other = one;
    EXPECT_EQ(one, other);
    EXPECT_EQ(qHash(one, 5), qHash(other, 5));
    other.nfts = {second, sampleItem()};
    EXPECT_NE(one, other);
}

TEST(PlaylistRecords, HasTitleOrCreator)
{
    PlaylistNftViewData item = sampleItem();
    struct Case { const char *title; const char *creator; bool expected; };
    // True when either text is non-empty; both empty gives false.
    const Case cases[] = {{"", "", false}, {"", "Ada", true}, {"Dawn", "", true}, {"Dawn", "Ada", true}};
    for (const Case &c : cases) {
        item.title = QString::fromUtf8(c.title);
        item.creator = QString::fromUtf8(c.creator);
        EXPECT_EQ(item.hasTitleOrCreator(), c.expected) << c.title << "/" << c.creator;
    }
}

TEST(PlaylistRecords, CatalogueContractAddress)
{
    struct Case { const char *contract; const char *expected; };
    // The result is the last non-empty underscore-separated piece with its case kept, e.g. 0xAbC
    // from the full form. Leading or trailing underscores add no piece, and text with no piece
    // gives empty.
    const Case cases[] = {
        {"eip155_1_erc721_0xAbC", "0xAbC"},
        {"0xabc", "0xabc"},
        {"_0xabc", "0xabc"},
        {"0xabc_", "0xabc"},
        {"___", ""},
        {"", ""},
    };
    PlaylistNftViewData item = sampleItem();
    for (const Case &c : cases) {
        item.contractAddress = QString::fromUtf8(c.contract);
        EXPECT_EQ(item.catalogueContractAddress(), QString::fromUtf8(c.expected)) << c.contract;
    }
    // A pair the catalogue does not know has no project.
    item.contractAddress = QStringLiteral("eip155_1_erc721_0x00000000000000000000000000000000000de301");
    // The project lookup finds nothing for this pair and gives null.
    EXPECT_EQ(item.project(), nullptr);
}

TEST(StreamPayload, ItemFields)
{
    const auto playlist = read(R"({"items": [{
        "id": "eip155:1/erc721:0xabc/42/extra", "title": "Dawn", "artist": "Ada",
        "url": "https://m.example/42.png", "thumbnailUrl": "https://m.example/42-t.png",
        "externalUrl": "https://art.example/42", "cacheEnabled": true, "other": 1}]})");
    ASSERT_TRUE(playlist);
    ASSERT_EQ(playlist->nfts.size(), 1);
    const PlaylistNftViewData &item = playlist->nfts.first();
    // The playlist id comes from the read call, not the payload.
    EXPECT_EQ(item.playlistId, QStringLiteral("PID"));
    // The first two id pieces, colons turned to underscores, joined by an underscore; the token is
    // the third piece and the fourth is dropped.
    EXPECT_EQ(item.contractAddress, QStringLiteral("eip155_1_erc721_0xabc"));
    EXPECT_EQ(item.tokenId, QStringLiteral("42"));
    EXPECT_EQ(item.title, QStringLiteral("Dawn"));
    // The creator is read from "artist".
    EXPECT_EQ(item.creator, QStringLiteral("Ada"));
    EXPECT_EQ(item.assetUrl.text(), QStringLiteral("https://m.example/42.png"));
    // thumbnailUrl becomes the image URL; the unknown "other" key is ignored.
    EXPECT_EQ(item.imageUrlText(), QStringLiteral("https://m.example/42-t.png"));
    EXPECT_EQ(item.externalUrlText(), QStringLiteral("https://art.example/42"));
    // Without a play style field in the item, it gets a 60 s duration without the flag.
    EXPECT_EQ(item.playStyle, PlayStyle::duration(60, false));
    // cacheEnabled true turns forceCache off.
    EXPECT_FALSE(item.forceCache);
    EXPECT_FALSE(item.liveLoad);
}

TEST(StreamPayload, ItemDefaultsAndRejections)
{
    struct Case { const char *name; const char *item; bool accepted; };
    // Doubled separators are accepted, so empty pieces are skipped. The id must be text with three
    // pieces whose first two contain a colon, and url must be non-empty text that parses as a URL.
    const Case cases[] = {
        {"minimal", validItem, true},
        {"doubled separators count once", R"({"id": "eip155::1//erc721:0xabc//42", "url": "https://m/x"})", true},
        {"no id", R"({"url": "https://m/x"})", false},
        {"id not text", R"({"id": 5, "url": "https://m/x"})", false},
        {"two pieces", R"({"id": "a:b/c:d", "url": "https://m/x"})", false},
        {"second piece without colon", R"({"id": "a:b/cd/t", "url": "https://m/x"})", false},
        {"first piece without colon", R"({"id": "ab/c:d/t", "url": "https://m/x"})", false},
        {"no url", R"({"id": "a:b/c:d/t"})", false},
        {"empty url", R"({"id": "a:b/c:d/t", "url": ""})", false},
        {"url not text", R"({"id": "a:b/c:d/t", "url": 3})", false},
        {"url not a url", R"({"id": "a:b/c:d/t", "url": "http://[bad"})", false},
    };
    for (const Case &c : cases) {
        // Wraps the single item in an items array.
        const auto playlist = read(QByteArray("{\"items\": [") + c.item + "]}");
        EXPECT_EQ(playlist.has_value(), c.accepted) << c.name;
    }

    // Missing optional fields give empty texts and no URLs, and forceCache is true because
    // cacheEnabled is absent.
    const auto minimal = read(QByteArray("{\"items\": [") + validItem + "]}");
    ASSERT_TRUE(minimal);
    const PlaylistNftViewData &item = minimal->nfts.first();
    EXPECT_EQ(item.title, QString());
    EXPECT_EQ(item.creator, QString());
    EXPECT_FALSE(item.imageUrl.has_value());
    EXPECT_FALSE(item.externalUrl.has_value());
    EXPECT_TRUE(item.forceCache);
}

TEST(StreamPayload, CacheEnabledGivesForceCache)
{
    struct Case { const char *value; bool forceCache; };
    // Only the JSON boolean true turns forceCache off; false, the string "true", the number 1 and
    // a missing key all leave it on.
    const Case cases[] = {{"true", false}, {"false", true}, {"\"true\"", true}, {"1", true}, {nullptr, true}};
    for (const Case &c : cases) {
        QByteArray item = R"({"id": "a:b/c:d/t", "url": "https://m/x")";
        // A null value leaves the key out entirely.
        if (c.value)
            item += QByteArray(", \"cacheEnabled\": ") + c.value;
        item += "}";
        const auto playlist = read("{\"items\": [" + item + "]}");
        ASSERT_TRUE(playlist) << item.constData();
        EXPECT_EQ(playlist->nfts.first().forceCache, c.forceCache) << item.constData();
    }
}

TEST(StreamPayload, TopLevelAndItemsShape)
{
    // The top level must parse as an object: an array, empty text, truncated JSON and a string are
    // all rejected.
    EXPECT_FALSE(read("[1, 2]"));
    EXPECT_FALSE(read(""));
    EXPECT_FALSE(read("{\"items\": "));
    EXPECT_FALSE(read("\"text\""));

    // A non-object element makes the whole array count as missing: an empty list.
    const auto mixed = read(QByteArray("{\"items\": [") + validItem + ", 3]}");
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(mixed->nfts.isEmpty());
    // A missing items key also gives an empty list, not a rejection.
    const auto none = read("{}");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->nfts.isEmpty());
    // One rejected item drops the payload.
    EXPECT_FALSE(read(QByteArray("{\"items\": [") + validItem + ", {\"id\": \"a:b/c:d/t\"}]}"));
}

TEST(StreamPayload, StatusAndDisplayDefaults)
{
    const auto playlist = read("{}");
    ASSERT_TRUE(playlist);
    EXPECT_EQ(playlist->status.itemIndex, 0);
    // Without a status time, the timestamp is the time passed to the parser.
    EXPECT_EQ(playlist->status.timestamp, readingTime);
    EXPECT_EQ(playlist->status.action, OrvanePlaylist::Status::Action::played);
    EXPECT_EQ(playlist->display.itemDuration, 60);
    EXPECT_FALSE(playlist->display.showAttribution);
    EXPECT_EQ(playlist->display.backgroundColor, QStringLiteral("#000000"));
    EXPECT_FALSE(playlist->display.showBorder);

    // Each checked field falls back to its default when mistyped: a fractional index, a numeric
    // action, a text duration, a numeric border flag and a numeric colour.
    const auto mistyped = read(R"({"status": {"item": 2.5, "action": 3, "at": 12},
                                  "display": {"itemDuration": "30", "showBorder": 1, "backgroundColor": 7}})");
    ASSERT_TRUE(mistyped);
    EXPECT_EQ(mistyped->status.itemIndex, 0);
    EXPECT_EQ(mistyped->status.action, OrvanePlaylist::Status::Action::played);
    EXPECT_EQ(mistyped->display.itemDuration, 60);
    EXPECT_FALSE(mistyped->display.showBorder);
    EXPECT_EQ(mistyped->display.backgroundColor, QStringLiteral("#000000"));

    // Given values pass through unchanged, including a negative index and a zero duration. PAUSED
    // selects paused, and the +0100 time becomes 09:00:00.250 UTC.
    const auto given = read(R"({"status": {"item": -3, "action": "PAUSED", "at": "2024-03-01T10:00:00.250+0100"},
                               "display": {"itemDuration": 0, "showAttribution": true, "backgroundColor": "#ff0000",
                                           "showBorder": true}})");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->status.itemIndex, -3);
    EXPECT_EQ(given->status.action, OrvanePlaylist::Status::Action::paused);
    EXPECT_EQ(given->status.timestamp, QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(given->display.itemDuration, 0);
    EXPECT_TRUE(given->display.showAttribution);
    EXPECT_EQ(given->display.backgroundColor, QStringLiteral("#ff0000"));
    EXPECT_TRUE(given->display.showBorder);

    // An action text other than the paused form gives played.
    const auto other = read(R"({"status": {"action": "stopped", "item": 9007199254740993}})");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status.action, OrvanePlaylist::Status::Action::played);
}

TEST(StreamPayload, StatusTimeForms)
{
    const QDateTime nine(QDate(2024, 3, 1), QTime(9, 0, 0, 250), Qt::UTC);
    struct Case { const char *text; bool valid; };
    // The date and time must be joined by T, with exactly three fraction digits and a zone of Z,
    // ±hhmm or ±hh:mm. Every valid row names one instant, e.g. 07:30 at -0130 plus 1:30 gives
    // 09:00 UTC.
    const Case cases[] = {
        {"2024-03-01T10:00:00.250+0100", true},
        {"2024-03-01T10:00:00.250+01:00", true},
        {"2024-03-01T09:00:00.250Z", true},
        {"2024-03-01T07:30:00.250-0130", true},
        {"2024-03-01T10:00:00+0100", false},     // no fraction
        {"2024-03-01T10:00:00.250", false},      // no zone
        {"2024-03-01T10:00:00.25+0100", false},  // two fraction digits
        {"2024-02-30T10:00:00.250+0100", false}, // no such day
        {"2024-03-01 10:00:00.250+0100", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const auto time = OrvanePlaylist::parseStatusTime(QString::fromLatin1(c.text));
        EXPECT_EQ(time.has_value(), c.valid) << c.text;
        // Instants are compared only for rows that are valid and parsed.
        if (time && c.valid) {
            EXPECT_EQ(*time, nine) << c.text;
        }
    }
}

TEST(Throwable, KeepsElementsThatDecode)
{
    const QJsonArray array = QJsonDocument::fromJson(R"([{"n": 1}, {"m": 2}, {"n": 3}])").array();
    // Throws unless "n" is a number, so the middle element fails.
    const auto decode = [](const QJsonValue &value) {
        if (!value.toObject().value(QStringLiteral("n")).isDouble())
            throw std::runtime_error("missing n");
        return value.toObject().value(QStringLiteral("n")).toInt();
    };
    // decodeAll keeps one entry per element, turning a thrown exception into an error entry that
    // carries its message; values keeps only the successful results, in order.
    const auto all = Platform::Throwable<int>::decodeAll(array, decode);
    ASSERT_EQ(all.size(), 3);
    EXPECT_TRUE(all.at(0).hasValue());
    EXPECT_FALSE(all.at(1).hasValue());
    EXPECT_EQ(all.at(1).errorMessage(), QStringLiteral("missing n"));
    EXPECT_TRUE(all.at(1).error() != nullptr);
    EXPECT_EQ(all.at(2).value(), 3);
    EXPECT_EQ(Platform::Throwable<int>::values(array, decode), (QList<int>{1, 3}));
}
