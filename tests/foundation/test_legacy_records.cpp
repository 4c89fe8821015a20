// The older module's media records: JSON forms, the one-key kind object, equality and
// hashing, lenient arrays, and the text form of collections.
#include "foundation/legacy/Asset.h"
#include "foundation/legacy/CollectionCoding.h"

#include <QJsonDocument>
#include <gtest/gtest.h>
#include <cmath>

using namespace Core;

namespace {

// QJsonDocument only holds an object or an array, so the text is wrapped in brackets and element 0
// is returned; this lets a bare string such as "image" be parsed too. On a parse error the failure
// is reported with the text, and the empty array yields an undefined value.
QJsonValue json(const char *text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

// Shared file type for the asset helpers below: extension "mp4" with the video kind.
FileType mp4() { return FileType(QStringLiteral("mp4"), FileType::Identifier::video); }

// Builds an Asset_New from two Latin-1 texts, used as the remote address and the local address in
// that order.
Asset_New asset(const char *remote, const char *local)
{
    return Asset_New(mp4(), Platform::UrlText(QString::fromLatin1(remote)), Platform::UrlText(QString::fromLatin1(local)));
}

} // namespace

// The cases show that only keys naming a kind are counted, and case matters. An extra key such as
// "note" is ignored, and so is anything inside the kind's object. No kind keys (including "Image")
// or two kind keys give the one-key message. A kind whose value is not an object, or a value that
// is not an object at all, fails with a different error from the coder.
TEST(LegacyRecords, IdentifierObjectsDecodeOnlyWithExactlyOneKind)
{
    // kind set means the text must decode to it. Without a kind the text must throw; message then
    // says whether the one-key check or the coder produced the error.
    struct Case { const char *json; std::optional<FileType::Identifier> kind; const char *message; };
    const Case cases[] = {
        {R"({"threeDContent":{}})", FileType::Identifier::threeDContent, nullptr},
        {R"({"html":{}})", FileType::Identifier::html, nullptr},
        {R"({"image":{},"note":1})", FileType::Identifier::image, nullptr},
        {R"({"image":{"ignored":true}})", FileType::Identifier::image, nullptr},
        {R"({})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"image":{},"video":{}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"Image":{}})", std::nullopt, "Invalid number of keys found, expected one."},
        {R"({"image":1})", std::nullopt, nullptr},
        {R"({"image":null})", std::nullopt, nullptr},
        {R"("image")", std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        if (c.kind) {
            EXPECT_EQ(FileType::identifierFromJson(json(c.json)), *c.kind);
            continue;
        }
        try {
            // The coding path is passed in so the test can check that the thrown error carries it
            // unchanged.
            FileType::identifierFromJson(json(c.json), {QStringLiteral("fileType"), QStringLiteral("identifier")});
            // Reached only if decoding did not throw for a case that must fail.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError &error) {
            if (c.message) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
                EXPECT_EQ(error.debugDescription(), QString::fromLatin1(c.message));
                EXPECT_EQ(error.codingPath(), QStringList({QStringLiteral("fileType"), QStringLiteral("identifier")}));
            } else {
                // The coder's own error for a value that is not an object, not the one-key message.
                EXPECT_NE(error.debugDescription(), QStringLiteral("Invalid number of keys found, expected one."));
            }
        }
    }
}

// Each of the five listed kinds, unknown included, encodes as an object with one key, its name,
// holding an empty object, and decodes back to itself.
TEST(LegacyRecords, EveryKindEncodesAsItsOneKeyObjectAndBack)
{
    using I = FileType::Identifier;
    for (const I kind : {I::html, I::image, I::threeDContent, I::video, I::unknown}) {
        const QJsonValue encoded = FileType::identifierToJson(kind);
        ASSERT_EQ(encoded.toObject().size(), 1);
        EXPECT_EQ(encoded.toObject().value(FileType::identifierName(kind)), QJsonValue(QJsonObject()));
        EXPECT_EQ(FileType::identifierFromJson(encoded), kind);
    }
    // Pins the exact compact text, so the key spelling and the empty-object value are part of the
    // wire format.
    EXPECT_EQ(QJsonDocument(FileType::identifierToJson(I::threeDContent).toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"threeDContent":{}})"));
}

// Asset round trip: extra keys are ignored, each of the three keys is required, and a remote
// address that is empty or not a string is rejected.
TEST(LegacyRecords, AssetsRoundTripAndNeedEveryKey)
{
    const Asset original(mp4(), Platform::UrlText(QStringLiteral("https://media.example/a%20b.mp4")),
                         Platform::UrlText(QStringLiteral("0xab12_42.mp4")));
    const QJsonValue encoded = original.toJson();
    // The local address is written as the text it was given, not turned into a full URL.
    EXPECT_EQ(encoded.toObject().value(QStringLiteral("localUrl")).toString(), QStringLiteral("0xab12_42.mp4"));
    EXPECT_EQ(Asset::fromJson(encoded), original);

    QJsonObject extra = encoded.toObject();
    extra.insert(QStringLiteral("comment"), QStringLiteral("ignored"));
    EXPECT_EQ(Asset::fromJson(extra), original);

    // Removing any one key must fail with keyNotFound, not some other decoding error.
    for (const char *key : {"fileType", "remoteUrl", "localUrl"}) {
        QJsonObject missing = encoded.toObject();
        missing.remove(QString::fromLatin1(key));
        try {
            Asset::fromJson(missing);
            ADD_FAILURE() << key;
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound) << key;
        }
    }
    QJsonObject badUrl = encoded.toObject();
    badUrl.insert(QStringLiteral("remoteUrl"), QStringLiteral(""));
    EXPECT_THROW(Asset::fromJson(badUrl), DecodingError);
    // The same object now gets a number instead of a string; decoding must still refuse it.
    badUrl.insert(QStringLiteral("remoteUrl"), 7);
    EXPECT_THROW(Asset::fromJson(badUrl), DecodingError);
}

