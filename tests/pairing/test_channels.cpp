#include "pairing/AuthenticationError.h"
#include "pairing/Channel.h"
#include "pairing/ChannelAuthentication.h"
#include "pairing/ChannelAuthenticationCoordinator.h"
#include "pairing/PairedScreen.h"
#include "foundation/Logs/Log.h"
#include "pairing/Console.h"
#include "platform/LogQuote.h"
#include "platform/UserDefaults.h"
#include "support/LogTail.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <gtest/gtest.h>

using namespace Authentication;
using Platform::UserDefaults;

namespace {

class ChannelStore : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("defaults.conf");
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);

    std::vector<std::unique_ptr<UserDefaults>> views;

    // The settings file as a new process would see it (earlier objects stay alive).
    UserDefaults &reopened(const QString &file = {})
    {
        views.push_back(std::make_unique<UserDefaults>(file.isEmpty() ? path : file));
        return *views.back();
    }
};

} // namespace

TEST_F(ChannelStore, NoStoredListStartsEmptyAndWritesNothing)
{
    ChannelAuthenticationCoordinator coordinator(*defaults);
    EXPECT_TRUE(coordinator.pairedChannels().isEmpty());
    EXPECT_FALSE(reopened().contains("pairedChannels"));
}

TEST_F(ChannelStore, StoredListLoadsAndIsWrittenBackInCompactForm)
{
    defaults->setData("pairedChannels", R"([ {"name": "Lobby", "extra": 1}, {"name": "Lobby"}, {"name": ""} ])");
    ChannelAuthenticationCoordinator coordinator(reopened());
    EXPECT_EQ(coordinator.channelNames(), QStringList({"Lobby", "Lobby", ""}));
    EXPECT_EQ(reopened().data("pairedChannels"), QByteArray(R"([{"name":"Lobby"},{"name":"Lobby"},{"name":""}])"));
    // A list that decodes is not copied aside.
    EXPECT_EQ(reopened().allKeys(), QStringList({"pairedChannels"}));
}

TEST_F(ChannelStore, UndecodableDataGivesEmptyListWrittenBack)
{
    const QList<QByteArray> cases = {"[1]", "{\"name\":\"a\"}", "not json", "[{\"name\":5}]", "[{\"title\":\"a\"}]", ""};
    for (const QByteArray &data : cases) {
        defaults->setData("pairedChannels", data);
        ChannelAuthenticationCoordinator coordinator(reopened());
        EXPECT_TRUE(coordinator.pairedChannels().isEmpty()) << data.constData();
        EXPECT_EQ(reopened().data("pairedChannels"), QByteArray("[]")) << data.constData();
    }
}

