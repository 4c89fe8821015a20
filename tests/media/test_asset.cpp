/*
 * Tests the media asset model. FileType takes its extension and kind from file names and URLs, and
 * has its own errors and a JSON form for the kind. Asset round-trips through compact JSON, rejects
 * malformed records with specific DecodingError kinds, compares on all fields and hashes on one.
 * The PrintTo overloads let gtest show kinds and types by name when an expectation fails.
 */
#include "media/Asset.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>
#include <ostream>

using CoreAsset::Asset;
using CoreAsset::DecodingError;
using CoreAsset::FileType;
using Identifier = CoreAsset::FileType::Identifier;
using Platform::UrlText;

namespace CoreAsset {

// Kinds and types by name in the failures' messages.
void PrintTo(FileType::Identifier identifier, std::ostream *out)
{
    *out << FileType::identifierName(identifier).toStdString();
}

// Prints the quoted extension, then the kind's name, so a failure reads like "mp4" video.
void PrintTo(const FileType &type, std::ostream *out)
{
    *out << '"' << type.pathExtension().toStdString() << "\" ";
    PrintTo(type.identifier(), out);
}

} // namespace CoreAsset

namespace {

// Returns the top-level object; text that is not valid JSON, or not an object, gives an empty
// object.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// The extension keeps its original case (PNG, MP4). Query and fragment are cut off, and only the
// last dot counts, so archive.tar.gz gives gz. A name that is only a leading dot, or ends in a
// dot, has no extension.
TEST(FileType, KindAndExtensionFromFileNames)
{
    const struct
    {
        QString name;
        QString extension;
        Identifier identifier;
    } cases[] = {
        {"page.html", "html", Identifier::html},
        {"index.htm", "htm", Identifier::html},
        {"anim.gif", "gif", Identifier::image},
        {"drawing.svg", "svg", Identifier::image},
        {"photo.PNG", "PNG", Identifier::image},
        {"my art.jpg", "jpg", Identifier::image},
        {"https://x.example/a/b.webp?size=2", "webp", Identifier::image},
        {"track.mp3", "mp3", Identifier::video},
        {"clip.mov", "mov", Identifier::video},
        {"loop.webm", "webm", Identifier::video},
        {"CLIP.MP4", "MP4", Identifier::video},
        {"clip.mp4?x=1", "mp4", Identifier::video},
        {"clip.mp4#t=2", "mp4", Identifier::video},
        {"index", "", Identifier::unknown},
        {".hidden", "", Identifier::unknown},
        {"trailing.", "", Identifier::unknown},
        {"notes.txt", "txt", Identifier::unknown},
        {"data.json", "json", Identifier::unknown},
        {"archive.tar.gz", "gz", Identifier::unknown},
        {"file.nosuchextension", "nosuchextension", Identifier::unknown},
    };
    for (const auto &c : cases) {
        const FileType type = FileType::fromFilename(c.name);
        EXPECT_EQ(type.pathExtension(), c.extension) << c.name.toStdString();
        EXPECT_EQ(type.identifier(), c.identifier) << c.name.toStdString();
    }
    EXPECT_EQ(FileType::fromURL(QUrl("https://x.example/v/clip.mp4?x=1")), FileType("mp4", Identifier::video));
}

// Identification ignores case, since TS gives the same kind as ts.
TEST(FileType, AnExtensionSharedWithOtherTypesIsMediaWhenAnyOfThemIs)
{
    // Many extensions name more than one registered type: ts is also a translation source,
    // mpl a subtitle text, m3u8 a playlist of two registrations, json a JSON schema.
    const struct
    {
        const char *extension;
        Identifier identifier;
    } cases[] = {
        {"ts", Identifier::video},
        {"TS", Identifier::video},
        {"m2ts", Identifier::video},
        {"mts", Identifier::video},
        {"asf", Identifier::video},
        {"ASF", Identifier::video},
        {"wmv", Identifier::video},
        {"wma", Identifier::video},
        {"mp4", Identifier::video},
        {"mkv", Identifier::video},
        {"webm", Identifier::video},
        {"mp3", Identifier::video},
        {"ogg", Identifier::video},
        {"gif", Identifier::image},
        {"svg", Identifier::image},
        {"html", Identifier::html},
        {"htm", Identifier::html},
        // Only texts and other types: nothing to show.
        {"txt", Identifier::unknown},
        {"json", Identifier::unknown},
        {"sdp", Identifier::unknown},
        {"xml", Identifier::unknown},
        {"qm", Identifier::unknown},
        // Playlists are lists of addresses, although registered as audio or video types.
        {"m3u8", Identifier::unknown},
        {"m3u", Identifier::unknown},
        {"pls", Identifier::unknown},
        {"asx", Identifier::unknown},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FileType::identifierFromPathExtension(c.extension), c.identifier) << c.extension;
        // Builds a file name around each extension so that fromFilename agrees with
        // identifierFromPathExtension.
        const QString name = QStringLiteral("0xab12_42.") + QLatin1String(c.extension);
        EXPECT_EQ(FileType::fromFilename(name), FileType(c.extension, c.identifier)) << c.extension;
    }
}