TEST(LegacyRecords, EqualityAndHashing)
{
    // Asset_New hashes by its local address alone.
    const Asset_New a = asset("https://a.example/1.mp4", "x_1.mp4");
    const Asset_New b = asset("https://b.example/1.mp4", "x_1.mp4");
    // The remote addresses differ, so the assets are unequal. Their hashes still match because
    // only the local address is hashed. That is allowed, since equal values still hash alike.
    EXPECT_NE(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a, asset("https://a.example/1.mp4", "x_1.mp4"));

    const FileType png(QStringLiteral("png"), FileType::Identifier::image);
    const Platform::UrlText remote(QStringLiteral("https://a.example/1.png"));
    // AssetData equality covers the bytes, the file type and the remote address; the next lines
    // change each one in turn.
    const AssetData data(QByteArray("\x01\x02\x03", 3), png, remote);
    EXPECT_EQ(data, AssetData(QByteArray("\x01\x02\x03", 3), png, remote));
    EXPECT_NE(data, AssetData(QByteArray("\x01\x02\x03", 3), png, Platform::UrlText(QStringLiteral("https://b.example/1.png"))));
    // The extra trailing zero byte makes the data differ, because the length is compared, not just
    // a C-string prefix.
    EXPECT_NE(data, AssetData(QByteArray("\x01\x02\x03\x00", 4), png, remote));
    // The extension comparison is case-sensitive: "png" and "PNG" are different file types.
    EXPECT_NE(png, FileType(QStringLiteral("PNG"), FileType::Identifier::image));
}

TEST(LegacyRecords, AssetDataKeepsItsBytesAsBase64)
{
    const AssetData original(QByteArray("\x00\xff media", 8), FileType(QStringLiteral("glb"), FileType::Identifier::threeDContent),
                             Platform::UrlText(QStringLiteral("https://a.example/model.glb")));
    const QJsonObject encoded = original.toJson().toObject();
    // The "data" key holds the bytes in standard base64. The bytes include 0x00 and 0xff, so they
    // must survive as raw binary.
    EXPECT_EQ(encoded.value(QStringLiteral("data")).toString(), QString::fromLatin1(original.data().toBase64()));
    EXPECT_EQ(AssetData::fromJson(encoded), original);

    QJsonObject broken = encoded;
    // Text that is not valid base64 must make decoding throw, not yield partial or empty bytes.
    broken.insert(QStringLiteral("data"), QStringLiteral("not base64!"));
    EXPECT_THROW(AssetData::fromJson(broken), DecodingError);
}

// decodeThrowableArray decodes each element on its own. A failure is kept as an exception pointer
// in its slot, so one bad element neither stops the rest nor changes their positions.
TEST(LegacyRecords, ArraysOfThrowableKeepGoingPastBadElements)
{
    const QJsonObject good = asset("https://a.example/1.mp4", "x_1.mp4").toJson().toObject();
    QJsonObject bad = good;
    bad.remove(QStringLiteral("fileType"));
    // The middle element lacks "fileType"; the good elements sit on both sides to show decoding
    // continues after it.
    const QJsonArray array{good, bad, good};

    const QList<Throwable<Asset>> wrappers = decodeThrowableArray<Asset>(array);
    ASSERT_EQ(wrappers.size(), 3);
    EXPECT_TRUE(wrappers.at(0).hasValue());
    EXPECT_FALSE(wrappers.at(1).hasValue());
    EXPECT_TRUE(wrappers.at(2).hasValue());
    EXPECT_EQ(wrappers.at(0).value(), Asset::fromJson(good));
    try {
        // The stored exception is rethrown to check its kind and that its path names the element's
        // position.
        std::rethrow_exception(wrappers.at(1).error());
    } catch (const DecodingError &error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.codingPath(), QStringList({QStringLiteral("Index 1")}));
    }
    // Only a value that is no array at all fails.
    EXPECT_THROW(decodeThrowableArray<Asset>(QJsonValue(good)), DecodingError);
}

// The text form is a JSON array; malformed text decodes to nullopt instead of throwing.
TEST(LegacyRecords, CollectionsInTheirTextForm)
{
    EXPECT_EQ(rawValue(QList<QString>()), QStringLiteral("[]"));
    EXPECT_EQ(listFromRawValue<QString>(QStringLiteral("[]")), QList<QString>());

    const QList<QString> texts{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(listFromRawValue<QString>(rawValue(texts)), texts);

    // Sets round-trip whatever their iteration order, and duplicate values in the text collapse
    // into one member.
    const QSet<qint64> numbers{3, 1, 2};
    EXPECT_EQ(setFromRawValue<qint64>(rawValue(numbers)), numbers);
    EXPECT_EQ(setFromRawValue<qint64>(QStringLiteral("[1,1,2]")), QSet<qint64>({1, 2}));

    const QList<Asset_New> assets{asset("https://a.example/1.mp4", "x_1.mp4")};
    EXPECT_EQ(listFromRawValue<Asset_New>(rawValue(assets)), assets);

    // Each of these gives nullopt for a qint64 list: empty text, non-JSON text, an object, null,
    // mixed element types, and a non-integral number.
    for (const char *text : {"", "not json", "{\"a\":1}", "null", "[1,\"two\"]", "[1.5]"})
        EXPECT_EQ(listFromRawValue<qint64>(QString::fromLatin1(text)), std::nullopt) << text;

    // A value JSON cannot hold makes the whole collection store as "[]".
    EXPECT_EQ(rawValue(QList<double>({1.0, std::nan("")})), QStringLiteral("[]"));
}
