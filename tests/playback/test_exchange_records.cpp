// Playlist exchange records: item coding rules and defaults, the view playlist's three
// request forms, the ingress records, the live record's exchange form, and round trips.
#include "platform/JsonDecoding.h"
#include "playback/exchange/OrvanePlaylistCoding.h"
#include "playback/exchange/PlaylistIngressData.h"
#include "playback/exchange/PlaylistNftViewDataCoding.h"
#include "playback/exchange/PlaylistViewData.h"
#include "playback/socketio/SocketPayload.h"
#include "support/CatalogueSamples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <functional>
#include <limits>

using namespace CorePlaylist;
using Platform::DecodingError;
using Platform::UrlText;

namespace {

// Wraps a C string in a QByteArray so that test literals go straight to the platform parser; every
// JSON fixture below, object or not, is read through it.
QJsonValue json(const char *text)
{
    return Platform::Json::parse(QByteArray(text));
}

// The item decoder takes its playlist id only from this user information, never from the JSON, so
// every item decoded with this helper carries the id given here ("PL-1" unless another is passed).
CodingUserInfo withPlaylistId(const QString &id = QStringLiteral("PL-1"))
{
    return CodingUserInfo{{CodingUserInfoKey::playlistId(), id}};
}

// Supplies the default playlist id, so tests that vary only the JSON text need no user information
// of their own.
PlaylistNftViewData decodeItem(const char *text, const CodingUserInfo &userInfo = withPlaylistId())
{
    return PlaylistNftViewDataCoding::decode(json(text), userInfo);
}

// Reference item used by the encoding tests. Later expectations show the order: "Ada" is the
// creator and "Dawn" the title; the .html URL is the asset and the .png the image. The trailing
// true and false are the item's force-cache and live-load flags.
PlaylistNftViewData item(PlayStyle style = PlayStyle::duration(30, false))
{
    return PlaylistNftViewData(QStringLiteral("PL-1"), QStringLiteral("0xabc"), QStringLiteral("7"),
                               QStringLiteral("Ada"), QStringLiteral("Dawn"),
                               UrlText(QStringLiteral("https://m.example/a.html")),
                               UrlText(QStringLiteral("https://m.example/a.png")),
                               UrlText(QStringLiteral("https://ext.example/a")), style, true, false);
}

// The kind of decoding error a call throws, or none.
std::optional<DecodingError::Kind> decodingErrorKind(const std::function<void()> &call)
{
    // Only DecodingError is caught, so any other exception escapes and fails the test. A call that
    // returns normally yields nullopt, which an EXPECT_EQ against an error kind reports as a
    // failure.
    try {
        call();
    } catch (const DecodingError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// Holds only the three keys the item decoder requires; every other field must fall back to its
// default.
const char *minimalItem = R"({"contract_address": "0xabc", "token_id": "7", "displayUri": "https://m.example/7.png"})";

} // namespace

// Checks each default: empty title and creator, no external URL, 60 seconds without zoom, and both
// flags false. The playlist id comes from the user information.
TEST(ExchangeItemDecoding, MinimalItemTakesEveryDefault)
{
    const PlaylistNftViewData decoded = decodeItem(minimalItem);
    EXPECT_EQ(decoded.playlistId, "PL-1");
    EXPECT_EQ(decoded.contractAddress, "0xabc");
    EXPECT_EQ(decoded.tokenId, "7");
    EXPECT_EQ(decoded.title, "");
    EXPECT_EQ(decoded.creator, "");
    EXPECT_EQ(decoded.assetUrl.text(), "https://m.example/7.png");
    // The exchange form has a single URL key, "displayUri", so after decoding the image URL equals
    // the asset URL.
    EXPECT_EQ(decoded.imageUrl, decoded.assetUrl);
    EXPECT_FALSE(decoded.externalUrl.has_value());
    EXPECT_EQ(decoded.playStyle, PlayStyle::duration(60, false));
    EXPECT_FALSE(decoded.forceCache);
    EXPECT_FALSE(decoded.liveLoad);
}

TEST(ExchangeItemDecoding, PlaylistIdIsCheckedBeforeTheJson)
{
    // Three cases without a usable id: no entries at all, a number under the right key, and a text
    // under a differently spelt key. All three must be rejected, so the id has to be a text stored
    // under the exact key.
    const QList<CodingUserInfo> withoutId = {
        CodingUserInfo{},
        CodingUserInfo{{CodingUserInfoKey::playlistId(), 42}},
        CodingUserInfo{{QStringLiteral("playlistID"), QStringLiteral("PL-1")}},
    };
    for (const CodingUserInfo &userInfo : withoutId) {
        // The values run from a valid item to an array and a bare text. All of them give the id
        // error rather than a platform type error, which shows the id is checked before any JSON
        // is read.
        for (const QJsonValue &value : {json(minimalItem), json("{}"), json("[1, 2]"), QJsonValue("text")}) {
            EXPECT_THROW(PlaylistNftViewDataCoding::decode(value, userInfo), PlaylistNftViewDataCoding::DecodingError);
        }
    }
    // With neither an id nor any fields, the thrown error must carry the missing-id case, and its
    // message is that case's name.
    try {
        decodeItem("{}", CodingUserInfo{});
    } catch (const PlaylistNftViewDataCoding::DecodingError &error) {
        EXPECT_EQ(error.errorCase(), PlaylistNftViewDataCoding::DecodingError::Case::missingPlaylistId);
        EXPECT_EQ(error.message(), "missingPlaylistId");
    }
}

TEST(ExchangeItemDecoding, PlayStyleRules)
{
    struct Case
    {
        const char *extra;
        PlayStyle expected;
    };
    // The cases give these rules. A value of 0 counts as unset, and a text or null counts as
    // absent. A positive loops value wins over a duration (duration 30 with loops 3 gives three
    // loops). Any present number below 1, including a negative one, makes the whole style fall
    // back to 60 seconds: duration 0.5 with loops 3 gives 60 seconds, not three loops. Zoom is set
    // only by a JSON true; the text "yes" and the number 1 leave it false.
    const Case cases[] = {
        {R"("duration": 30)", PlayStyle::duration(30, false)},
        {R"("loops": 3)", PlayStyle::loops(3, false)},
        {R"("duration": 30, "loops": 3)", PlayStyle::loops(3, false)},
        {R"("duration": 0, "loops": 2.5, "zoom": true)", PlayStyle::loops(2.5, true)},
        {R"("duration": 0.5, "loops": 3)", PlayStyle::duration(60, false)},
        {R"("duration": 30, "loops": 0.5)", PlayStyle::duration(60, false)},
        {R"("duration": -5)", PlayStyle::duration(60, false)},
        {R"("duration": 0, "loops": 0)", PlayStyle::duration(60, false)},
        {R"("loops": -1, "duration": 30)", PlayStyle::duration(60, false)},
        {R"("loops": "3")", PlayStyle::duration(60, false)},
        {R"("duration": "30", "loops": 4)", PlayStyle::loops(4, false)},
        {R"("duration": null, "zoom": true)", PlayStyle::duration(60, true)},
        {R"("duration": 45, "zoom": "yes")", PlayStyle::duration(45, false)},
        {R"("duration": 45, "zoom": 1)", PlayStyle::duration(45, false)},
        {R"("duration": 1, "zoom": true)", PlayStyle::duration(1, true)},
    };
    for (const Case &c : cases) {
        // Every case appends its keys to the same valid prefix, so only the play-style keys vary;
        // the extra text is streamed out to name a failing case.
        const QByteArray text = QByteArray(R"({"contract_address": "a", "token_id": "1", "displayUri": "https://m.example/x", )")
            + c.extra + "}";
        EXPECT_EQ(PlaylistNftViewDataCoding::decode(Platform::Json::parse(text), withPlaylistId()).playStyle, c.expected)
            << c.extra;
    }
}

TEST(ExchangeItemDecoding, LenientAndStrictFields)
{
    // Lenient: wrong types give the defaults.
    const PlaylistNftViewData lenient = decodeItem(
        R"({"contract_address": "a", "token_id": "1", "displayUri": "https://m.example/x", "title": 5,
            "creator": null, "externalUri": null, "force_cache": "true", "live_load": true, "extra": [1]})");
    EXPECT_EQ(lenient.title, "");
    EXPECT_EQ(lenient.creator, "");
    EXPECT_FALSE(lenient.externalUrl.has_value());
    EXPECT_FALSE(lenient.forceCache);
    EXPECT_TRUE(lenient.liveLoad);

    // Strict: each of these fails the whole item with the platform's error.
    struct Case
    {
        const char *text;
        DecodingError::Kind kind;
    };
    // The three required keys are strict: a missing one gives keyNotFound, a wrong type gives
    // typeMismatch and a null gives valueNotFound. An empty or unparsable displayUri gives
    // dataCorrupted. externalUri may be null, as the lenient case shows, but a bad URL or a number
    // there fails the item. A top-level array is a type mismatch.
    const Case cases[] = {
        {R"({"token_id": "1", "displayUri": "https://m.example/x"})", DecodingError::Kind::keyNotFound},
        {R"({"contract_address": 5, "token_id": "1", "displayUri": "https://m.example/x"})", DecodingError::Kind::typeMismatch},
        {R"({"contract_address": "a", "token_id": null, "displayUri": "https://m.example/x"})", DecodingError::Kind::valueNotFound},
        {R"({"contract_address": "a", "token_id": "1"})", DecodingError::Kind::keyNotFound},
        {R"({"contract_address": "a", "token_id": "1", "displayUri": ""})", DecodingError::Kind::dataCorrupted},
        {R"({"contract_address": "a", "token_id": "1", "displayUri": "http://[bad"})", DecodingError::Kind::dataCorrupted},
        {R"({"contract_address": "a", "token_id": "1", "displayUri": "https://m.example/x", "externalUri": "http://[bad"})",
         DecodingError::Kind::dataCorrupted},
        {R"({"contract_address": "a", "token_id": "1", "displayUri": "https://m.example/x", "externalUri": 3})",
         DecodingError::Kind::typeMismatch},
        {R"([1])", DecodingError::Kind::typeMismatch},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodingErrorKind([&] { decodeItem(c.text); }), c.kind) << c.text;
}

TEST(ExchangeItemEncoding, KeysPlayStyleAndForceCache)
{
    // A loops style writes a duration of 0 next to loops, and the decoder reads that 0 as unset.
    const QJsonObject loops = PlaylistNftViewDataCoding::encode(item(PlayStyle::loops(3, true)), {});
    EXPECT_TRUE(loops.value("duration").isDouble());
    // Serialising the value on its own shows it is written as the plain number 0.
    EXPECT_EQ(QJsonDocument(QJsonArray{loops.value("duration")}).toJson(QJsonDocument::Compact), "[0]");
    EXPECT_EQ(loops.value("loops").toDouble(), 3.0);
    EXPECT_EQ(loops.value("zoom"), QJsonValue(true));

    const QJsonObject duration = PlaylistNftViewDataCoding::encode(item(PlayStyle::duration(30, false)), {});
    EXPECT_EQ(duration.value("duration").toDouble(), 30.0);
    EXPECT_EQ(duration.value("zoom"), QJsonValue(false));
    // A duration style leaves "loops" out entirely instead of writing a 0.
    EXPECT_FALSE(duration.contains("loops"));

    // Texts, no playlist id, the external URL, live load; the item's own force-cache flag is
    // not written, only a Boolean entry of the user information is.
    EXPECT_EQ(duration.value("contract_address").toString(), "0xabc");
    EXPECT_EQ(duration.value("token_id").toString(), "7");
    EXPECT_EQ(duration.value("title").toString(), "Dawn");
    EXPECT_EQ(duration.value("creator").toString(), "Ada");
    EXPECT_EQ(duration.value("externalUri").toString(), "https://ext.example/a");
    EXPECT_EQ(duration.value("live_load"), QJsonValue(false));
    EXPECT_FALSE(duration.contains("playlistId"));
    EXPECT_FALSE(duration.contains("force_cache"));
    // force_cache is written only from a Boolean entry in the user information, which here
    // overrides the item's own true flag. The text entry under the same key writes nothing.
    const QJsonObject forced = PlaylistNftViewDataCoding::encode(
        item(), CodingUserInfo{{CodingUserInfoKey::forceCache(), false}});
    EXPECT_EQ(forced.value("force_cache"), QJsonValue(false));
    const QJsonObject textEntry = PlaylistNftViewDataCoding::encode(
        item(), CodingUserInfo{{CodingUserInfoKey::forceCache(), QStringLiteral("true")}});
    EXPECT_FALSE(textEntry.contains("force_cache"));

    // With no external URL the key is still written, holding an explicit null, which the decoder
    // reads back as no URL.
    PlaylistNftViewData withoutExternal = item();
    withoutExternal.externalUrl.reset();
    const QJsonObject nullExternal = PlaylistNftViewDataCoding::encode(withoutExternal, {});
    ASSERT_TRUE(nullExternal.contains("externalUri"));
    EXPECT_TRUE(nullExternal.value("externalUri").isNull());

    // A number without a JSON form is an encoding error, not a silent null.
    EXPECT_THROW(PlaylistNftViewDataCoding::encode(item(PlayStyle::duration(std::numeric_limits<double>::quiet_NaN(), false)), {}),
                 ExchangeEncodingError);
    EXPECT_THROW(PlaylistNftViewDataCoding::encode(item(PlayStyle::loops(std::numeric_limits<double>::infinity(), false)), {}),
                 ExchangeEncodingError);
}

TEST(ExchangeItemEncoding, DisplayUriFollowsTheCataloguePreference)
{
    // The helper gives one catalogue project of each preference together with a token of it. The
    // assertion stops the test if either project is missing, because every case below depends on
    // both.
    const auto [still, stillToken, live, liveToken] = QuillonTest::cataloguePreferenceSamples();
    ASSERT_TRUE(still && live) << "the catalogue holds projects of both preferences";

    struct Case
    {
        QString contract;
        QString token;
        bool hasImage;
        const char *expected;
    };
    // displayUri is the image URL only when the catalogue's project for the contract prefers a
    // still image and the item has an image. The asset URL is written for a live-preferring
    // project, a still project with no image, and a contract missing from the catalogue. The
    // prefixed contract text still finds the still project.
    const Case cases[] = {
        {still->contractAddress(), stillToken, true, "https://m.example/a.png"},
        {QStringLiteral("eip155_1_erc721_") + still->contractAddress(), stillToken, true, "https://m.example/a.png"},
        {still->contractAddress(), stillToken, false, "https://m.example/a.html"},
        {live->contractAddress(), liveToken, true, "https://m.example/a.html"},
        {QStringLiteral("0xnotincatalogue"), QStringLiteral("1"), true, "https://m.example/a.html"},
    };
    for (const Case &c : cases) {
        PlaylistNftViewData subject = item();
        subject.contractAddress = c.contract;
        subject.tokenId = c.token;
        if (!c.hasImage)
            subject.imageUrl.reset();
        EXPECT_EQ(PlaylistNftViewDataCoding::encode(subject, {}).value("displayUri").toString(), c.expected)
            << c.contract.toStdString() << " image " << c.hasImage;
    }
}

TEST(ExchangeItemCoding, RoundTrips)
{
    struct Case
    {
        PlayStyle written;
        PlayStyle read;
    };
    // Values of at least one second or one loop survive unchanged, fractions such as 1.5 loops
    // included. A value below one reads back as 60 seconds, but the zoom flag is kept: duration
    // 0.5 with zoom gives 60 seconds with zoom.
    const Case cases[] = {
        {PlayStyle::duration(30, false), PlayStyle::duration(30, false)},
        {PlayStyle::duration(1, true), PlayStyle::duration(1, true)},
        {PlayStyle::loops(3, true), PlayStyle::loops(3, true)},
        {PlayStyle::loops(1.5, false), PlayStyle::loops(1.5, false)},
        // Below one second or one loop the reader falls back to 60 seconds.
        {PlayStyle::duration(0.5, true), PlayStyle::duration(60, true)},
        {PlayStyle::loops(0.5, false), PlayStyle::duration(60, false)},
    };
    for (const Case &c : cases) {
        PlaylistNftViewData original = item(c.written);
        // Live load is set to true so the test can see it survive the round trip, since the
        // reference item has it false.
        original.liveLoad = true;
        const QByteArray bytes = QJsonDocument(PlaylistNftViewDataCoding::encode(original, {})).toJson();
        // A different playlist id is passed here to show that the decoded id comes from the user
        // information, not from anything written.
        const PlaylistNftViewData back = PlaylistNftViewDataCoding::decode(Platform::Json::parse(bytes),
                                                                           withPlaylistId(QStringLiteral("OTHER")));
        EXPECT_EQ(back.playStyle, c.read);
        // The decoder's own playlist id; "displayUri" becomes both URLs; the item's own
        // force-cache flag was not written.
        EXPECT_EQ(back.playlistId, "OTHER");
        EXPECT_EQ(back.assetUrl, original.assetUrl);
        EXPECT_EQ(back.imageUrl, original.assetUrl);
        EXPECT_EQ(back.externalUrl, original.externalUrl);
        EXPECT_EQ(back.title, original.title);
        EXPECT_EQ(back.creator, original.creator);
        EXPECT_FALSE(back.forceCache);
        EXPECT_TRUE(back.liveLoad);
    }
}

TEST(ExchangeItemCoding, KeyEnumerationsReadTheirTextsOnly)
{
    // Key lookups accept only the JSON spellings, such as "force_cache" and "_id". The field names
    // "forceCache", "assetUrl" and "id" do not map back. The ingress playlist uses the camel-case
    // "forceCache" as its key text.
    EXPECT_EQ(PlaylistNftViewDataCoding::keyText(PlaylistNftViewDataCoding::CodingKey::assetUrl), "displayUri");
    EXPECT_EQ(PlaylistNftViewDataCoding::codingKey("force_cache"), PlaylistNftViewDataCoding::CodingKey::forceCache);
    EXPECT_FALSE(PlaylistNftViewDataCoding::codingKey("forceCache").has_value());
    EXPECT_FALSE(PlaylistNftViewDataCoding::codingKey("assetUrl").has_value());
    EXPECT_EQ(PlaylistViewData::codingKey("_id"), PlaylistViewData::EncodingKeys::id);
    EXPECT_FALSE(PlaylistViewData::codingKey("id").has_value());
    EXPECT_EQ(PlaylistNftIngressData::codingKey("externalUri"), PlaylistNftIngressData::CodingKeys::externalUrl);
    EXPECT_EQ(PlaylistIngressData::keyText(PlaylistIngressData::CodingKeys::forceCache), "forceCache");
}

TEST(ViewPlaylist, DecodingKeepsTheItemsThatDecode)
{
    // An empty array decodes: the user information id becomes both the playlist's id and its name,
    // and force-cache is false unless the user information holds true.
    const PlaylistViewData empty = PlaylistViewData::decode(json("[]"), withPlaylistId(QStringLiteral("V")));
    EXPECT_EQ(empty.id, "V");
    EXPECT_EQ(empty.name, "V");
    EXPECT_TRUE(empty.nfts.isEmpty());
    EXPECT_FALSE(empty.forceCache);

    CodingUserInfo forced = withPlaylistId(QStringLiteral("V"));
    forced.insert(CodingUserInfoKey::forceCache(), true);
    EXPECT_TRUE(PlaylistViewData::decode(json("[]"), forced).forceCache);

    // The second element lacks contract_address and the fourth is not an object. Both are dropped
    // without an error, and the two items that do decode keep their order and take the playlist
    // id.
    const PlaylistViewData kept = PlaylistViewData::decode(json(R"([
        {"contract_address": "a", "token_id": "1", "displayUri": "https://m.example/1"},
        {"token_id": "2", "displayUri": "https://m.example/2"},
        {"contract_address": "c", "token_id": "3", "displayUri": "https://m.example/3"},
        "not an item"])"),
                                                           withPlaylistId(QStringLiteral("V")));
    ASSERT_EQ(kept.nfts.size(), 2);
    EXPECT_EQ(kept.nfts.at(0).tokenId, "1");
    EXPECT_EQ(kept.nfts.at(1).tokenId, "3");
    EXPECT_EQ(kept.nfts.at(1).playlistId, "V");

    // A non-array fails with the platform's type error. A missing or non-text id throws the
    // playlist's own error, even with an object that would also fail as non-array, so the id is
    // checked first.
    EXPECT_EQ(decodingErrorKind([&] { PlaylistViewData::decode(json("{}"), withPlaylistId()); }),
              DecodingError::Kind::typeMismatch);
    EXPECT_THROW(PlaylistViewData::decode(json("[]"), CodingUserInfo{}), PlaylistViewData::DecodingError);
    EXPECT_THROW(PlaylistViewData::decode(json("{}"), CodingUserInfo{{CodingUserInfoKey::playlistId(), 1}}),
                 PlaylistViewData::DecodingError);

    // A list decoded strictly fails on the one bad item.
    EXPECT_EQ(decodingErrorKind([&] {
                  // The list decoder itself is strict, unlike the view playlist decode: its second
                  // item lacks contract_address, so the whole call fails.
                  PlaylistNftViewDataCoding::decodeList(json(R"([{"contract_address": "a", "token_id": "1",
                      "displayUri": "https://m.example/1"}, {"token_id": "2"}])"), withPlaylistId());
              }),
              DecodingError::Kind::keyNotFound);
}

TEST(ViewPlaylist, EncodingSchemes)
{
    const PlaylistViewData playlist(QStringLiteral("ID-9"), QStringLiteral("Evening"), {item(), item(PlayStyle::loops(2, false))},
                                    true);
    // Builds user information holding the given scheme and, when passed, a Boolean force-cache
    // entry.
    const auto withScheme = [](QVariant scheme, std::optional<bool> forceCache = std::nullopt) {
        CodingUserInfo userInfo{{CodingUserInfoKey::encodingScheme(), scheme}};
        if (forceCache)
            userInfo.insert(CodingUserInfoKey::forceCache(), *forceCache);
        return userInfo;
    };

    // A missing scheme, a text, an integer and an empty variant are all rejected with the same
    // case, so the scheme must be a variant holding the enumeration itself.
    for (const CodingUserInfo &userInfo :
         {CodingUserInfo{}, withScheme(QStringLiteral("create")), withScheme(0), withScheme(QVariant())}) {
        try {
            playlist.encode(userInfo);
            ADD_FAILURE() << "encoded without a scheme";
        } catch (const PlaylistViewData::EncodingError &error) {
            EXPECT_EQ(error.errorCase(), PlaylistViewData::EncodingError::Case::missingEncodingScheme);
        }
    }

    // Create writes an object with name and items but no "_id".
    const QJsonValue create = playlist.encode(withScheme(QVariant::fromValue(PlaylistViewData::EncodingScheme::create)));
    ASSERT_TRUE(create.isObject());
    EXPECT_FALSE(create.toObject().contains("_id"));
    EXPECT_EQ(create.toObject().value("name").toString(), "Evening");
    EXPECT_EQ(create.toObject().value("nfts").toArray().size(), 2);
    EXPECT_FALSE(create.toObject().contains("force_cache")); // the record's own flag is never written

    // Edit adds "_id". The force-cache entry in the user information is written both on the
    // playlist and on each item.
    const QJsonValue edit = playlist.encode(withScheme(QVariant::fromValue(PlaylistViewData::EncodingScheme::edit), false));
    ASSERT_TRUE(edit.isObject());
    EXPECT_EQ(edit.toObject().value("_id").toString(), "ID-9");
    EXPECT_EQ(edit.toObject().value("force_cache"), QJsonValue(false));
    // The items see the same user information.
    EXPECT_EQ(edit.toObject().value("nfts").toArray().at(0).toObject().value("force_cache"), QJsonValue(false));

    // Post writes only the bare array of encoded items, with no name and no id.
    const QJsonValue post = playlist.encode(withScheme(QVariant::fromValue(PlaylistViewData::EncodingScheme::post), true));
    ASSERT_TRUE(post.isArray());
    ASSERT_EQ(post.toArray().size(), 2);
    EXPECT_EQ(post.toArray().at(1).toObject().value("loops").toDouble(), 2.0);
    EXPECT_EQ(post.toArray().at(1).toObject().value("force_cache"), QJsonValue(true));

    // What "post" writes reads back as a view playlist.
    const PlaylistViewData back = PlaylistViewData::decode(post, withPlaylistId(QStringLiteral("ID-9")));
    ASSERT_EQ(back.nfts.size(), 2);
    EXPECT_EQ(back.nfts.at(1).playStyle, PlayStyle::loops(2, false));
    EXPECT_TRUE(back.nfts.at(1).forceCache);
}

TEST(IngressRecords, StrictItemsOptionalForceCacheAndOneWayEncoding)
{
    // The ingress form carries its own "_id" and "name". Items need both title and creator, and a
    // null externalUri is accepted.
    const char *playlistText = R"({"_id": "X1", "name": "Morning", "nfts": [
        {"contract_address": "a", "token_id": "1", "creator": "Ada", "title": "Dawn",
         "displayUri": "https://m.example/1", "externalUri": null, "loops": 2, "zoom": true}]})";
    const PlaylistIngressData playlist = PlaylistIngressData::decode(json(playlistText));
    EXPECT_EQ(playlist.id(), "X1");
    EXPECT_EQ(playlist.name, "Morning");
    // Force-cache is optional here: it stays empty when the key is absent, unlike the view
    // playlist's plain false.
    EXPECT_FALSE(playlist.forceCache.has_value());
    ASSERT_EQ(playlist.nfts.size(), 1);
    EXPECT_EQ(playlist.nfts.at(0).playStyle, PlayStyle::loops(2, true));
    EXPECT_EQ(playlist.nfts.at(0).assetUrl.text(), "https://m.example/1");
    EXPECT_FALSE(playlist.nfts.at(0).externalUrl.has_value());

    // Encoding leaves out an unset force-cache. Encoded items carry neither displayUri nor
    // externalUri, so an encoded item cannot be decoded back, as the keyNotFound below shows.
    const QJsonObject written = playlist.encode();
    EXPECT_FALSE(written.contains("forceCache"));
    EXPECT_EQ(written.value("_id").toString(), "X1");
    const QJsonObject writtenItem = written.value("nfts").toArray().at(0).toObject();
    EXPECT_FALSE(writtenItem.contains("displayUri"));
    EXPECT_FALSE(writtenItem.contains("externalUri"));
    EXPECT_EQ(decodingErrorKind([&] { PlaylistNftIngressData::decode(writtenItem); }), DecodingError::Kind::keyNotFound);

    PlaylistIngressData withFlag = playlist;
    withFlag.forceCache = false;
    EXPECT_EQ(withFlag.encode().value("forceCache"), QJsonValue(false));
    // The force-cache flag takes part in equality and, for this pair, in the hash as well.
    EXPECT_NE(withFlag, playlist);
    EXPECT_NE(qHash(withFlag, 0), qHash(playlist, 0));
    EXPECT_EQ(PlaylistIngressData::decode(json(R"({"_id": "X1", "name": "Morning", "nfts": [], "forceCache": false})"))
                  .forceCache,
              std::optional<bool>(false));

    struct Case
    {
        const char *text;
        DecodingError::Kind kind;
    };
    // A text force-cache, a missing name and an object in place of the item list each fail the
    // playlist decode.
    const Case cases[] = {
        // Unlike the view item, a missing title or creator fails an ingress item, and the
        // playlist with it.
        {R"({"_id": "X", "name": "N", "nfts": [{"contract_address": "a", "token_id": "1", "creator": "C",
             "displayUri": "https://m.example/1"}]})", DecodingError::Kind::keyNotFound},
        {R"({"_id": "X", "name": "N", "nfts": [{"contract_address": "a", "token_id": "1", "title": "T",
             "displayUri": "https://m.example/1"}]})", DecodingError::Kind::keyNotFound},
        {R"({"_id": "X", "name": "N", "nfts": [], "forceCache": "yes"})", DecodingError::Kind::typeMismatch},
        {R"({"_id": "X", "nfts": []})", DecodingError::Kind::keyNotFound},
        {R"({"_id": "X", "name": "N", "nfts": {}})", DecodingError::Kind::typeMismatch},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decodingErrorKind([&] { PlaylistIngressData::decode(json(c.text)); }), c.kind) << c.text;
    // A null force-cache reads as unset rather than as a type error.
    EXPECT_FALSE(PlaylistIngressData::decode(json(R"({"_id": "X", "name": "N", "nfts": [], "forceCache": null})"))
                     .forceCache.has_value());
}

