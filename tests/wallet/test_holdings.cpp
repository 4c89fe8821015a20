// Holdings records: the sealed envelope and wallet address with their opening steps, the
// tolerant list decoding, items through the older catalogue, and the wallet.
#include "WalletTestSupport.h"
#include "wallet/CoreContract/Projects.h"
#include "wallet/CoreWallet/Encryption.h"
#include "platform/JsonDecoding.h"
#include "wallet/CoreWallet/Holdings.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

using namespace CoreWallet;
using CoreContract::Project;
namespace Projects = CoreContract::Projects;
using DecryptCase = Encryption::DecryptionError::Case;

namespace {

// Each test starts by installing this run's holdings key, because some tests overwrite the key
// setting. The key is a static made once, so every test, and every reinstall, sees the same bytes.
class HoldingsTest : public testing::Test
{
protected:
    void SetUp() override { key = WalletTest::installTestKey(); }

    // The case of the decryption error that opening raises, or none when it opens.
    static std::optional<DecryptCase> openingError(const QString &combined)
    {
        const auto parts = Encryption::SealedText::split(combined);
        EXPECT_TRUE(parts);
        try {
            Encryption::open(parts->nonce, parts->ciphertext, parts->tag);
            return std::nullopt;
        } catch (const Encryption::DecryptionError &e) {
            return e.which();
        }
    }

    QByteArray key;
};

// Runs the callable and returns the case of an exception of type Error. It returns nullopt when
// nothing is thrown. Exceptions of other types are not caught and propagate to the test.
template <typename Error, typename F>
std::optional<typename Error::Case> errorCase(F &&f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.which();
    }
    return std::nullopt;
}

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A listed project on a contract of the multi-project set, and one on a contract in neither set.
Project familyProject()
{
    for (const Project &p : Projects::all()) {
        if (p.projectId() > 0 && Projects::multiProjectContracts().contains(p.contractAddress()))
            return p;
    }
    throw std::logic_error("no family project");
}

// The project must be outside both the multi-project and single-project sets. Membership is
// checked with the case-insensitive contract comparison, so a casing difference alone does not put
// a project outside the sets.
Project unsetProject()
{
    for (const Project &p : Projects::all()) {
        const bool inSet = std::any_of(Projects::multiProjectContracts().begin(), Projects::multiProjectContracts().end(),
                                       [&](const QString &c) { return CoreContract::isEqualToContract(c, p.contractAddress()); })
            || std::any_of(Projects::singleProjectContracts().begin(), Projects::singleProjectContracts().end(),
                           [&](const QString &c) { return CoreContract::isEqualToContract(c, p.contractAddress()); });
        if (!inSet)
            return p;
    }
    throw std::logic_error("no project outside the sets");
}

// Builds a scheduled element that decodes cleanly. The date is fixed at 2024-03-09, which the
// assertions below expect as QDate(2024, 3, 9), and the contract is lowercased. The callers
// override single fields to make broken variants.
QJsonObject scheduledJson(const Project &p, qint64 ticket, const char *type = "live-pass")
{
    return QJsonObject{{"type", type},
                       {"collectionContract", p.contractAddress().toLower()},
                       {"projectId", p.projectId()},
                       {"ticketId", ticket},
                       {"date", "2024-03-09"},
                       {"imageUrl", "https://images.example/t.png"}};
}

} // namespace

