// The older module's token helpers: token id <-> index texts, project ids of known
// contracts, and the two collection-artist enumerations.
#include "foundation/legacy/ArtBlocksFactory.h"
#include "foundation/legacy/CollectionArtists.h"

#include <QThread>
#include <gtest/gtest.h>

using namespace Core;

namespace {
// Matching of this address is case-insensitive, as the lowercased use below shows.
const QString kVantor = QStringLiteral("0x7d529975DcB6de0703b4aB7Ed013E50181d960E9");
}

// Project and index combine as project × 1,000,000 + index, kept as decimal text. For example,
// "95" and "12" give "95000012", "0" and "000042" give "42", and an index of seven digits or more
// is simply appended. An index that is not ASCII digits is returned unchanged, though a leading
// "+" is accepted.
TEST(LegacyTokens, TokenIdFromIndex)
{
    struct Case { const char *project, *index, *tokenId; };
    const Case cases[] = {
        {"95", "12", "95000012"},
        {"0", "000042", "42"},
        {"0", "0", "0"},
        {"95", "1234567", "951234567"},
        {"3", "123456789012345678901234567890", "3123456789012345678901234567890"},   // beyond 64 bits, all digits kept
        {"95", "twelve", "twelve"},
        {"95", "", ""},
        {"95", "1.5", "1.5"},
        {"95", " 12", " 12"},
        {"95", "\u0661\u0662", "\u0661\u0662"},   // only ASCII digits count
        {"95", "+7", "95000007"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArtBlocksFactory::tokenIdFromIndex(QString::fromUtf8(c.project), QString::fromUtf8(c.index)), QString::fromUtf8(c.tokenId))
            << c.project << " " << c.index;
}

// For a known contract the project is the token id divided by 1,000,000, so ids below a million
// give "0". The hex address is matched case-insensitively. An unknown or empty contract gives
// "-1".
TEST(LegacyTokens, ProjectIdForToken)
{
    const QString artBlocks = Constants::artBlocksContractAddress();
    const QString civara = Constants::civaraContractAddress();
    struct Case { QString contract; const char *tokenId; const char *project; };
    const Case cases[] = {
        {artBlocks, "120000456", "120"},
        {artBlocks, "7000001", "7"},
        {artBlocks, "123456", "0"},
        {artBlocks, "5", "0"},
        {artBlocks.toUpper().replace(QLatin1Char('X'), QLatin1Char('x')), "120000456", "120"},
        {civara, "123", "0"},
        {civara, "654321", "0"},
        {civara.toUpper(), "9000001", "9"},
        {kVantor.toLower(), "11000002", "11"},
        {QStringLiteral("0x0000000000000000000000000000000000000001"), "120000456", "-1"},
        {QString(), "1", "-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArtBlocksFactory::projectIdForToken(c.contract, QString::fromLatin1(c.tokenId)), QString::fromLatin1(c.project))
            << c.contract.toStdString() << " " << c.tokenId;
}

// When the token id starts with the project, the remainder is read as a 64-bit number, so
// "95000012" with "95" gives "12". When the prefix is missing, the remainder is empty, or it does
// not fit 64 bits, the token id comes back unchanged. "1-5" becomes "-5" because the remainder
// parses as a signed number.
TEST(LegacyTokens, TokenIndex)
{
    struct Case { const char *project, *tokenId, *index; };
    const Case cases[] = {
        {"95", "95000012", "12"},
        {"0", "5", "5"},
        {"7", "7", "7"},
        {"95", "abc", "abc"},
        {"95", "12000003", "12000003"},
        {"1", "199999999999999999999", "199999999999999999999"},   // the rest does not fit 64 bits
        {"1", "1-5", "-5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArtBlocksFactory::tokenIndex(QString::fromLatin1(c.project), QString::fromLatin1(c.tokenId)), QString::fromLatin1(c.index))
            << c.project << " " << c.tokenId;

    // The integer overload returns the index as a number: 95000012 with project "95" gives 12.
    EXPECT_EQ(ArtBlocksFactory::tokenIndex(QStringLiteral("95"), qint64(95000012)), 12);
    EXPECT_EQ(ArtBlocksFactory::tokenIndex(QStringLiteral("7"), qint64(7)), 7);
    EXPECT_EQ(ArtBlocksFactory::tokenIndex(QStringLiteral("0"), qint64(5)), 5);
}

TEST(LegacyTokens, TheSettableContractIsTheThirdKnownOne)
{
    // The settable contract starts as a 42-character address, different from the two fixed known
    // contracts.
    const QString initial = ArtBlocksFactory::contractAddress();
    EXPECT_EQ(initial.size(), 42);
    EXPECT_NE(initial.toLower(), Constants::artBlocksContractAddress().toLower());
    EXPECT_NE(initial.toLower(), Constants::civaraContractAddress());

    const QString other = QStringLiteral("0x00000000000000000000000000000000000000aa");
    // Readers on other threads see either value whole while it changes.
    std::atomic<bool> torn{false};
    QThread *reader = QThread::create([&] {
        for (int i = 0; i < 20000; ++i) {
            const QString seen = ArtBlocksFactory::contractAddress();
            if (seen != initial && seen != other)
                torn = true;
        }
    });
    reader->start();
    for (int i = 0; i < 2000; ++i)
        ArtBlocksFactory::setContractAddress(i % 2 ? initial : other);
    reader->wait();
    delete reader;
    EXPECT_FALSE(torn);

    // After the change, the new address is recognised case-insensitively and the old one gives
    // "-1" until it is set again.
    ArtBlocksFactory::setContractAddress(other);
    EXPECT_EQ(ArtBlocksFactory::projectIdForToken(other.toUpper().replace(QLatin1Char('X'), QLatin1Char('x')), QStringLiteral("3000001")), QStringLiteral("3"));
    EXPECT_EQ(ArtBlocksFactory::projectIdForToken(initial, QStringLiteral("3000001")), QStringLiteral("-1"));
    ArtBlocksFactory::setContractAddress(initial);
    EXPECT_EQ(ArtBlocksFactory::projectIdForToken(initial, QStringLiteral("3000001")), QStringLiteral("3"));
}

TEST(LegacyTokens, ConstantsAndProjectIds)
{
    // The main contract constant is all lowercase, and the four role-specific constants are the
    // same address.
    EXPECT_EQ(Constants::civaraContractAddress(), Constants::civaraContractAddress().toLower());
    for (const QString &address : {Constants::civaraMintContractAddress(), Constants::civaraCheckinContractAddress(),
                                   Constants::civaraGalleryContractAddress(), Constants::civaraPreviewContractAddress()})
        EXPECT_EQ(address, Constants::civaraContractAddress());
    EXPECT_EQ(ArtBlocksFactory::projectIdZero(), QStringLiteral("0"));
    // projectIdZero returns a reference to one shared string, so both calls give the same address.
    EXPECT_EQ(&ArtBlocksFactory::projectIdZero(), &ArtBlocksFactory::projectIdZero());
    EXPECT_EQ(ArtBlocksFactory::projectIdHollowMirrors(), QStringLiteral("981"));
}

// Northlight numbers 1 to 10 exist. number() echoes 1 to 6 and gives 0 for 7 to 10, and only 1 to
// 6 use the settable contract. Saltmarsh covers 7 to 12, and all but 12 use the settable contract.
TEST(LegacyTokens, CollectionArtists)
{
    for (qint64 n = 1; n <= 10; ++n) {
        const auto artist = NorthlightArtist::fromNumber(n);
        ASSERT_TRUE(artist) << n;
        EXPECT_EQ(artist->number(), n <= 6 ? n : 0);
        // The minting message is "Minting ", then the project name, then ": ", then the artist
        // name.
        EXPECT_EQ(artist->mintingMessage(), QStringLiteral("Minting ") + artist->projectName() + QStringLiteral(": ") + artist->artistName());
        EXPECT_TRUE(artist->assetUrl(5).isValid());
        EXPECT_EQ(artist->contractAddress() == ArtBlocksFactory::contractAddress(), n <= 6) << n;
    }
    for (const qint64 n : {0, 11, -1})
        EXPECT_FALSE(NorthlightArtist::fromNumber(n)) << n;
    for (qint64 n = 7; n <= 12; ++n) {
        const auto artist = SaltmarshArtist::fromNumber(n);
        ASSERT_TRUE(artist) << n;
        EXPECT_EQ(artist->number(), n);
        EXPECT_EQ(artist->contractAddress() == ArtBlocksFactory::contractAddress(), n <= 11) << n;
    }
    for (const qint64 n : {6, 13})
        EXPECT_FALSE(SaltmarshArtist::fromNumber(n)) << n;

    using N = NorthlightArtist::Case;
    // This case builds its asset URL from the current settable contract address and the index,
    // ending in ".html".
    EXPECT_EQ(NorthlightArtist(N::kaitoLindqvist).assetUrl(42),
              QUrl(QStringLiteral("https://media-dev-a.orvane.example/") + ArtBlocksFactory::contractAddress() + QStringLiteral("/42.html")));
    EXPECT_TRUE(NorthlightArtist(N::ninefold).assetUrl(3).toString().endsWith(QStringLiteral("/3.mp4")));
    EXPECT_TRUE(NorthlightArtist(N::quietMachines).assetUrl(3).toString().startsWith(QStringLiteral("https://media-dev-b.orvane.example/")));
    EXPECT_EQ(NorthlightArtist(N::umaCastellan).assetUrl(3), QUrl(QStringLiteral("https://media-dev-c.orvane.example/stills/3.png")));
    // The ninefold case is the artist for number 7, which is why number() gives 0 for it above.
    EXPECT_EQ(NorthlightArtist(N::ninefold), *NorthlightArtist::fromNumber(7));
}