// A list cut off part-way (here as a settings file left by a killed copy) keeps its complete
// channels, in order; the value as it was is kept under a key that the warning names. So it is
// too when another line of the file is no setting: the file is read in part and written anew.
TEST_F(ChannelStore, ACutOffListKeepsItsCompleteChannelsAndACopyOfTheStoredValue)
{
    const QByteArray fixture =
        QuillonTest::readFile(QuillonTest::sourcePath(QStringLiteral("tests/pairing/fixtures/Quillon.conf-truncated-list")));
    const struct
    {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"as the killed copy left it", fixture},
        {"with a line after it that is no setting", fixture + "\n[broken\n"},
    };
    const QByteArray damaged = R"([{"name":"bench"},{"name":"second"},{"name":)";
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The coordinator's settings are the first to read the file, as at a start.
        const QString conf = dir.filePath(QStringLiteral("Quillon-%1.conf").arg(n++));
        QuillonTest::writeFile(conf, c.text);
        QStringList printed;
        setPrintSink([&](const QString &line) { printed.append(line); });
        {
            ChannelAuthenticationCoordinator coordinator(reopened(conf));
            EXPECT_EQ(coordinator.channelNames(), QStringList({"bench", "second"}));
        }
        setPrintSink({});

        UserDefaults &after = reopened(conf);
        EXPECT_EQ(after.data("pairedChannels"), QByteArray(R"([{"name":"bench"},{"name":"second"}])"));
        const QStringList copies = after.allKeys().filter(QRegularExpression("^pairedChannels\\.damaged-\\d{8}T\\d{6}Z$"));
        ASSERT_EQ(copies.size(), 1) << after.allKeys().join(' ').toStdString();
        EXPECT_EQ(after.data(copies.first()), damaged);
        // The settings file as it was read is kept beside it (one copy, also when the file was
        // read in part and is copied for that).
        const QStringList fileCopies =
            QDir(dir.path()).entryList({QFileInfo(conf).fileName() + QStringLiteral(".as-read-*")}, QDir::Files);
        ASSERT_EQ(fileCopies.size(), 1);
        const QString fileCopy = dir.filePath(fileCopies.first());
        EXPECT_EQ(QuillonTest::readFile(fileCopy), c.text);
        ASSERT_EQ(printed.size(), 1);
        EXPECT_EQ(printed.first(), QStringLiteral("The stored list of paired channels could not be read as a whole; kept "
                                                  "2 of its channels, and its stored value as \"%1\" in %2. The settings "
                                                  "file as it was read is kept in %3.")
                                       .arg(copies.first(), conf, fileCopy));
        EXPECT_TRUE(QuillonTest::logFileText(Logs::Log::logFileURL())
                        .contains(QStringLiteral("G | ⚠️ | ") + printed.first()));
        // The file holds what the warning says (read apart from this process's view of it).
        const QString copy = dir.filePath(QStringLiteral("copy-%1.conf").arg(n));
        ASSERT_TRUE(QFile::copy(conf, copy));
        EXPECT_EQ(reopened(copy).data(copies.first()), damaged);

        // The next start reads the list written back: nothing more is copied or reported.
        setPrintSink([&](const QString &line) { printed.append(line); });
        EXPECT_EQ(ChannelAuthenticationCoordinator(reopened(conf)).channelNames(), QStringList({"bench", "second"}));
        setPrintSink({});
        EXPECT_EQ(printed.size(), 1);
        EXPECT_EQ(reopened(conf).allKeys().size(), 2);
        EXPECT_EQ(QDir(dir.path()).entryList({QFileInfo(conf).fileName() + QStringLiteral(".as-read-*")}).size(), 1);
    }
}

// Settings that cannot be saved (here a file stands where their folder should be, which holds
// for root too; the damaged value lives in memory only): the channels that read are kept, and
// no copy of the value is claimed, since none was written.
TEST_F(ChannelStore, ADamagedListInSettingsThatCannotBeSavedClaimsNoCopy)
{
    QuillonTest::writeFile(dir.filePath("file"), "x");
    const QString conf = dir.filePath("file/Quillon.conf");
    UserDefaults unsaved(conf);
    unsaved.setData("pairedChannels", R"([{"name":"bench"},{"name":"second"},{"name":)");
    QStringList printed;
    setPrintSink([&](const QString &line) { printed.append(line); });
    {
        ChannelAuthenticationCoordinator coordinator(unsaved);
        EXPECT_EQ(coordinator.channelNames(), QStringList({"bench", "second"}));
    }
    setPrintSink({});
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed.first(), QStringLiteral("The stored list of paired channels could not be read as a whole; kept 2 "
                                              "of its channels. Its stored value could not be copied aside, since the "
                                              "settings cannot be saved; it stays unchanged in %1.")
                                   .arg(conf));
    EXPECT_TRUE(QuillonTest::logFileText(Logs::Log::logFileURL()).contains(QStringLiteral("G | ⚠️ | ") + printed.first()));
}