TEST_F(HoldingsTest, EnvelopeSplitsItsDataText)
{
    // Forty characters fill exactly the 16-character nonce and the 24-character tag, leaving no
    // ciphertext. Decoding rejects that length before any Base64 is read.
    const QString forty(40, QLatin1Char('A'));
    EXPECT_EQ(errorCase<EncryptedHoldings::DecodingError>([&] { EncryptedHoldings::decode(WalletTest::envelope(forty)); }),
              EncryptedHoldings::DecodingError::Case::invalidDataLength);

    // With 41 characters the split is 16, 1 and 24. The parts are kept as text, so characters that
    // are not valid Base64 still pass decoding here.
    const QString fortyOne = QString(16, QLatin1Char('n')) + QLatin1Char('c') + QString(24, QLatin1Char('t'));
    const EncryptedHoldings holdings = EncryptedHoldings::decode(WalletTest::envelope(fortyOne));
    EXPECT_EQ(holdings.nonce, QString(16, QLatin1Char('n')));
    EXPECT_EQ(holdings.ciphertext, QStringLiteral("c"));
    EXPECT_EQ(holdings.tag, QString(24, QLatin1Char('t')));

    using Kind = Platform::DecodingError::Kind;
    // Each body must throw a DecodingError of the paired kind. A decode that returns normally is
    // recorded as a failure.
    const QList<QPair<QByteArray, Kind>> broken = {
        {R"({"other": "x"})", Kind::keyNotFound}, {R"({"data": null})", Kind::valueNotFound},
        {R"({"data": 5})", Kind::typeMismatch},   {R"(["data"])", Kind::typeMismatch},
        {"not json", Kind::dataCorrupted},
    };
    for (const auto &[body, kind] : broken) {
        try {
            EncryptedHoldings::decode(body);
            ADD_FAILURE() << body.constData();
        } catch (const Platform::DecodingError &e) {
            EXPECT_EQ(e.kind(), kind) << body.constData();
        }
    }
}

