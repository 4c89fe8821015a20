/*
 * Exercises the sealed wallet-address text, which is a Base64 nonce, ciphertext and tag joined
 * without separators. The text is opened with AES-GCM under the key held Base64-encoded in the
 * "walletAddressKey" build setting, then read as JSON with an address and a token. The fixture
 * installs that key and captures printed lines before each test, and removes both settings after,
 * so each test starts from the same key. sealed() makes known-good text with a fixed nonce, which
 * the failure tests take apart or alter one piece at a time. WalletAddressProvider cases cover
 * plain addresses, "ethereum:" forms, sealed text, and what gets printed on failure.
 */
#include "PairingTestSupport.h"
#include "pairing/Console.h"
#include "pairing/EncryptedWalletAddress.h"
#include "platform/AesGcm.h"
#include "platform/Base64.h"
#include "support/BuildSettingOverride.h"

#include <gtest/gtest.h>

using namespace Authentication;
using Kind = WalletDecryptionError::Kind;

namespace {

// 64 hex digits make a 32-byte key, the size the AES-GCM helper accepts. The fixture stores it
// Base64-encoded as the build setting, so sealed() and the code under test use the same key.
const QByteArray kTestKey = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// The "0x" prefix and 40 characters after it, 42 in all. The failure cases change exactly these
// two traits (a "0X" prefix, a 41-character cut) to reach InvalidWalletAddress.
const QString kAddress = QStringLiteral("0x52908400098527886E0F7030069857D2E4169EE7");

// The string form of `content` sealed under `key` (OpenSSL through the platform helper).
QString sealed(const QByteArray &content, const QByteArray &key = kTestKey)
{
    // The fixed 12-byte nonce makes the sealed text depend only on key and content. The result is
    // dereferenced at once; every caller in this file passes a 32-byte key.
    const auto box = Platform::AesGcm::seal(key, QByteArray::fromHex("cafebabefacedbaddecaf888"), content);
    // There is no separator: a 12-byte nonce encodes to 16 Base64 characters and a 16-byte tag to
    // 24. The parts are therefore found by position, the first 16 and last 24 characters, with the
    // ciphertext in between.
    return QString::fromLatin1(Platform::Base64::encode(box->nonce) + Platform::Base64::encode(box->ciphertext)
                               + Platform::Base64::encode(box->tag));
}

// arg() inserts the values without escaping, so an address or token holding a quote or backslash
// would not give valid JSON; the values used in this file hold neither.
QByteArray payloadJson(const QString &address, const QString &token = "device-token")
{
    return QStringLiteral(R"({"address":"%1","token":"%2"})").arg(address, token).toUtf8();
}

class WalletAddress : public ::testing::Test
{
protected:
    // Lines the code under test prints, in order; FailedDecryptionIsPrintedWithoutTheInput checks
    // their count and text.
    QStringList printed;
    void SetUp() override
    {
        QuillonTest::setBuildSetting("walletAddressKey", Platform::Base64::encode(kTestKey));
        // The sink captures `this`, so TearDown has to clear it before the fixture goes away.
        setPrintSink([this](const QString &line) { printed.append(line); });
    }
    void TearDown() override
    {
        // Cleared first, so no later print reaches a destroyed fixture.
        setPrintSink({});
        QuillonTest::clearBuildSetting("walletAddressKey");
        // Set only by PreviewSampleOpensFromTheBuildSetting, but cleared after every test so that
        // test can check its absence at the start.
        QuillonTest::clearBuildSetting("previewAuthenticationSample");
    }
};

} // namespace

// fromCombined splits by position only. 40 characters, which is exactly nonce and tag with no
// ciphertext, give no value, while 41 split as 16, 1 and 24. The characters are not decoded at
// this step.
TEST_F(WalletAddress, StringFormSplitsIntoThreeParts)
{
    EXPECT_FALSE(EncryptedWalletAddress::fromCombined(QString(40, 'A')).has_value());
    const QString text = QString(16, 'n') + "c" + QString(24, 't');
    const auto parts = EncryptedWalletAddress::fromCombined(text);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->nonce(), QString(16, 'n'));
    EXPECT_EQ(parts->ciphertext(), "c");
    EXPECT_EQ(parts->tag(), QString(24, 't'));
}

