/*
 * Converts between token ids of multi-project contracts and their project id and index. It works
 * on decimal digit text, so only readInteger is bound to 64 bits. tokenIdFromIndex builds an id by
 * padding the index to six digits after the project id; tokenIndex reverses it by stripping the
 * project id prefix and re-reading the rest. A lock-guarded shared address adds a third contract
 * to the two fixed ones that projectIdForToken accepts.
 */
#include "foundation/legacy/ArtBlocksFactory.h"

#include "foundation/legacy/TextHelpers.h"

#include <QReadWriteLock>
#include <limits>

namespace Core {

namespace {

// Addresses from the catalogue data.
const char *const kArtBlocksContract = "0xa84BbA07931db925306A0799dC6ebD718B8c764d";
const char *const kCivaraContract = "0x1c0acb3dea13519a60a077bbd142880e8427abee";
const char *const kInitialContract = "0x7d529975DcB6de0703b4aB7Ed013E50181d960E9";

// The read-write lock lets concurrent contractAddress calls proceed together while
// setContractAddress excludes them; the value is the initial contract until first set.
struct SharedAddress
{
    QReadWriteLock lock;
    QString value = QString::fromLatin1(kInitialContract);
};

SharedAddress &sharedAddress()
{
    // A function-local static is built once on first call, thread-safely, whatever the order of
    // static initialisation across files.
    static SharedAddress address;
    return address;
}

struct Digits
{
    bool negative = false;
    QString digits;   // without leading zeros, "0" for zero
};

// An optional sign and one or more ASCII digits, nothing else.
std::optional<Digits> readDigits(const QString &text)
{
    qsizetype start = 0;
    Digits result;
    if (!text.isEmpty() && (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-'))) {
        result.negative = text.at(0) == QLatin1Char('-');
        start = 1;
    }
    // Empty text and a lone sign have no digits, so "" and "-" both give nullopt.
    if (start >= text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Code units are compared directly, so whitespace and digits of other scripts are
        // rejected.
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    qsizetype first = start;
    // Stopping one short of the end keeps the last zero of an all-zero run: "000" gives "0",
    // "+0042" gives "42".
    while (first < text.size() - 1 && text.at(first) == QLatin1Char('0'))
        ++first;
    result.digits = text.mid(first);
    // "-0" becomes unsigned zero, so callers never write "-0".
    if (result.digits == QLatin1String("0"))
        result.negative = false;
    return result;
}

std::optional<qint64> readInteger(const QString &text)
{
    const std::optional<Digits> digits = readDigits(text);
    if (!digits)
        return std::nullopt;
    const QString limit = digits->negative ? QStringLiteral("9223372036854775808") : QStringLiteral("9223372036854775807");
    // With leading zeros gone, a longer digit string is a larger number, and equal lengths compare
    // textually in numeric order; "9223372036854775808" without a sign is rejected.
    if (digits->digits.size() > limit.size() || (digits->digits.size() == limit.size() && digits->digits > limit))
        return std::nullopt;
    // The negative limit's magnitude does not fit in qint64, so it is returned directly instead of
    // negating.
    if (digits->negative && digits->digits == limit)
        return std::numeric_limits<qint64>::min();
    // Here the magnitude is at most the positive maximum, so conversion succeeds and negation
    // cannot overflow.
    const qint64 magnitude = digits->digits.toLongLong();
    return digits->negative ? -magnitude : magnitude;
}

bool sameContract(const QString &a, const QString &b)
{
    return a.toLower() == b.toLower();
}

} // namespace

QString ArtBlocksFactory::contractAddress()
{
    SharedAddress &address = sharedAddress();
    QReadLocker lock(&address.lock);
    return address.value;
}

void ArtBlocksFactory::setContractAddress(const QString &value)
{
    SharedAddress &address = sharedAddress();
    QWriteLocker lock(&address.lock);
    address.value = value;
}

QString ArtBlocksFactory::tokenIdFromIndex(const QString &projectId, const QString &index)
{
    const std::optional<Digits> digits = readDigits(index);
    if (!digits)
        return index;
    const QString sign = digits->negative ? QStringLiteral("-") : QString();
    // The project test is textual, so "00" is treated as a non-zero project and gets the padded
    // form.
    if (projectId == QLatin1String("0"))
        return sign + digits->digits;
    // Only the digits are padded and the sign sits between project and digits: "95" with "-12"
    // gives "95-000012". Padding never truncates, so index "1234567" gives "951234567".
    return projectId + sign + digits->digits.rightJustified(6, QLatin1Char('0'));
}

QString ArtBlocksFactory::projectIdForToken(const QString &contract, const QString &tokenId)
{
    if (!sameContract(contract, QString::fromLatin1(kArtBlocksContract)) && !sameContract(contract, QString::fromLatin1(kCivaraContract))
        && !sameContract(contract, contractAddress()))
        return QStringLiteral("-1");
    // Counts grapheme clusters, not UTF-16 units: "95000012" gives "95", while "000012" has six
    // and gives "0".
    if (graphemeClusters(tokenId).size() > 6)
        return droppingLastCharacters(tokenId, 6);
    return projectIdZero();
}

QString ArtBlocksFactory::tokenIndex(const QString &projectId, const QString &tokenId)
{
    // The prefix is removed only when the id starts with the project id: project "95" and token
    // "95000012" leave "000012", read as 12.
    const QString rest = hasCharacterPrefix(tokenId, projectId) ? droppingPrefix(tokenId, projectId) : tokenId;
    // A token id equal to the project id leaves nothing to read and comes back unchanged.
    if (rest.isEmpty())
        return tokenId;
    const std::optional<qint64> index = readInteger(rest);
    return index ? QString::number(*index) : tokenId;
}

qint64 ArtBlocksFactory::tokenIndex(const QString &projectId, qint64 tokenId)
{
    // The numeric overload goes through decimal text, so project "95" and 95000012 give 12 by the
    // same rules.
    const QString text = QString::number(tokenId);
    const QString rest = hasCharacterPrefix(text, projectId) ? droppingPrefix(text, projectId) : text;
    if (rest.isEmpty())
        return tokenId;
    return readInteger(rest).value_or(tokenId);
}

// Each generated accessor returns a reference to a static built on first call, valid for the rest
// of the process.
#define QUILLON_PROJECT_ID(function, digits)          \
    const QString &ArtBlocksFactory::function()       \
    {                                                 \
        static const QString id = QStringLiteral(digits); \
        return id;                                    \
    }

QUILLON_PROJECT_ID(projectIdZero, "0")
QUILLON_PROJECT_ID(projectIdIronConstellations, "1")
QUILLON_PROJECT_ID(projectIdDriftingGardens, "2")
QUILLON_PROJECT_ID(projectIdIronGardens, "3")
QUILLON_PROJECT_ID(projectIdPaperGrids, "4")
QUILLON_PROJECT_ID(projectIdIronMirrors, "5")
QUILLON_PROJECT_ID(projectIdBorrowedStrata, "6")
QUILLON_PROJECT_ID(projectIdMoltenOrchards, "7")
QUILLON_PROJECT_ID(projectIdRainAgain, "8")
QUILLON_PROJECT_ID(projectIdRestlessHarbours, "9")
QUILLON_PROJECT_ID(projectIdHollowMirrors, "981")

namespace Constants {

QString artBlocksContractAddress() { return QString::fromLatin1(kArtBlocksContract); }
QString civaraContractAddress() { return QString::fromLatin1(kCivaraContract); }
// All the civara accessors return the same address.
QString civaraMintContractAddress() { return QString::fromLatin1(kCivaraContract); }
QString civaraCheckinContractAddress() { return QString::fromLatin1(kCivaraContract); }
QString civaraGalleryContractAddress() { return QString::fromLatin1(kCivaraContract); }
QString civaraPreviewContractAddress() { return QString::fromLatin1(kCivaraContract); }

} // namespace Constants

} // namespace Core