// What is kept of lists that do not decode: every complete element that reads as a channel,
// in order, up to the array's end or a cut; an element that is not JSON is skipped and reading
// goes on at the next object.
TEST_F(ChannelStore, ADamagedListKeepsTheChannelsThatRead)
{
    const struct
    {
        QByteArray data;
        QStringList kept;
    } cases[] = {
        {R"([{"name":"a"},{"name":"b"},{"name":)", {"a", "b"}},
        {R"([{"name":"a"}, {"name":"b"})", {"a", "b"}},
        {R"( [ {"name":"a"} , {"name":"b", "tags": ["x", {"y": 1}]}, {"na)", {"a", "b"}},
        {R"([{"name":"a"},1,{"title":"x"},{"name":5},null,{"name":"b"}])", {"a", "b"}},
        {R"([{"name":"a,}]\"{["},{"name":"c\\"},{"name":"d)", {"a,}]\"{[", "c\\"}},
        {R"([{"name":"a"}, tru)", {"a"}},
        {R"([{"name":"a"}, {"name":"b" "x"}, {"name":"c"}])", {"a", "c"}},
        {R"([{"name":"a"}}, {"name":"b"}])", {"a", "b"}},
        {R"([{"name":"alpha"}-{"name":"beta"},{"name":"gamma"}])", {"alpha", "beta", "gamma"}},
        {R"([{"name":"a"} x {"name":"b"}])", {"a", "b"}},
        {"[{\"name\":\"a\"},{\"name\":\"\xff\"},{\"name\":\"c\"}]", {"a", "c"}},
        {R"([{"name":"a"},{"name":"b"c"},{"name":"d"}])", {"a", "d"}},
        {R"([{"name":"a"},{"name":"x{\"name\":\"y\"}"-,{"name":"b"}])", {"a", "b"}},
        {"[1]", {}},
        {"[", {}},
        {"not json", {}},
        {R"({"name":"a"})", {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.constData());
        const QString file = dir.filePath(QStringLiteral("damaged-%1.conf").arg(++n));
        EXPECT_EQ(Channel::recoverListFromJson(c.data), [&] {
            QList<Channel> channels;
            for (const QString &name : c.kept)
                channels.append(Channel{name});
            return channels;
        }());
        reopened(file).setData("pairedChannels", c.data);
        EXPECT_EQ(ChannelAuthenticationCoordinator(reopened(file)).channelNames(), c.kept);
        UserDefaults &after = reopened(file);
        EXPECT_EQ(Channel::listFromJson(after.data("pairedChannels").value_or("-")).value_or(QList<Channel>()).size(),
                  c.kept.size());
        const QStringList copies = after.allKeys().filter(QRegularExpression("^pairedChannels\\.damaged-"));
        ASSERT_EQ(copies.size(), 1) << after.allKeys().join(' ').toStdString();
        EXPECT_EQ(after.data(copies.first()), c.data);
    }
}

namespace {

// The reading of damaged lists before it went linear, kept to compare against: each element's
// end found by a scan of brackets and strings, the element parsed alone, and on a failure a
// restart at the next "{" after its first byte.
QList<Channel> previousReading(const QByteArray &data)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto endOfValue = [&](qsizetype from) -> std::optional<qsizetype> {
        int depth = 0;
        bool inString = false;
        for (qsizetype i = from; i < data.size(); ++i) {
            const char c = data.at(i);
            if (inString) {
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    inString = false;
                    if (depth == 0)
                        return i + 1;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    return i;
                if (--depth == 0)
                    return i + 1;
            } else if (c == ',' && depth == 0) {
                return i;
            }
        }
        return std::nullopt;
    };
    QList<Channel> channels;
    qsizetype at = 0;
    while (at < data.size() && isSpace(data.at(at)))
        ++at;
    if (at >= data.size() || data.at(at) != '[')
        return channels;
    for (++at; at < data.size() && data.at(at) != ']';) {
        if (isSpace(data.at(at)) || data.at(at) == ',') {
            ++at;
            continue;
        }
        const std::optional<qsizetype> end = endOfValue(at);
        QJsonParseError error{};
        const QJsonDocument element = end && *end > at
            ? QJsonDocument::fromJson('[' + data.mid(at, *end - at) + ']', &error)
            : QJsonDocument();
        if (!end || *end == at || error.error != QJsonParseError::NoError) {
            if ((at = data.indexOf('{', at + 1)) < 0)
                break;
            continue;
        }
        const QJsonValue value = element.array().first();
        if (const std::optional<Channel> channel = value.isObject() ? Channel::fromJson(value.toObject()) : std::nullopt)
            channels.append(*channel);
        at = *end;
    }
    return channels;
}

} // namespace

