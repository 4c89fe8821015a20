/*
 * Maps the header's two artist enums onto constant catalogue rows, and answers every per-artist
 * question from the row at the case's index. Each enum's case order must match its table's row
 * order, because the case value is used directly as the row index. A contract address comes from
 * the row, or from the factory when the row has none. A media link joins a base address read from
 * the build settings with the contract and the token number.
 */
#include "foundation/legacy/CollectionArtists.h"

#include "foundation/legacy/ArtBlocksFactory.h"
#include "platform/BuildSettings.h"

#include <array>

namespace Core {

namespace {

// Chooses how assetUrl builds a token's link: which server base setting it uses, whether the
// contract is part of the path, and which file extension it ends with.
enum class Media { page, video, secondServerVideo, thirdServerStill };

struct Row
{
    const char *projectName;
    const char *artistName;
    const char *fixedContract;   // null: ArtBlocksFactory::contractAddress()
    Media media;
};

// Catalogue rows: Vantor projects 1 to 6, then four projects of other contracts.
constexpr std::array<Row, 10> kNorthlight{{
    {"Iron Constellations", "Kaito Lindqvist", nullptr, Media::page},
    {"Drifting Gardens", "Otto Duarte", nullptr, Media::page},
    {"Iron Gardens", "Hana Dunmore", nullptr, Media::page},
    {"Paper Grids", "Tomasz Corvin", nullptr, Media::page},
    {"Iron Mirrors", "Hana Halloran", nullptr, Media::page},
    {"Borrowed Strata", "Ada Halloran", nullptr, Media::page},
    {"Untitled (Blue)", "Ninefold", "0x558C1530a493AFBb8B64cB580FaC27CD8995EFeb", Media::video},
    {"Tidal Echoes", "Quiet Machines", "0xF3e0b6E9aBa45Ee6EBC57f4590641e1F037860cf", Media::secondServerVideo},
    {"Woven Fields", "Mateo Whitlock", "0x236D31dEF0b9D2993134b65aB3ADF32b1CC8fA65", Media::video},
    {"Quod", "Uma Castellan", "0x7c027AAddbfE258B6736c838ACDC4BBe92537f2f", Media::thirdServerStill},
}};

// Catalogue rows: Vantor projects 7 to 11, then one project of its own contract.
constexpr std::array<Row, 6> kSaltmarsh{{
    {"Molten Orchards", "Cato Dunmore", nullptr, Media::page},
    {"Rain, Again", "Cato Ellery", nullptr, Media::page},
    {"Restless Harbours", "Wren Grünewald", nullptr, Media::page},
    {"Field_Notes", "Jonas Eskildsen", nullptr, Media::page},
    {"Glass Mirrors", "Dario Halloran", nullptr, Media::page},
    {"Hollow Signals", "Noor Whitlock", "0x14697F0603577aA6c55e0d19d3572186e5761B15", Media::page},
}};

// A row without a fixed address asks the factory on every call, so all such rows follow whatever
// the factory returns.
QString contractOf(const Row &row)
{
    return row.fixedContract ? QString::fromLatin1(row.fixedContract) : ArtBlocksFactory::contractAddress();
}

QString mintingMessage(const Row &row)
{
    return QStringLiteral("Minting ") + QString::fromUtf8(row.projectName) + QStringLiteral(": ") + QString::fromUtf8(row.artistName);
}

// Reads one base address from the shared build settings on every call, and the link is built from
// that text unchanged.
QString base(const char *key)
{
    return Platform::BuildSettings::shared().value(QString::fromLatin1(key));
}

} // namespace

std::optional<NorthlightArtist> NorthlightArtist::fromNumber(qint64 number)
{
    // The upper bound is the table size, so 1 to 10 are accepted; 0 and negative numbers give
    // none.
    if (number < 1 || number > qint64(kNorthlight.size()))
        return std::nullopt;
    // The number is one-based and the case is zero-based: 8 gives Case 7, the eighth row.
    return NorthlightArtist(Case(number - 1));
}

int NorthlightArtist::number() const
{
    const int index = int(m_case);
    // Only the six rows on the shared contract get a number: index 2 gives 3 and index 7 gives 0.
    return index < 6 ? index + 1 : 0;
}

// at() checks the index, so a Case value outside the table throws std::out_of_range instead of
// reading past the table.
QString NorthlightArtist::contractAddress() const { return contractOf(kNorthlight.at(size_t(m_case))); }
QString NorthlightArtist::projectName() const { return QString::fromUtf8(kNorthlight.at(size_t(m_case)).projectName); }
QString NorthlightArtist::artistName() const { return QString::fromUtf8(kNorthlight.at(size_t(m_case)).artistName); }
QString NorthlightArtist::mintingMessage() const { return Core::mintingMessage(kNorthlight.at(size_t(m_case))); }

QUrl NorthlightArtist::assetUrl(qint64 tokenNumber) const
{
    const Row &row = kNorthlight.at(size_t(m_case));
    const QString n = QString::number(tokenNumber);
    // The switch handles each of the four Media values. For token 42, a page row gives
    // <legacyMediaServerBase><contract>/42.html.
    switch (row.media) {
    case Media::page: return QUrl(base("legacyMediaServerBase") + contractOf(row) + QLatin1Char('/') + n + QStringLiteral(".html"));
    case Media::video: return QUrl(base("legacyMediaServerBase") + contractOf(row) + QLatin1Char('/') + n + QStringLiteral(".mp4"));
    case Media::secondServerVideo:
        return QUrl(base("legacyMediaServerBase2") + contractOf(row) + QLatin1Char('/') + n + QStringLiteral(".mp4"));
    // Links to the third server carry no contract, only the token number: token 42 gives
    // <legacyMediaServerBase3>42.png.
    case Media::thirdServerStill: return QUrl(base("legacyMediaServerBase3") + n + QStringLiteral(".png"));
    }
    // Reached only for a Media value outside the enumerators, which yields an empty URL.
    return {};
}

std::optional<SaltmarshArtist> SaltmarshArtist::fromNumber(qint64 number)
{
    // The bounds are written out rather than taken from the table; 7 to 12 match its six rows.
    if (number < 7 || number > 12)
        return std::nullopt;
    return SaltmarshArtist(Case(number - 7));
}

// The inverse of fromNumber: Case 0 gives 7 and Case 5 gives 12.
int SaltmarshArtist::number() const { return int(m_case) + 7; }
QString SaltmarshArtist::contractAddress() const { return contractOf(kSaltmarsh.at(size_t(m_case))); }
QString SaltmarshArtist::projectName() const { return QString::fromUtf8(kSaltmarsh.at(size_t(m_case)).projectName); }
QString SaltmarshArtist::artistName() const { return QString::fromUtf8(kSaltmarsh.at(size_t(m_case)).artistName); }
QString SaltmarshArtist::mintingMessage() const { return Core::mintingMessage(kSaltmarsh.at(size_t(m_case))); }

} // namespace Core