TEST_F(HoldingsTest, OpeningStepsFailInOrder)
{
    const QString good = WalletTest::seal("[]", key);
    ASSERT_EQ(openingError(good), std::nullopt);
    // The slicing mirrors the string form made by seal: the first 16 characters are the nonce, the
    // last 24 are the tag, and the rest is the ciphertext.
    const QString nonce = good.left(16), ciphertext = good.mid(16, good.size() - 40), tag = good.right(24);

    QString altered = ciphertext;
    // The first ciphertext character is swapped between two valid Base64 letters. The text still
    // decodes, so only the sealed-box check can catch the change.
    altered[0] = altered[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString badBase64Tag = QStringLiteral("!") + tag.mid(1);

    // Each case breaks one step. "!!!!" is not Base64 at all. The second case is valid Base64 of
    // 16 characters with two padding signs, which gives 10 bytes and so cannot form a nonce. The
    // last case seals with a fresh random key, so only the box opening fails.
    const QList<QPair<QString, DecryptCase>> cases = {
        {QStringLiteral("!!!!") + nonce.mid(4) + ciphertext + tag, DecryptCase::failedToCreateNonceData},
        {QStringLiteral("AAAAAAAAAAAAAA==") + ciphertext + tag, DecryptCase::failedToCreateNonce},
        // The tag is read before the ciphertext: a broken ciphertext does not change the error.
        {nonce + QStringLiteral("*") + badBase64Tag, DecryptCase::failedToCreateTagData},
        {nonce + QStringLiteral("A*==") + tag, DecryptCase::failedToCreateCiphertextData},
        {nonce + ciphertext + QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAA="), DecryptCase::failedToCreateSealedBox},
        {nonce + altered + tag, DecryptCase::failedToOpenSealedBox},
        {WalletTest::seal("[]", WalletTest::randomBytes(32)), DecryptCase::failedToOpenSealedBox},
    };
    // The order of the cases does not matter: each one is opened on its own against the current
    // key.
    for (const auto &[combined, expected] : cases)
        EXPECT_EQ(openingError(combined), expected) << combined.toStdString();

    // Without a usable key nothing opens.
    QuillonTest::setBuildSetting(QStringLiteral("walletAddressKey"), "c2hvcnQ=");
    // With the setting holding a Base64 text that is not this run's key, a text that opened a
    // moment ago fails only at the final step.
    EXPECT_EQ(openingError(good), DecryptCase::failedToOpenSealedBox);
    // With an empty setting, the error keeps the same case as a wrong key. Its message is what
    // tells the two apart, by naming the setting.
    QuillonTest::setBuildSetting(QStringLiteral("walletAddressKey"), "");
    try {
        Encryption::open(nonce, ciphertext, tag);
        ADD_FAILURE() << "opened without a key";
    } catch (const Encryption::DecryptionError &e) {
        EXPECT_EQ(e.which(), DecryptCase::failedToOpenSealedBox);
        EXPECT_TRUE(e.message().contains(QLatin1String("walletAddressKey"))) << "names the missing setting";
    }
    // Reinstalling writes the same static key back, so the good text opens again and later tests
    // start from a working setting.
    WalletTest::installTestKey();
    EXPECT_EQ(openingError(good), std::nullopt);
}

TEST_F(HoldingsTest, EnvelopeOpensToTheScheduledList)
{
    // This round trip checks that decode followed by decrypt gives back the exact bytes that were
    // sealed.
    const QByteArray list = json({scheduledJson(familyProject(), 3)});
    const EncryptedHoldings holdings = EncryptedHoldings::decode(WalletTest::envelope(WalletTest::seal(list, key)));
    EXPECT_EQ(holdings.decrypt(), list);
}

TEST_F(HoldingsTest, EncryptedWalletAddress)
{
    // fromCombined applies the same length rule as the envelope: 40 characters give no value, and
    // 41 split into 16, 1 and 24.
    EXPECT_FALSE(EncryptedWalletAddress::fromCombined(QString(40, QLatin1Char('A'))));
    const auto parts = EncryptedWalletAddress::fromCombined(QString(41, QLatin1Char('A')));
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->nonce.size(), 16);
    EXPECT_EQ(parts->ciphertext.size(), 1);
    EXPECT_EQ(parts->tag.size(), 24);

    const QString address = QStringLiteral("0x") + QString(40, QLatin1Char('b'));
    EXPECT_EQ(EncryptedWalletAddress::fromCombined(WalletTest::seal(address.toUtf8(), key))->decryptedAddress(), address);

    using Case = EncryptedWalletAddress::DecryptionError::Case;
    // The first three plain texts are valid UTF-8 but not a lowercase "0x" prefix followed by 40
    // characters. The last has the right byte count but ends in a byte that is not valid UTF-8, so
    // it fails as invalid data instead.
    const QList<QPair<QByteArray, Case>> cases = {
        {"0X" + QByteArray(40, 'b'), Case::invalidWalletAddress},
        {"0x" + QByteArray(39, 'b'), Case::invalidWalletAddress},
        {"0x" + QByteArray(41, 'b'), Case::invalidWalletAddress},
        {"0x" + QByteArray(39, 'b') + "\xff", Case::invalidData},
    };
    for (const auto &[plain, expected] : cases) {
        const auto sealed = EncryptedWalletAddress::fromCombined(WalletTest::seal(plain, key));
        EXPECT_EQ(errorCase<EncryptedWalletAddress::DecryptionError>([&] { sealed->decryptedAddress(); }), expected)
            << plain.constData();
    }
    // A text sealed under a foreign key comes out of decryptedAddress as the general Encryption
    // error, not as the address's own error type.
    const auto foreign = EncryptedWalletAddress::fromCombined(WalletTest::seal(address.toUtf8(), WalletTest::randomBytes(32)));
    EXPECT_EQ(errorCase<Encryption::DecryptionError>([&] { foreign->decryptedAddress(); }), DecryptCase::failedToOpenSealedBox);
}

TEST_F(HoldingsTest, ScheduledListKeepsTheElementsThatDecode)
{
    const Project p = familyProject();
    // Passing an undefined value removes the field instead of setting it. This is how the
    // required-field cases below are built.
    auto with = [&](const char *key, const QJsonValue &value) {
        QJsonObject o = scheduledJson(p, 1);
        if (value.isUndefined())
            o.remove(QLatin1String(key));
        else
            o.insert(QLatin1String(key), value);
        return o;
    };
    QJsonObject bare = scheduledJson(p, 4);
    bare.remove(QLatin1String("date"));
    bare.remove(QLatin1String("imageUrl"));
    QJsonObject remoteMint = scheduledJson(p, 5, "raffle-win");
    remoteMint.insert(QLatin1String("remoteMint"), true);

    const QJsonArray elements = {
        scheduledJson(p, 1),                    // kept
        with("date", QJsonValue::Null),         // kept, no date
        bare,                                   // kept, no date, no image
        remoteMint,                             // kept, not a delegate
        with("date", "2024/03/09"),             // dropped: another date form
        with("date", "09-03-2024"),             // dropped
        with("date", "2024-02-30"),             // dropped: no such day
        with("date", "2024-3-9"),               // dropped
        with("type", "Live-Pass"),              // dropped: kinds are case-sensitive
        with("type", "season-pass"),            // dropped: unknown kind
        with("projectId", QJsonValue(QJsonValue::Undefined)), // dropped: required
        with("ticketId", "7"),                  // dropped: not a number
        with("ticketId", 1.5),                  // dropped: not whole
        with("imageUrl", ""),                   // dropped: not a URL
        with("imageUrl", 12),                   // dropped
        with("collectionContract", QJsonValue::Null), // dropped
        QJsonValue(42),                         // dropped: not an object
    };
    // Undecodable elements are dropped without failing the whole list. The four kept elements keep
    // their input order, which the index-based checks below rely on.
    const QList<Scheduled> list = decodeScheduledList(json(elements));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].type, Scheduled::HoldingType::livePass);
    EXPECT_EQ(list[0].collectionContract, p.contractAddress().toLower());
    EXPECT_EQ(list[0].projectId, p.projectId());
    EXPECT_EQ(list[0].ticketId, 1);
    EXPECT_EQ(list[0].date, QDate(2024, 3, 9));
    EXPECT_EQ(list[0].imageUrl->text(), QStringLiteral("https://images.example/t.png"));
    EXPECT_FALSE(list[1].date);
    EXPECT_TRUE(list[1].imageUrl);
    EXPECT_FALSE(list[2].date);
    EXPECT_FALSE(list[2].imageUrl);
    EXPECT_EQ(list[3].type, Scheduled::HoldingType::raffleWin);
    EXPECT_FALSE(list[3].isDelegate);

    // Only the top level must be a JSON array. An empty array gives an empty list, while an
    // object, non-JSON text or empty input throws.
    EXPECT_TRUE(decodeScheduledList("[]").isEmpty());
    EXPECT_THROW(decodeScheduledList(R"({"type": "live-pass"})"), Platform::DecodingError);
    EXPECT_THROW(decodeScheduledList("nonsense"), Platform::DecodingError);
    EXPECT_THROW(decodeScheduledList(""), Platform::DecodingError);
}