// Lists made to go wrong in the ways the reading must follow exactly: values that start inside
// one another, strings whose escapes flip which bytes are inside them, the JSON reader's own
// forms (its nesting limit, loose numbers and escapes, strict UTF-8), each kept or dropped as
// the previous reading did.
TEST(ChannelRecovery, HandMadeListsKeepWhatThePreviousReadingKept)
{
    const QByteArray channel = R"({"name":"kept"})";
    const auto nested = [](const QByteArray &open, int depth, const QByteArray &inner, const QByteArray &close) {
        return open.repeated(depth) + inner + close.repeated(depth);
    };
    const auto eachAsValue = [](const QList<QByteArray> &values) {
        QByteArray list = "[";
        for (qsizetype i = 0; i < values.size(); ++i)
            list += R"({"name":")" + QByteArray::number(i) + R"(","v":)" + values.at(i) + "},";
        return list + "]";
    };
    const QByteArray cases[] = {
        R"([{"name":"a"},{"name":"b"},{"name":)",
        R"( [ {"name":"a"} , {"name":"b", "tags": ["x", {"y": 1}]}, {"na)",
        R"([{"name":"a"},1,{"title":"x"},{"name":5},null,{"name":"b"}])",
        R"([{"name":"a,}]\"{["},{"name":"c\\"},{"name":"d)",
        R"([{"name":"a"}}, {"name":"b"}])",
        R"([{"name":"alpha"}-{"name":"beta"},{"name":"gamma"}])",
        R"([{"name":"a"},{"name":"x{\"name\":\"y\"}"-,{"name":"b"}])",
        // Values that start inside one another, and a channel after them.
        "[" + QByteArray(R"({"a)").repeated(300) + channel + "]",
        "[" + QByteArray("{").repeated(300) + QByteArray("}").repeated(300) + "," + channel + "]",
        "[" + QByteArray("{").repeated(300) + channel + QByteArray("}").repeated(299) + "]",
        "[" + nested(R"({"a":)", 200, "x", "}") + "," + channel + "]",
        "[" + nested(R"({"a":[)", 150, R"("\q\ud83d\u00e9\/")", "]}") + "," + channel + "]",
        "[" + nested("[", 200, channel, "]") + "x" + channel + "]",
        R"([{"name":")" + QByteArray(R"({"name":"x"},)").repeated(100) + R"(\"}, )" + channel + "]",
        R"([{"name":")" + QByteArray(R"(\")").repeated(100) + R"("}, {"name":"\\"}, )" + channel + "]",
        "[" + QByteArray(R"(\"{"name":"a"},")").repeated(50) + "]",
        R"([x{ {"name":"a"},x{ {"name":"b"},x{ )" + channel + "]",
        R"([x"{},{},{"name":"a"},")" + channel + "]",
        // The reader's nesting limit, the element's own bracket included: a channel nested past
        // it is found by the restart, one within it goes with the value around it.
        "[" + nested("[", 1021, channel, "]") + "]",
        "[" + nested("[", 1022, channel, "]") + "]",
        "[" + nested(R"({"name":"outer","a":[)", 1021, channel, "]}") + "]",
        "[" + nested(R"({"name":"outer","a":[)", 1022, channel, "]}") + "]",
        "[" + nested(R"({"a":)", 1023, channel, "}") + "]",
        // Numbers, literals and spaces as the reader takes them, as elements and inside channels.
        R"([.5,-,1.,1e,1e+,-0,01,1E+2,1e999,-1e-999,99999999999999999999,0x1,+1,1.000,nul,null,truex,true ,false)"
        R"( ]x, {"name":"n"}, fals, )" + channel + "]",
        eachAsValue({".5", "-.5", "-", "1.", "1e", "1e+", "-0", "01", "1E+2", "1e999", "-1e-999", "1e-999",
                     "99999999999999999999", "-9223372036854775809", "0x1", "+1", "1.000", "1.50e3", "nul", "null", "nulL",
                     "truex", "true", "false", "fals", "[]", "{}", "[1,]", "[,1]", "[1 2]", R"({"a"})", R"({"a":})",
                     R"("\q")", "\r\n\t1\r\n\t", "\v1", "\f1", "1\v", "\xc2\xa0" "1"}),
        // Escapes: loose ones, \u forms, an escaped byte that starts a UTF-8 sequence.
        R"([{"name":"\q\'\ "}, {"name":"\u12"}, {"name":"\u00zz"}, {"name":"\ud800\udc00"}, {"name":"\uD83D"}])",
        "[{\"name\":\"\\\xc3\xa9\"}, {\"name\":\"\\\x01\"}, " + channel + "]",
        // UTF-8: overlong, surrogates, beyond U+10FFFF, cut short, noncharacters, control bytes.
        "[{\"name\":\"\xc0\xaf\"},{\"name\":\"\xed\xa0\x80\"},{\"name\":\"\xf4\x90\x80\x80\"},{\"name\":\"\xe2\x82\"},"
        "{\"name\":\"\xef\xbf\xbe\"},{\"name\":\"\xf0\x9f\x98\x80\"},{\"name\":\"\x01\x7f\t\"},{\"name\":\"\xff\"}]",
        "[\xef\xbb\xbf" + channel + ", \xa0" + channel + ",\v" + channel + "]",
        "[\"\xff\" {\"name\":\"a\"}, \"ok\" x " + channel + "]",
        "[" + channel + ",\"unclosed " + channel + "]",
        R"([{"name":"a"} , ] , {"name":"b"}])",
        R"([{"name":"a",}, {"name":"b",,"c":1}, {"name":"c" : 1}, {,"name":"d"}, {"name":"e"}])",
        R"([[{"name":"a"}], [1,], [,1], [1 2], {"name":"b"}])",
        "[",
        "[]",
        "",
        "x[{\"name\":\"a\"}]",
    };
    for (const QByteArray &data : cases) {
        SCOPED_TRACE(data.left(160).constData());
        EXPECT_EQ(Channel::recoverListFromJson(data), previousReading(data));
    }
}

