/*
 * Checks the platform AES-256-GCM helper by sealing and opening known-answer vectors. It confirms
 * that a change to key, nonce, ciphertext, tag or additional data, or a wrong size, makes open
 * give no value, and that random nonces round-trip. It also checks that openBase64 names the first
 * failed check, and ends with strict Base64 decoding and encoding.
 */
#include "platform/AesGcm.h"
#include "platform/Base64.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One known-answer case. An empty field is an empty QByteArray, so the first vector seals no data
// and checks the tag alone.
struct Vector
{
    const char *name;
    // aad is authenticated with the tag but not encrypted, so open must be given the same bytes
    // again.
    QByteArray key, nonce, plain, aad, ciphertext, tag;
};

// Published AES-256-GCM vectors (McGrew and Viega, test cases 13, 14 and 16).
const Vector kVectors[] = {
    {"empty", hex("0000000000000000000000000000000000000000000000000000000000000000"), hex("000000000000000000000000"), {}, {},
     {}, hex("530f8afbc74536b9a963b4f1c4cb738b")},
    {"one block", hex("0000000000000000000000000000000000000000000000000000000000000000"),
     hex("000000000000000000000000"), hex("00000000000000000000000000000000"), {},
     hex("cea7403d4d606b6e074ec5d3baf39d18"), hex("d0d1c8a799996bf0265b98b5d48ab919")},
    {"with additional data", hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"),
     hex("cafebabefacedbaddecaf888"),
     hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"),
     hex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
     hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"),
     hex("76fc6ece0f4e1768cddf8853bb2d551b")},
};

} // namespace

// Each vector must seal to exactly its ciphertext and tag, and open back to its plaintext.
// Comparing hex strings makes a mismatch print as readable digits.
TEST(AesGcm, PublishedVectorsSealAndOpen)
{
    for (const Vector &v : kVectors) {
        const auto sealed = AesGcm::seal(v.key, v.nonce, v.plain, v.aad);
        ASSERT_TRUE(sealed) << v.name;
        EXPECT_EQ(sealed->ciphertext.toHex(), v.ciphertext.toHex()) << v.name;
        EXPECT_EQ(sealed->tag.toHex(), v.tag.toHex()) << v.name;

        // SealedBox is brace-initialized in field order: nonce, ciphertext, tag.
        const auto opened = AesGcm::open(v.key, {v.nonce, v.ciphertext, v.tag}, v.aad);
        ASSERT_TRUE(opened) << v.name;
        EXPECT_EQ(opened->toHex(), v.plain.toHex()) << v.name;
    }
}