// A missing name, an empty name and a URL that cannot be parsed each throw FileTypeError. The
// message equals the kind's raw value, and fromRawValue maps a raw value back to its kind but
// returns nothing for any other text.
TEST(FileType, MissingOrUnreadableNamesThrowTheirErrors)
{
    using Kind = FileType::FileTypeError::Kind;
    const struct
    {
        std::optional<QString> name;
        Kind kind;
    } cases[] = {
        {std::nullopt, Kind::missingFilename},
        {QString(), Kind::invalidFilename},
        {"http://[::1/clip.mp4", Kind::invalidFilename},
    };
    for (const auto &c : cases) {
        try {
            FileType::fromFilename(c.name);
            // Reached only if no error was thrown. An exception of another type escapes the loop
            // and fails the test.
            ADD_FAILURE() << "no error for " << c.name.value_or("<none>").toStdString();
        } catch (const FileType::FileTypeError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.message(), FileType::FileTypeError::rawValue(c.kind));
        }
    }
    EXPECT_EQ(FileType::FileTypeError::rawValue(Kind::missingFilename),
              QStringLiteral("Unable to construct FileType. Missing filename."));
    EXPECT_EQ(FileType::FileTypeError::fromRawValue("Unable to construct FileType. Invalid filename."),
              Kind::invalidFilename);
    EXPECT_EQ(FileType::FileTypeError::fromRawValue("Unable to construct FileType."), std::nullopt);
}

// Each kind encodes as an object with its name as the only key and an empty object as the value.
// Decoding ignores unknown keys and the content of the value object, but needs exactly one known
// key, with matching case.
TEST(FileType, IdentifierJsonNeedsExactlyOneKnownKey)
{
    for (Identifier identifier : {Identifier::html, Identifier::image, Identifier::video, Identifier::unknown}) {
        const QJsonValue json = FileType::identifierToJson(identifier);
        EXPECT_EQ(json.toObject().keys(), QStringList{FileType::identifierName(identifier)});
        EXPECT_EQ(json.toObject().value(FileType::identifierName(identifier)), QJsonValue(QJsonObject()));
        EXPECT_EQ(FileType::identifierFromJson(json), identifier);
    }
    EXPECT_EQ(FileType::identifierFromJson(parse(R"({"image":{}})")), Identifier::image);
    EXPECT_EQ(FileType::identifierFromJson(parse(R"({"image":{},"note":1})")), Identifier::image);
    EXPECT_EQ(FileType::identifierFromJson(parse(R"({"video":{"ignored":true}})")), Identifier::video);

    const struct
    {
        QJsonValue json;
        bool keyCountMessage;
    } failures[] = {
        {parse("{}"), true},
        {parse(R"({"image":{},"video":{}})"), true},
        {parse(R"({"Image":{}})"), true},
        {parse(R"({"image":1})"), false},
        {QJsonValue(QStringLiteral("image")), false},
    };
    // Every failure is typeMismatch. Only the zero-key and two-key cases give the key-count
    // message along with the coding path passed in; a non-object value gives another message.
    for (const auto &f : failures) {
        try {
            FileType::identifierFromJson(f.json, {"fileType", "identifier"});
            ADD_FAILURE() << "decoded " << QJsonDocument(f.json.toObject()).toJson().toStdString();
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.debugDescription() == "Invalid number of keys found, expected one.", f.keyCountMessage)
                << error.debugDescription().toStdString();
            if (f.keyCountMessage) {
                EXPECT_EQ(error.codingPath(), QStringList({"fileType", "identifier"}));
            }
        }
    }
}