// The dates must decode to the same day under locales whose default calendars or digits differ.
// The default locale is restored afterwards.
TEST_F(HoldingsTest, DatesReadTheSameUnderAnyLocale)
{
    const QByteArray list = json({scheduledJson(familyProject(), 1)});
    const QLocale before;
    for (const char *name : {"th_TH", "ar_SA", "fa_IR", "ja_JP"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QList<Scheduled> decoded = decodeScheduledList(list);
        ASSERT_EQ(decoded.size(), 1) << name;
        EXPECT_EQ(decoded[0].date, QDate(2024, 3, 9)) << name;
    }
    QLocale::setDefault(before);
}

TEST_F(HoldingsTest, OwnedList)
{
    // Of the five elements, the record keyed "contractAddress" is dropped along with the plain
    // string. That leaves good, plain and big, in that order.
    const QJsonObject good{{"projectId", 3}, {"contract", "0xabc"}, {"tokenId", 3000005}, {"imageUrl", "https://i.example/a.png"}};
    QJsonObject renamed = good;
    renamed.remove(QLatin1String("contract"));
    renamed.insert(QLatin1String("contractAddress"), "0xabc");
    QJsonObject plain = good;
    plain.remove(QLatin1String("imageUrl"));
    // This token id is larger than a double can hold exactly, so its last digit would change if
    // the decoder passed it through a double.
    const QJsonObject big{{"projectId", 0}, {"contract", "0xabc"}, {"tokenId", 9007199254740993LL}};

    const QList<Owned> list = decodeOwnedList(json({good, renamed, plain, QJsonValue("x"), big}));
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].contractAddress, QStringLiteral("0xabc"));
    EXPECT_EQ(list[0].tokenId, 3000005);
    EXPECT_EQ(list[0].projectId, 3);
    EXPECT_FALSE(list[1].imageUrl);
    EXPECT_EQ(list[2].tokenId, 9007199254740993LL) << "64-bit ids keep every digit";
    // The two records differ only in imageUrl, so equality of Owned records includes the image.
    EXPECT_NE(list[0], list[1]);
    EXPECT_EQ(list[0], decodeOwnedList(json({good})).first());
    EXPECT_THROW(decodeOwnedList(R"({"contract": "0xabc"})"), Platform::DecodingError);
}

