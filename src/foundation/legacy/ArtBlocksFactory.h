#pragma once

#include <QString>

namespace Core {

// Token ids of multi-project contracts in their text form: the project id's digits followed
// by the token's index written with at least six digits (project 0 has no prefix). Numbers
// are read and written in ASCII digits whatever the locale, without limit on their length.
class ArtBlocksFactory
{
public:
    ArtBlocksFactory() = delete;

    // The third contract that projectIdForToken() knows. Safe to read and set from any thread.
    static QString contractAddress();
    static void setContractAddress(const QString &address);

    // "95" and "12" give "95000012"; project "0" and "007" give "7"; an index that is no
    // whole number comes back unchanged.
    static QString tokenIdFromIndex(const QString &projectId, const QString &index);

    // The project id of a token of a known contract (address compared without regard to
    // case): the token id without its last six characters, "0" for ids of six characters or
    // fewer; "-1" for any other contract.
    static QString projectIdForToken(const QString &contractAddress, const QString &tokenId);

    // The index of a token: the token id after the project id, read as a 64-bit integer and
    // written without leading zeros; the token id unchanged when that is empty or no integer.
    static QString tokenIndex(const QString &projectId, const QString &tokenId);
    static qint64 tokenIndex(const QString &projectId, qint64 tokenId);

    // Project numbers of the catalogue, as texts.
    static const QString &projectIdZero();
    static const QString &projectIdIronConstellations();
    static const QString &projectIdDriftingGardens();
    static const QString &projectIdIronGardens();
    static const QString &projectIdPaperGrids();
    static const QString &projectIdIronMirrors();
    static const QString &projectIdBorrowedStrata();
    static const QString &projectIdMoltenOrchards();
    static const QString &projectIdRainAgain();
    static const QString &projectIdRestlessHarbours();
    static const QString &projectIdHollowMirrors();
};

// Contract addresses of the older module.
namespace Constants {

enum class EthereumNetwork { goerli, mainnet };

// The Art Blocks contract, the first contract that ArtBlocksFactory knows.
QString artBlocksContractAddress();
// The civara collection's contract (lower case), the second one.
QString civaraContractAddress();
QString civaraMintContractAddress();
QString civaraCheckinContractAddress();
QString civaraGalleryContractAddress();
QString civaraPreviewContractAddress();

} // namespace Constants

} // namespace Core