TEST(AesGcm, AnyAlterationOrWrongSizeFailsToOpen)
{
    // The vector with additional data and several blocks of text, so every input to open is
    // non-empty and can be altered.
    const Vector &v = kVectors[2];
    const AesGcm::SealedBox good{v.nonce, v.ciphertext, v.tag};
    // Flips the lowest bit of one byte, the smallest possible change. data is taken by value, so
    // the vector itself stays intact.
    const auto flipped = [](QByteArray data, int index) {
        data[index] = char(data.at(index) ^ 0x01);
        return data;
    };
    struct Case
    {
        const char *name;
        QByteArray key;
        AesGcm::SealedBox box;
        QByteArray aad;
    };
    // Each case changes one thing from the good box: a flipped bit in key, nonce, ciphertext or
    // tag, dropped additional data, a 12-byte tag, an 8-byte nonce, or a 16-byte key. Every one
    // must give no value.
    const Case cases[] = {
        {"wrong key", flipped(v.key, 31), good, v.aad},
        {"altered nonce", v.key, {flipped(v.nonce, 0), v.ciphertext, v.tag}, v.aad},
        {"altered ciphertext", v.key, {v.nonce, flipped(v.ciphertext, 10), v.tag}, v.aad},
        {"altered tag", v.key, {v.nonce, v.ciphertext, flipped(v.tag, 15)}, v.aad},
        {"missing additional data", v.key, good, {}},
        {"short tag", v.key, {v.nonce, v.ciphertext, v.tag.left(12)}, v.aad},
        {"short nonce", v.key, {v.nonce.left(8), v.ciphertext, v.tag}, v.aad},
        {"128-bit key", v.key.left(16), good, v.aad},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(AesGcm::open(c.key, c.box, c.aad).has_value()) << c.name;

    // seal refuses wrong sizes too: a 16-byte key and an 11-byte nonce.
    EXPECT_FALSE(AesGcm::seal(v.key.left(16), v.nonce, v.plain).has_value());
    EXPECT_FALSE(AesGcm::seal(v.key, v.nonce.left(11), v.plain).has_value());
}

// Two calls give nonces of kNonceSize that differ. A box sealed with one opens with the same key
// and no additional data.
TEST(AesGcm, RandomNoncesRoundTrip)
{
    const QByteArray key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const QByteArray first = AesGcm::randomNonce();
    const QByteArray second = AesGcm::randomNonce();
    EXPECT_EQ(first.size(), AesGcm::kNonceSize);
    EXPECT_NE(first, second);
    const auto sealed = AesGcm::seal(key, first, "{\"address\":\"0x\"}");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(AesGcm::open(key, *sealed), QByteArray("{\"address\":\"0x\"}"));
}

TEST(AesGcm, OpensBase64PartsOrNamesTheFirstFailedCheck)
{
    // The one-block vector, whose three parts encode to valid Base64.
    const Vector &v = kVectors[1];
    const QString nonce = QString::fromLatin1(Base64::encode(v.nonce));
    const QString ciphertext = QString::fromLatin1(Base64::encode(v.ciphertext));
    const QString tag = QString::fromLatin1(Base64::encode(v.tag));
    using Failure = AesGcm::OpenFailure;

    // openBase64 returns a variant holding either the plaintext or the OpenFailure of the first
    // check that failed.
    const auto opened = AesGcm::openBase64(v.key, nonce, ciphertext, tag);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(opened));
    EXPECT_EQ(std::get<QByteArray>(opened), v.plain);

    // Each case breaks several things, and the expected failure shows the order of checks. Nonce
    // text comes first, even with no key, then nonce size ("AAAA" is 3 bytes). Tag text is checked
    // before ciphertext text, then tag size before key size, and authentication last.
    const std::tuple<const char *, QByteArray, QString, QString, QString, Failure> cases[] = {
        {"nonce text, before all else", {}, "!", "!", "!", Failure::nonceNotBase64},
        {"nonce size", v.key, "AAAA", ciphertext, tag, Failure::nonceSize},
        {"tag text, before the ciphertext", v.key, nonce, "!", "!", Failure::tagNotBase64},
        {"ciphertext text", v.key, nonce, "!", tag, Failure::ciphertextNotBase64},
        {"tag size, before the key", {}, nonce, ciphertext, "AAAA", Failure::tagSize},
        {"unset key", {}, nonce, ciphertext, tag, Failure::keySize},
        {"wrong key", QByteArray(32, 'k'), nonce, ciphertext, tag, Failure::authentication},
    };
    for (const auto &[name, key, n, c, t, failure] : cases) {
        const auto result = AesGcm::openBase64(key, n, c, t);
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << name;
        EXPECT_EQ(std::get<Failure>(result), failure) << name;
    }
}

// decode accepts only the standard alphabet with '=' padding: a length that is a multiple of four,
// at most two '=' and only at the end, no whitespace, no URL-safe letters. The empty text decodes
// to an empty array, not to no value.
TEST(Base64, StrictDecoding)
{
    const std::pair<const char *, std::optional<QByteArray>> cases[] = {
        {"", QByteArray()},
        {"Zg==", QByteArray("f")},
        {"Zm8=", QByteArray("fo")},
        {"Zm9v", QByteArray("foo")},
        {"+/+/", QByteArray::fromHex("fbffbf")},
        {"Zg", std::nullopt},       // padding missing
        {"Zm9", std::nullopt},
        {"Zg=", std::nullopt},
        {"Z===", std::nullopt},     // too much padding
        {"Zg==Zg==", std::nullopt}, // padding inside
        {"Zm 9v", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {" Zm9v", std::nullopt},
        {"Zm-_", std::nullopt},     // URL-safe alphabet is not standard
        {"Zm9*", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        // Both overloads, byte view and QString, must agree on every case.
        EXPECT_EQ(Base64::decode(QByteArrayView(text)), expected) << '"' << text << '"';
        EXPECT_EQ(Base64::decode(QString::fromLatin1(text)), expected) << '"' << text << '"';
    }
    // A character outside the Base64 alphabet in the QString form is refused.
    EXPECT_FALSE(Base64::decode(QStringLiteral("Zm9\u00e9")).has_value());
    // Four bytes encode to eight characters: one full group, then a group of one byte padded with
    // "==".
    EXPECT_EQ(Base64::encode("foob"), QByteArray("Zm9vYg=="));
}