TEST_F(HoldingsTest, ItemsOfKnownProjects)
{
    const Project family = familyProject();
    const Project unset = unsetProject();
    // The element with an unknown contract still decodes into the list. It is only dropped when
    // items are made, which is why there are four scheduled records but three items.
    QList<Scheduled> scheduled = decodeScheduledList(json({
        scheduledJson(family, 1, "mint-pass"),
        scheduledJson(unset, 2, "studio-visit"), // found by contract and project id
        QJsonObject{{"type", "live-pass"}, {"collectionContract", "0x00000000000000000000000000000000000000aa"},
                    {"projectId", 1}, {"ticketId", 3}}, // unknown project: dropped
        scheduledJson(family, 4, "raffle-entry"),
    }));
    ASSERT_EQ(scheduled.size(), 4);
    const QList<ScheduledItem> items = scheduledItems(scheduled);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].type(), ItemType::mintPass);
    EXPECT_EQ(items[0].project().identifier(), family.identifier());
    EXPECT_EQ(items[0].ticketId(), 1);
    EXPECT_EQ(items[0].date(), QDate(2024, 3, 9));
    EXPECT_TRUE(items[0].isMintable());
    EXPECT_FALSE(items[0].isDelegate());
    EXPECT_EQ(items[1].project().identifier(), unset.identifier());
    EXPECT_EQ(items[1].type(), ItemType::studioVisit);
    EXPECT_EQ(items[2].type(), ItemType::raffleEntry);

    // The first record gets its project from the token even though its project id is zero and its
    // contract is uppercased apart from the prefix. The second has a contract in neither set, so
    // it is dropped despite carrying a project id.
    const QList<Owned> owned = {
        {0, family.contractAddress().toUpper().replace(QLatin1String("0X"), QLatin1String("0x")), family.tokenId(7), std::nullopt},
        {family.projectId(), unset.contractAddress(), 5, std::nullopt}, // contract in neither set: no project by token
        {99, family.contractAddress(), family.tokenId(8), Platform::UrlText(QStringLiteral("https://i.example/8.png"))},
    };
    const QList<OwnedItem> ownedList = ownedItems(owned);
    ASSERT_EQ(ownedList.size(), 2);
    EXPECT_EQ(ownedList[0].type(), ItemType::owned);
    EXPECT_EQ(ownedList[0].project().identifier(), family.identifier());
    EXPECT_EQ(ownedList[0].tokenId(), family.tokenId(7));
    EXPECT_EQ(ownedList[1].tokenId(), family.tokenId(8)) << "the record's own project id plays no part";
    EXPECT_EQ(ownedList[1].imageUrl()->text(), QStringLiteral("https://i.example/8.png"));
}