// Seeded random mixes of whole channels and the bytes that break them.
TEST(ChannelRecovery, GeneratedListsKeepWhatThePreviousReadingKept)
{
    const QByteArray parts[] = {
        R"({"name":"a"})", R"({"name":"x\"y"})", R"({"name":"b{c"})", R"({"name":"\u00e9\\"})",
        "{\"name\":\"\xc3\xa9\"}", R"({"name":"d","tags":[1,{"e":null}]})", R"({"name":)", R"({"a":)", R"("name")",
        "{", "}", "[", "]", "\"", "\\", "\\\"", ",", ":", " ", "\n", "x", "1", "-", ".5", "1e999", "true", "nul", "\xff",
        "\xc3", "\xed\xa0\x80", "\\u12", "\\u00e9", R"({"name":"v","v":)", "-.5}", "1e999}", "nul}", "\r", "\v",
    };
    QRandomGenerator random(20240611);
    for (int round = 0; round < 4000; ++round) {
        QByteArray data = random.bounded(10) ? "[" : "";
        const int count = int(random.bounded(16));
        for (int i = 0; i < count; ++i) {
            data += parts[random.bounded(int(std::size(parts)))];
            if (random.bounded(3) == 0)
                data += ',';
        }
        if (random.bounded(2))
            data += ']';
        SCOPED_TRACE(data.constData());
        ASSERT_EQ(Channel::recoverListFromJson(data), previousReading(data));
    }
}