TEST(LiveRecordExchange, ActionObjects)
{
    struct Case
    {
        const char *text;
        std::optional<OrvanePlaylistStatus::Action> action;
        bool countError;
    };
    // Exactly one known key must be present. Unknown keys are ignored, which is why "other" alone
    // counts as zero keys, and the contents of the inner object are not read. Zero or two known
    // keys give the count error; a non-object value or a top-level array gives a type mismatch
    // without that message.
    const Case cases[] = {
        {R"({"paused": {}})", OrvanePlaylistStatus::Action::paused, false},
        {R"({"played": {"ignored": 1}})", OrvanePlaylistStatus::Action::played, false},
        {R"({"played": {}, "other": 1})", OrvanePlaylistStatus::Action::played, false},
        {R"({})", std::nullopt, true},
        {R"({"other": {}})", std::nullopt, true},
        {R"({"played": {}, "paused": {}})", std::nullopt, true},
        {R"({"played": true})", std::nullopt, false},
        {R"(["played"])", std::nullopt, false},
    };
    for (const Case &c : cases) {
        try {
            // The second argument is the coding path that a count error reports, as checked below.
            const OrvanePlaylistStatus::Action action = OrvanePlaylistCoding::decodeAction(json(c.text), {QStringLiteral("action")});
            EXPECT_EQ(std::optional(action), c.action) << c.text;
        } catch (const DecodingError &error) {
            EXPECT_FALSE(c.action.has_value()) << c.text;
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << c.text;
            EXPECT_EQ(error.debugDescription() == "Invalid number of keys found, expected one.", c.countError) << c.text;
            if (c.countError) {
                EXPECT_EQ(error.codingPath(), QStringList{QStringLiteral("action")});
            }
        }
    }
    // An action is written as one key holding an empty object, the same form the decoder accepts.
    EXPECT_EQ(OrvanePlaylistCoding::encodeAction(OrvanePlaylistStatus::Action::paused),
              QJsonObject({{"paused", QJsonObject()}}));
}