TEST_F(HoldingsTest, ItemIdentityAndWallet)
{
    const Project p = familyProject();
    // Items a and b share a project and ticket but differ in type, date, both flags and image.
    // They still compare and hash equal, so identity rests on project and ticket alone.
    const ScheduledItem a(ItemType::livePass, p, 7, QDate(2024, 1, 1), false, true, std::nullopt);
    const ScheduledItem b(ItemType::raffleWin, p, 7, std::nullopt, true, false, Platform::UrlText(QStringLiteral("https://x.example")));
    const ScheduledItem c(ItemType::livePass, p, 8, QDate(2024, 1, 1), false, true, std::nullopt);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, c);
    EXPECT_EQ(QSet<ScheduledItem>({a, b, c}).size(), 2);

    Project renamed = unsetProject();
    // Owned items likewise ignore the image but differ when the project differs.
    const OwnedItem o1(p, 5, std::nullopt), o2(p, 5, Platform::UrlText(QStringLiteral("https://x.example"))), o3(renamed, 5, std::nullopt);
    EXPECT_EQ(o1, o2);
    EXPECT_EQ(qHash(o1), qHash(o2));
    EXPECT_NE(o1, o3);

    const QString address = QStringLiteral("0x1234567890abcdef1234567890abcdef12345678");
    // Wallets compare by address only: the holdings are ignored, and changing the case of the
    // address makes them unequal.
    const Wallet w1{address, {a}, {o1}};
    const Wallet w2{address, {}, {}};
    EXPECT_EQ(w1, w2);
    EXPECT_NE(w1, (Wallet{address.toUpper(), {}, {}}));
    // The short form is up to six leading characters, "...", and the last four. A four-character
    // address is therefore shown twice, and a ten-character one splits into six and four.
    EXPECT_EQ(w1.truncatedAddress(), QStringLiteral("0x1234...5678"));
    EXPECT_EQ(w1.truncatedAddress().size(), 13);
    EXPECT_EQ((Wallet{QStringLiteral("abcd"), {}, {}}).truncatedAddress(), QStringLiteral("abcd...abcd"));
    EXPECT_EQ((Wallet{QStringLiteral("0123456789"), {}, {}}).truncatedAddress(), QStringLiteral("012345...6789"));
}

TEST(HoldingKinds, TextsOfTheKinds)
{
    QSet<QString> raw, labels;
    // The loop walks every holding kind by index. It checks that each raw text is lowercase words
    // joined by hyphens, that it parses back to the same kind, and that each kind maps to the item
    // type with the same index.
    for (int i = 0; i < Scheduled::holdingTypeCount; ++i) {
        const auto kind = Scheduled::HoldingType(i);
        const QString text = Scheduled::rawValue(kind);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z]+(-[a-z]+)*$")).match(text).hasMatch()) << text.toStdString();
        EXPECT_EQ(Scheduled::holdingTypeFromRawValue(text), kind);
        EXPECT_EQ(int(ItemTypes::fromHoldingType(kind)), i);
        raw.insert(text);
        labels.insert(ItemTypes::rawValue(ItemType(i)));
        EXPECT_EQ(ItemTypes::mintedValue(ItemType(i)), ItemTypes::mintedValue(ItemType(i)).toLower());
    }
    // Seven distinct raw texts and seven distinct labels mean no two kinds share either text.
    EXPECT_EQ(raw.size(), 7);
    EXPECT_EQ(labels.size(), 7);
    // The minted value does not have to be unique: the two raffle kinds share one, while print
    // claims have their own.
    EXPECT_EQ(ItemTypes::mintedValue(ItemType::raffleEntry), ItemTypes::mintedValue(ItemType::raffleWin));
    EXPECT_NE(ItemTypes::mintedValue(ItemType::printClaim), ItemTypes::mintedValue(ItemType::raffleEntry));
    // The owned type stands outside the scheduled kinds. Its label is uppercase, it is left out of
    // the scheduled values, and its minted text does not parse as a holding kind.
    EXPECT_EQ(ItemTypes::rawValue(ItemType::owned), QStringLiteral("OWNED"));
    EXPECT_EQ(ItemTypes::mintedValue(ItemType::owned), QStringLiteral("owned"));
    EXPECT_EQ(ItemTypes::allScheduledValues().size(), 7);
    EXPECT_FALSE(ItemTypes::allScheduledValues().contains(ItemType::owned));
    EXPECT_FALSE(Scheduled::holdingTypeFromRawValue(QStringLiteral("owned")));
}