TEST_F(WalletAddress, OpensASealedPayload)
{
    // A space after the JSON is sealed too, and the payload still opens and parses, so trailing
    // whitespace in the content is accepted.
    const auto parts = EncryptedWalletAddress::fromCombined(sealed(payloadJson(kAddress) + " "));
    ASSERT_TRUE(parts);
    // decryptedAuth gives address and token; decryptedAddress gives the address alone from the
    // same text.
    const auto auth = parts->decryptedAuth();
    ASSERT_TRUE(auth.isSuccess());
    EXPECT_EQ(auth.value(), (PairedDevicePayload{kAddress, "device-token"}));
    EXPECT_EQ(parts->decryptedAddress().value(), kAddress);
}

// The cases follow the order of the checks. Several hold two faults, and the expected kind is that
// of the check that runs first.
TEST_F(WalletAddress, EachFailureInTheOrderOfTheSteps)
{
    const QString good = sealed(payloadJson(kAddress));
    // The same split that fromCombined makes: 16 nonce characters, 24 tag characters, the rest
    // ciphertext.
    const QString nonce = good.left(16), tag = good.right(24), ciphertext = good.mid(16, good.size() - 40);
    QString alteredTag = tag;
    // Swaps the first tag character for another Base64 letter, so the tag still decodes to 16
    // bytes and only authentication can fail.
    alteredTag[0] = alteredTag[0] == 'A' ? 'B' : 'A';

    struct Case
    {
        const char *name;
        QString text;
        Kind kind;
    };
    // A bad nonce is reported though the ciphertext is broken too. "AAAAAAAAAAAAAA==" is valid
    // Base64 of 10 bytes, so only the nonce size fails. A broken tag is reported before a broken
    // ciphertext. 24 'A's decode to 18 bytes, caught when the box is built. A wrong key fails the
    // same way as an altered tag. A payload that is not JSON or lacks the token is InvalidData,
    // and the address checks come last.
    const Case cases[] = {
        {"nonce not Base64", "!" + nonce.mid(1) + "!" + ciphertext.mid(1) + tag, Kind::FailedToCreateNonceData},
        {"nonce of 10 bytes", "AAAAAAAAAAAAAA==" + ciphertext + tag, Kind::FailedToCreateNonce},
        {"tag not Base64, ciphertext neither", nonce + "!!!!" + ciphertext + "*" + tag.mid(1), Kind::FailedToCreateTagData},
        {"ciphertext not Base64", nonce + "!!!!" + ciphertext + tag, Kind::FailedToCreateCiphertextData},
        {"tag of 18 bytes", nonce + ciphertext + QString(24, 'A'), Kind::FailedToCreateSealedBox},
        {"altered tag", nonce + ciphertext + alteredTag, Kind::FailedToOpenSealedBox},
        {"other key", sealed(payloadJson(kAddress), QByteArray(32, '\x07')), Kind::FailedToOpenSealedBox},
        {"content not JSON", sealed("0x52908400098527886E0F7030069857D2E4169EE7"), Kind::InvalidData},
        {"content without token", sealed(QStringLiteral(R"({"address":"%1"})").arg(kAddress).toUtf8()), Kind::InvalidData},
        {"address with 0X", sealed(payloadJson("0X" + kAddress.mid(2))), Kind::InvalidWalletAddress},
        {"address of 41 characters", sealed(payloadJson(kAddress.left(41))), Kind::InvalidWalletAddress},
    };
    for (const Case &c : cases) {
        const auto parts = EncryptedWalletAddress::fromCombined(c.text);
        ASSERT_TRUE(parts) << c.name;
        const auto opened = parts->decryptedAuth();
        ASSERT_TRUE(opened.isFailure()) << c.name;
        EXPECT_EQ(opened.error().kind(), c.kind) << c.name << ": " << opened.error().description().toStdString();
        // Both entry points must report the same kind for the same text.
        EXPECT_EQ(parts->decryptedAddress().error().kind(), c.kind) << c.name;
    }
}