// A value under the key that is not data is a damaged list too: a settings file that ends inside
// the list, before its closing `)"`, reads as a text, and so does a list with a quote too many,
// which takes the settings after it along. It is told at start, copied aside as it is before
// anything writes the key, the file as it was read is kept beside it, and its channels that
// still read stay paired beside those paired afterwards.
TEST_F(ChannelStore, AValueThatIsNotDataKeepsItsChannelsAndACopy)
{
    const struct
    {
        const char *name;
        QByteArray line; // of the settings file, after "[General]"
        QStringList kept;
    } cases[] = {
        {"a file cut inside the list", R"(pairedChannels="@ByteArray([{\"name\":\"alpha\"},{\"name\":\"beta\"},{\"na)",
         {"alpha", "beta"}},
        {"cut inside an escaped byte", R"(pairedChannels="@ByteArray([{\"name\":\"\xc3\xa9\"},{\"name\":\"b\xc3)",
         {QStringLiteral("\u00e9")}},
        {"a list as text", R"(pairedChannels="[{\"name\":\"text, not data\"}]")", {"text, not data"}},
        // The lines after it are read into its value: they are kept in the copy of the file.
        {"a quote too many",
         R"x(pairedChannels="@ByteArray([{\"name\":\"alpha\"},{\"name\":\"be"ta\"}])")x"
         "\nrotationAngle0=90\ntitleCardRotationAngle0=180",
         {"alpha", "beta"}},
        {"a number", "pairedChannels=5", {}},
        {"a list of texts", R"(pairedChannels=@ByteArray([{"name":"a"}, {"name":"b"})", {}},
        {"empty", "pairedChannels=", {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString conf = dir.filePath(QStringLiteral("another-kind-%1.conf").arg(n++));
        QuillonTest::writeFile(conf, "[General]\n" + c.line + "\n");
        const QVariant before = reopened(conf).value("pairedChannels");
        ASSERT_TRUE(before.isValid());
        ASSERT_NE(before.typeId(), QMetaType::QByteArray);

        QStringList printed;
        setPrintSink([&](const QString &line) { printed.append(line); });
        ChannelAuthenticationCoordinator coordinator(reopened(conf));
        setPrintSink({});
        EXPECT_EQ(coordinator.channelNames(), c.kept);
        ChannelAuthentication authentication(std::nullopt, &coordinator);
        authentication.authenticate("gamma").waitForFinished();

        UserDefaults &after = reopened(conf);
        EXPECT_EQ(after.data("pairedChannels"), Channel::listToJson([&] {
                      QList<Channel> channels;
                      for (const QString &name : c.kept + QStringList{"gamma"})
                          channels.append(Channel{name});
                      return channels;
                  }()));
        const QStringList copies = after.allKeys().filter(QRegularExpression("^pairedChannels\\.damaged-\\d{8}T\\d{6}Z$"));
        ASSERT_EQ(copies.size(), 1) << after.allKeys().join(' ').toStdString();
        // Its texts, as the file gives them back (a list of any kind reads back as a list of texts).
        EXPECT_EQ(after.value(copies.first()).toStringList(), before.toStringList());
        EXPECT_EQ(after.value(copies.first()).typeId() == QMetaType::QString, before.typeId() == QMetaType::QString);
        ASSERT_EQ(printed.size(), 1);
        const QString fileCopy = QRegularExpression(QStringLiteral(" The settings file as it was read is kept in (.*)\\.$"))
                                     .match(printed.first())
                                     .captured(1);
        EXPECT_EQ(QuillonTest::readFile(fileCopy), "[General]\n" + c.line + "\n");
        EXPECT_EQ(printed.first(),
                  QStringLiteral("The stored list of paired channels could not be read as a whole; kept %1 of its "
                                 "channels, and its stored value as \"%2\" in %3. The settings file as it was read is "
                                 "kept in %4.")
                      .arg(QString::number(c.kept.size()), copies.first(), conf, fileCopy));
    }
}

// A line that is no setting before the list (a section header cut off) moves the list into a
// section of its own: every start says that the list is not where it belongs, and leaves it
// there; once a channel is paired and the file written anew, the next start still says that the
// old list stands in that section, beside the list in use. Without a list there nothing is said.
TEST_F(ChannelStore, AListMovedIntoASectionOfItsOwnIsTold)
{
    const QString moved = QStringLiteral("The stored list of paired channels was not found where it belongs in %1: a line "
                                         "before it that is no setting put it under [%2], so no paired channel is "
                                         "shown. It stays there in the file.");
    const QString beside = QStringLiteral("Another stored list of paired channels stands under [%2] in %1, apart from "
                                          "the list in use: a line before it that was no setting put it there, so its "
                                          "channels are not shown. It stays there in the file.");
    const QString longSection(300, QLatin1Char('s'));
    const QByteArray list = "pairedChannels=\"@ByteArray([{\\\"name\\\":\\\"alpha\\\"}])\"\n";
    const struct
    {
        const char *name;
        QByteArray text;
        QString told;
        QString section;
    } cases[] = {
        {"moved", "[General]\nrotationAngle0=90\n[broken\n" + list, moved, "broken"},
        {"a long section name", "[General]\nrotationAngle0=90\n[" + longSection.toLatin1() + "\n" + list, moved,
         Platform::quoteForLog(longSection)},
        {"none stored", "[General]\nrotationAngle0=90\n[broken\nrotationAngle1=90\n", {}, {}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString conf = dir.filePath(QStringLiteral("moved-%1.conf").arg(n++));
        QuillonTest::writeFile(conf, c.text);
        QStringList printed;
        setPrintSink([&](const QString &line) { printed.append(line); });
        {
            ChannelAuthenticationCoordinator coordinator(reopened(conf));
            EXPECT_TRUE(coordinator.pairedChannels().isEmpty());
            EXPECT_FALSE(reopened(conf).contains("pairedChannels"));
            EXPECT_EQ(printed, c.told.isEmpty() ? QStringList() : QStringList{c.told.arg(conf, c.section)});

            // A channel paired: the file is written anew, the old list stays in its section.
            coordinator.append(QStringLiteral("delta"));
        }
        printed.clear();
        const ChannelAuthenticationCoordinator again(reopened(conf));
        setPrintSink({});
        EXPECT_EQ(again.channelNames(), QStringList({"delta"}));
        EXPECT_EQ(printed, c.told.isEmpty() ? QStringList() : QStringList{beside.arg(conf, c.section)});
    }
}

TEST_F(ChannelStore, EveryChangeIsPublishedOnceAndStoredAtOnce)
{
    ChannelAuthenticationCoordinator coordinator(*defaults);
    QSignalSpy changed(&coordinator, &ChannelAuthenticationCoordinator::pairedChannelsChanged);

    coordinator.append(" Gallery ");
    coordinator.append("Atrium");
    coordinator.append(" Gallery ");
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(ChannelAuthenticationCoordinator(reopened()).channelNames(),
              QStringList({" Gallery ", "Atrium", " Gallery "}));

    changed.clear();
    EXPECT_TRUE(coordinator.removeFirst(" Gallery "));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ChannelAuthenticationCoordinator(reopened()).channelNames(), QStringList({"Atrium", " Gallery "}));

    EXPECT_FALSE(coordinator.removeFirst("Gallery")); // no trimming
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ChannelStore, NamesAreComparedAfterNfcNormalisation)
{
    const QString precomposed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    EXPECT_EQ(Channel{precomposed}, Channel{decomposed});
    EXPECT_EQ(qHash(Channel{precomposed}), qHash(Channel{decomposed}));
    EXPECT_NE(Channel{"cafe"}, Channel{"Cafe"});

    ChannelAuthenticationCoordinator coordinator(*defaults);
    coordinator.append(decomposed);
    EXPECT_TRUE(coordinator.contains(precomposed));
    EXPECT_TRUE(coordinator.removeFirst(precomposed));
    EXPECT_TRUE(coordinator.pairedChannels().isEmpty());
}

TEST_F(ChannelStore, AuthenticationStartsFromTheWindowsChannelAndPairsByAppending)
{
    defaults->setData("pairedChannels", R"([{"name":"Lobby"}])");
    ChannelAuthenticationCoordinator coordinator(reopened());

    ChannelAuthentication opened(QStringLiteral("Lobby"), &coordinator);
    EXPECT_EQ(opened.state(), ChannelAuthentication::State::Authenticated);
    EXPECT_EQ(opened.channelName(), "Lobby");
    EXPECT_EQ(coordinator.count(), 1);

    ChannelAuthentication fresh(std::nullopt, &coordinator);
    EXPECT_EQ(fresh.state(), ChannelAuthentication::State::NotAuthenticated);
    EXPECT_FALSE(fresh.channel().has_value());
    QSignalSpy stateChanged(&fresh, &ChannelAuthentication::stateChanged);
    QSignalSpy succeeded(&fresh, &ChannelAuthentication::authenticationSucceeded);

    fresh.requestAuthentication("Lobby");
    EXPECT_EQ(stateChanged.count(), 1);
    ASSERT_EQ(succeeded.count(), 1);
    EXPECT_EQ(succeeded.at(0).at(0).toString(), "Lobby");
    EXPECT_TRUE(fresh.isAuthenticated());

    const auto result = fresh.authenticate("").result();
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value().name, "");
    EXPECT_EQ(fresh.channelName(), "");
    EXPECT_EQ(reopened().data("pairedChannels"), QByteArray(R"([{"name":"Lobby"},{"name":"Lobby"},{"name":""}])"));
    // A list that decodes is not copied aside.
    EXPECT_EQ(reopened().allKeys(), QStringList({"pairedChannels"}));
}

TEST_F(ChannelStore, AuthenticateFromAWorkerThreadRunsOnTheOwnersThread)
{
    ChannelAuthenticationCoordinator coordinator(*defaults);
    ChannelAuthentication authentication(std::nullopt, &coordinator);
    QThread *changedOn = nullptr;
    QObject::connect(&authentication, &ChannelAuthentication::stateChanged, &authentication,
                     [&] { changedOn = QThread::currentThread(); }, Qt::DirectConnection);

    QFuture<QFuture<ChannelAuthentication::AuthenticationResult>> outer =
        QtConcurrent::run([&] { return authentication.authenticate("Roof"); });
    outer.waitForFinished();
    QFuture<ChannelAuthentication::AuthenticationResult> inner = outer.result();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inner.isFinished(); }, 30000));
    ASSERT_TRUE(inner.result().isSuccess());
    EXPECT_EQ(changedOn, QThread::currentThread());
    EXPECT_EQ(coordinator.channelNames(), QStringList({"Roof"}));
}

TEST(AuthenticationError, TextsPerCase)
{
    const std::pair<AuthenticationError, QString> cases[] = {
        {AuthenticationError::requestFailureResponse("Display not found"), "Display not found"},
        {AuthenticationError::failedToMakeRequest(), "Failed to make registration request"},
        {AuthenticationError::malformedResponse(), "Received an unexpected response from the registration service"},
        {AuthenticationError::malformedFailureResponse(),
         "Received an unknown failure response from the registration service"},
        {AuthenticationError::malformedSuccessResponse(), "Received an unexpected result from the registration service"},
    };
    for (const auto &[error, text] : cases)
        EXPECT_EQ(error.localizedDescription(), text);
}

TEST(PairedScreen, JsonRoundTripAndEquality)
{
    const auto decode = [](const char *json) {
        return PairedScreen::fromJson(QJsonDocument::fromJson(json).object());
    };
    const auto unnamed = decode(R"({"connectionId":"c1","createdBy":"u","phrase":"blue fox","other":3})");
    ASSERT_TRUE(unnamed);
    EXPECT_FALSE(unnamed->name.has_value());
    EXPECT_FALSE(unnamed->toJson().contains("name"));
    EXPECT_EQ(unnamed->displayName(), "blue fox");
    EXPECT_FALSE(unnamed->toJson().contains("other"));

    const auto nullName = decode(R"({"connectionId":"c1","createdBy":"u","phrase":"blue fox","name":null})");
    ASSERT_TRUE(nullName);
    EXPECT_EQ(*nullName, *unnamed);

    const auto emptyName = decode(R"({"connectionId":"c1","createdBy":"u","phrase":"blue fox","name":""})");
    ASSERT_TRUE(emptyName);
    EXPECT_NE(*emptyName, *unnamed);
    EXPECT_NE(qHash(*emptyName), qHash(*unnamed));
    EXPECT_EQ(emptyName->displayName(), "");
    EXPECT_EQ(PairedScreen::fromJson(emptyName->toJson()), emptyName);

    for (const char *missing : {R"({"createdBy":"u","phrase":"p"})", R"({"connectionId":"c","phrase":"p"})",
                                R"({"connectionId":"c","createdBy":"u"})", R"({"connectionId":1,"createdBy":"u","phrase":"p"})"})
        EXPECT_FALSE(decode(missing).has_value()) << missing;
}