// The JSON bytes are compact, with no newline, and keep the remote URL's percent escapes as
// written. Extra members are ignored at both levels.
TEST(Asset, JsonFormRoundTripsAndBadRecordsFail)
{
    const Asset asset(FileType("mp4", Identifier::video), UrlText("https://media.example/v/clip.mp4?x=a%20b"),
                      UrlText("0xab12_42.mp4"));
    const QByteArray bytes = asset.toJsonBytes();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object(), parse(R"({
        "fileType": {"pathExtension": "mp4", "identifier": {"video": {}}},
        "remoteUrl": "https://media.example/v/clip.mp4?x=a%20b",
        "localUrl": "0xab12_42.mp4"})").toObject());
    EXPECT_EQ(Asset::fromJsonBytes(bytes), asset);

    const Asset svg(FileType("svg", Identifier::image), UrlText("data:image/svg+xml;utf8,<svg viewBox='0 0 1 1'/>"),
                    UrlText("KT1abc_7.svg"));
    EXPECT_EQ(Asset::fromJsonBytes(svg.toJsonBytes()), svg);
    // Extra members are ignored.
    EXPECT_EQ(Asset::fromJsonBytes(R"({"fileType":{"pathExtension":"mp4","identifier":{"video":{}},"x":1},)"
                                   R"("remoteUrl":"https://media.example/v/clip.mp4?x=a%20b","localUrl":"0xab12_42.mp4","y":2})"),
              asset);

    // Invalid JSON and an empty or unparsable URL are dataCorrupted. A missing member is
    // keyNotFound, null is valueNotFound, and a wrong JSON type or an empty identifier object is
    // typeMismatch.
    const struct
    {
        QByteArray json;
        DecodingError::Kind kind;
    } failures[] = {
        {"not json", DecodingError::Kind::dataCorrupted},
        {"[]", DecodingError::Kind::typeMismatch},
        {R"({"fileType":{"pathExtension":"mp4","identifier":{"video":{}}},"remoteUrl":"https://a.example/x"})",
         DecodingError::Kind::keyNotFound},
        {R"({"fileType":{"identifier":{"video":{}}},"remoteUrl":"https://a.example/x","localUrl":"a_1.mp4"})",
         DecodingError::Kind::keyNotFound},
        {R"({"fileType":{"pathExtension":"mp4","identifier":{}},"remoteUrl":"https://a.example/x","localUrl":"a_1.mp4"})",
         DecodingError::Kind::typeMismatch},
        {R"({"fileType":{"pathExtension":"mp4","identifier":{"video":{}}},"remoteUrl":7,"localUrl":"a_1.mp4"})",
         DecodingError::Kind::typeMismatch},
        {R"({"fileType":{"pathExtension":"mp4","identifier":{"video":{}}},"remoteUrl":null,"localUrl":"a_1.mp4"})",
         DecodingError::Kind::valueNotFound},
        {R"({"fileType":{"pathExtension":"mp4","identifier":{"video":{}}},"remoteUrl":"https://a.example/x","localUrl":""})",
         DecodingError::Kind::dataCorrupted},
        {R"({"fileType":{"pathExtension":"mp4","identifier":{"video":{}}},"remoteUrl":"http://[::1","localUrl":"a_1.mp4"})",
         DecodingError::Kind::dataCorrupted},
    };
    for (const auto &f : failures) {
        try {
            Asset::fromJsonBytes(f.json);
            ADD_FAILURE() << "decoded " << f.json.toStdString();
        } catch (const DecodingError &error) {
            EXPECT_EQ(error.kind(), f.kind) << f.json.toStdString() << ": " << error.debugDescription().toStdString();
        }
    }
}

// Equality compares all three fields, and the extension's case counts. The hash uses only
// localUrl, so assets that differ only in remote URL or extension case get the same hash with the
// same seed.
TEST(Asset, EqualOnAllFieldsHashedByLocalUrl)
{
    const Asset a(FileType("png", Identifier::image), UrlText("https://a.example/1.png"), UrlText("c_1.png"));
    const Asset otherRemote(FileType("png", Identifier::image), UrlText("https://b.example/1.png"), UrlText("c_1.png"));
    const Asset otherCase(FileType("PNG", Identifier::image), UrlText("https://a.example/1.png"), UrlText("c_1.png"));
    const Asset otherLocal(FileType("png", Identifier::image), UrlText("https://a.example/1.png"), UrlText("c_2.png"));
    EXPECT_EQ(a, Asset(a));
    EXPECT_NE(a, otherRemote);
    EXPECT_NE(a, otherCase);
    EXPECT_NE(a, otherLocal);
    EXPECT_EQ(qHash(a, 7), qHash(otherRemote, 7));
    EXPECT_EQ(qHash(a, 7), qHash(otherCase, 7));

    // a and its copy are equal and collapse into one entry; otherRemote shares their hash but is
    // not equal, so the set holds 2.
    QSet<Asset> set{a, otherRemote, Asset(a)};
    EXPECT_EQ(set.size(), 2);
}