// An empty setting and a valid Base64 text of only 5 bytes both give KeyUnavailable, with the
// setting's name in the description.
TEST_F(WalletAddress, UnsetKeyIsAClearFailure)
{
    const QString good = sealed(payloadJson(kAddress));
    for (const QByteArray &key : {QByteArray(""), QByteArray("c2hvcnQ=")}) {
        QuillonTest::setBuildSetting("walletAddressKey", key);
        // good has more than 40 characters, so fromCombined yields a value and is dereferenced
        // directly.
        const auto opened = EncryptedWalletAddress::fromCombined(good)->decryptedAuth();
        ASSERT_TRUE(opened.isFailure());
        EXPECT_EQ(opened.error().kind(), Kind::KeyUnavailable);
        EXPECT_TRUE(opened.error().description().contains("walletAddressKey"));
    }
}

TEST_F(WalletAddress, AddressFromEveryInputForm)
{
    const QString noPrefix = "ab" + kAddress.mid(2); // 42 characters, not "0x"
    // A 42-character "0x" address comes back unchanged, and a case-sensitive "ethereum:" prefix is
    // removed. A text that splits at '@' into exactly two pieces keeps the first, even without
    // "0x". Sealed text, with or without the prefix, is opened and gives the address inside.
    // Anything else, "short" included, gives no value.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {kAddress, kAddress},
        {"0x" + QString(40, 'z'), "0x" + QString(40, 'z')}, // digits are not checked
        {"ethereum:" + kAddress, kAddress},
        {"ethereum:" + kAddress + "@1", kAddress},
        {noPrefix + "@137", noPrefix},
        {"Ethereum:" + kAddress, std::nullopt}, // the prefix is case-sensitive: tried as a sealed text
        {kAddress + "@1@2", std::nullopt},      // three pieces: tried as a sealed text
        {kAddress + "@", std::nullopt},         // one piece: tried as a sealed text
        {"short", std::nullopt},
        {sealed(payloadJson(kAddress)), kAddress},
        {"ethereum:" + sealed(payloadJson(kAddress)), kAddress},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(WalletAddressProvider::walletAddress(input), expected) << input.toStdString();
}

TEST_F(WalletAddress, FailedDecryptionIsPrintedWithoutTheInput)
{
    // A 32-byte key other than the one in the build setting, so the text splits but fails to open.
    const QString input = sealed(payloadJson(kAddress), QByteArray(32, '\x01'));
    EXPECT_FALSE(WalletAddressProvider::walletAddress(input).has_value());
    ASSERT_EQ(printed.size(), 1);
    // The printed line names the failure kind in lower camel case and holds none of the input
    // text.
    EXPECT_EQ(printed.first(), "Couldn't decrypt wallet address. failedToOpenSealedBox");

    printed.clear();
    EXPECT_FALSE(WalletAddressProvider::walletAddress("short").has_value());
    EXPECT_TRUE(printed.isEmpty()); // no sealed form: silent
}

// With the setting absent there is no preview payload. Once it holds sealed text, the payload
// opens with the key from walletAddressKey.
TEST_F(WalletAddress, PreviewSampleOpensFromTheBuildSetting)
{
    EXPECT_FALSE(PreviewAuthentication::pairedDeviceAuthenticationPayload().has_value());
    // Sealed text is Base64 and so all ASCII, which toLatin1 keeps byte for byte.
    QuillonTest::setBuildSetting("previewAuthenticationSample", sealed(payloadJson(kAddress, "preview-token")).toLatin1());
    EXPECT_EQ(PreviewAuthentication::pairedDeviceAuthenticationPayload(),
              (PairedDevicePayload{kAddress, "preview-token"}));
}