TEST(LiveRecordExchange, RoundTripAndRequiredKeys)
{
    OrvanePlaylist playlist;
    playlist.status.itemIndex = 4;
    playlist.status.timestamp = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    playlist.status.action = OrvanePlaylistStatus::Action::paused;
    playlist.display = OrvanePlaylistDisplay{30, true, QStringLiteral("#112233"), true};
    PlaylistNftViewData one = item();
    // The forced flag is set to false because encoding with no user information writes no
    // force_cache, which reads back as false. With both this and the image URL set, the round-trip
    // equality can hold.
    one.imageUrl = one.assetUrl; // what the reader gives back
    one.forceCache = false;
    playlist.nfts = {one};

    const QJsonObject written = OrvanePlaylistCoding::encode(playlist, {});
    // Seconds from 1 January 2001 00:00:00 UTC.
    EXPECT_DOUBLE_EQ(written.value("status").toObject().value("timestamp").toDouble(), 1'700'000'000.25 - 978'307'200.0);
    const QByteArray bytes = QJsonDocument(written).toJson();
    const OrvanePlaylist back = OrvanePlaylistCoding::decode(Platform::Json::parse(bytes), withPlaylistId());
    EXPECT_EQ(back, playlist);

    // The items need a playlist id; an empty list does not.
    EXPECT_THROW(OrvanePlaylistCoding::decode(written, {}), PlaylistNftViewDataCoding::DecodingError);
    QJsonObject noItems = written;
    noItems.insert("nfts", QJsonArray());
    EXPECT_TRUE(OrvanePlaylistCoding::decode(noItems, {}).nfts.isEmpty());

    struct Case
    {
        const char *section;
        const char *key;
        QJsonValue value; // Undefined: remove the key
        DecodingError::Kind kind;
    };
    // A fractional itemDuration fails as dataCorrupted, not as a type error. A text index is a
    // type mismatch and a null timestamp is valueNotFound. An empty action object fails through
    // the action key-count check, and a missing "status" section fails the whole record.
    const Case cases[] = {
        {"display", "showBorder", QJsonValue(QJsonValue::Undefined), DecodingError::Kind::keyNotFound},
        {"display", "backgroundColor", QJsonValue(7), DecodingError::Kind::typeMismatch},
        {"display", "itemDuration", QJsonValue(2.5), DecodingError::Kind::dataCorrupted},
        {"status", "itemIndex", QJsonValue("3"), DecodingError::Kind::typeMismatch},
        {"status", "timestamp", QJsonValue(QJsonValue::Null), DecodingError::Kind::valueNotFound},
        {"status", "action", QJsonValue(QJsonObject()), DecodingError::Kind::typeMismatch},
        {"", "status", QJsonValue(QJsonValue::Undefined), DecodingError::Kind::keyNotFound},
    };
    for (const Case &c : cases) {
        QJsonObject broken = written;
        // An empty section names a key at the top level. Otherwise the nested object is a copy, so
        // it is edited and then inserted back under its section name.
        if (QByteArray(c.section).isEmpty()) {
            broken.remove(c.key);
        } else {
            QJsonObject section = broken.value(c.section).toObject();
            if (c.value.isUndefined())
                section.remove(c.key);
            else
                section.insert(c.key, c.value);
            broken.insert(c.section, section);
        }
        EXPECT_EQ(decodingErrorKind([&] { OrvanePlaylistCoding::decode(broken, withPlaylistId()); }), c.kind)
            << c.section << "." << c.key;
    }
}

TEST(SocketPayload, NineEntriesWithOneNumberKey)
{
    // Unlike the exchange encoding, the payload carries the item's own force-cache flag (true in
    // the reference item) and the asset URL under "asset_url". Of the two play-style numbers only
    // the one in use is written, and the external URL and playlist id are left out.
    PlaylistNftViewData subject = item(PlayStyle::loops(3, true));
    subject.liveLoad = true;
    const QJsonObject loops = socketPayload(subject);
    EXPECT_EQ(loops.size(), 9);
    EXPECT_EQ(loops.value("loops").toDouble(), 3.0);
    EXPECT_FALSE(loops.contains("duration"));
    EXPECT_EQ(loops.value("zoom"), QJsonValue(true));
    EXPECT_EQ(loops.value("asset_url").toString(), "https://m.example/a.html");
    EXPECT_EQ(loops.value("force_cache"), QJsonValue(true));
    EXPECT_EQ(loops.value("live_load"), QJsonValue(true));
    EXPECT_FALSE(loops.contains("externalUri"));
    EXPECT_FALSE(loops.contains("playlistId"));

    // A duration style also gives nine entries, with "duration" in place of "loops".
    const QJsonObject duration = socketPayload(item(PlayStyle::duration(45, false)));
    EXPECT_EQ(duration.size(), 9);
    EXPECT_EQ(duration.value("duration").toDouble(), 45.0);
    EXPECT_FALSE(duration.contains("loops"));
}
