/*
 * Builds project values from the shared catalogue. init looks a type up by name and picks a
 * subclass from what the type carries. Each value keeps a shared pointer to its immutable type and
 * copies the Project-facing fields into members. Shuffled providers compute asset URLs from the
 * type's shuffle constants, and custom providers from configured base addresses. Highlight values
 * carry a slug and mint vector id that a copy may change. clone copies the most-derived object, so
 * the type pointer is shared and only the copied fields can diverge.
 */
#include "catalogue/CatalogueProject.h"

#include "catalogue/CatalogueData.h"
#include "catalogue/CatalogueSettings.h"
#include "catalogue/DecimalText.h"
#include "catalogue/Shuffles.h"

namespace Contracts {

using CatalogueData::CatalogueType;
using CatalogueData::Layout;
using CatalogueData::ShuffleForm;

// Members initialize in declaration order, and m_catalogueType is declared first, so the later
// initializers read through it after the move has filled it. Type-level fields stay behind the
// pointer and are read on demand.
CatalogueProject::CatalogueProject(std::shared_ptr<const CatalogueType> type)
    : m_catalogueType(std::move(type))
    , m_artistName(m_catalogueType->artistName)
    , m_contractAddress(m_catalogueType->contractAddress)
    , m_contractFamily(m_catalogueType->contractFamily)
    , m_network(m_catalogueType->network)
    , m_projectId(m_catalogueType->projectId)
    , m_projectName(m_catalogueType->projectName)
    , m_type(m_catalogueType->scope)
    , m_preferredAsset(m_catalogueType->preferredAsset)
{
}

std::shared_ptr<CatalogueProject> CatalogueProject::init(const QString &typeName)
{
    // An unknown name gives a null shared pointer from value(), so init returns nullptr.
    const auto type = CatalogueData::shared().typesByName.value(typeName);
    if (!type)
        return nullptr;
    // The checks run in this order, so a type with shuffle constants becomes a shuffled provider
    // even if it also has a custom rule or the highlight layout. Launchpad types stay plain
    // CatalogueProject values.
    if (type->shuffled)
        return std::make_shared<ShuffledCatalogueProject>(type);
    if (type->customRule)
        return std::make_shared<CustomUrlCatalogueProject>(type);
    if (type->layout == Layout::highlight)
        return std::make_shared<HighlightCatalogueProject>(type);
    return std::make_shared<CatalogueProject>(type);
}

QStringList CatalogueProject::typeNames()
{
    QStringList names;
    // Follows the catalogue's types list, so names come in data order.
    for (const auto &type : CatalogueData::shared().types)
        names.append(type->name);
    return names;
}

QString CatalogueProject::typeName() const { return m_catalogueType->name; }
QList<qint64> CatalogueProject::tezosTokenIds() const { return m_catalogueType->tezosTokenIds; }

std::optional<qint64> CatalogueProject::launchpadId() const
{
    // Only the launchpad layout reports an id; other layouts give none even though their
    // launchpadId field holds a value (0 by default).
    if (m_catalogueType->layout != Layout::launchpad)
        return std::nullopt;
    return m_catalogueType->launchpadId;
}

QString CatalogueProject::typeContractAddress() const { return m_catalogueType->typeContractAddress; }
Projects::Network CatalogueProject::typeNetwork() const { return m_catalogueType->typeNetwork; }

// The copy shares the same CatalogueType pointer.
std::shared_ptr<Project> CatalogueProject::clone() const { return std::make_shared<CatalogueProject>(*this); }

// Shuffled asset providers ---------------------------------------------------------------

const QList<qint64> &ShuffledCatalogueProject::assetNumbers() const { return m_catalogueType->shuffled->assetNumbers(); }
qint64 ShuffledCatalogueProject::shuffleSeed() const { return m_catalogueType->shuffled->seed; }
QString ShuffledCatalogueProject::ipfsFolderCid() const { return m_catalogueType->shuffled->folderCid; }
QString ShuffledCatalogueProject::assetFileExtension() const { return m_catalogueType->shuffled->extension; }
QUrl ShuffledCatalogueProject::gatewayUrl() const { return m_catalogueType->shuffled->gatewayUrl(); }

std::optional<QUrl> ShuffledCatalogueProject::typeAssetUrl(qint64 index) const
{
    const CatalogueData::ShuffledConstants &constants = *m_catalogueType->shuffled;
    // The modulo form uses the base provider's implementation, which is reached through the
    // accessors above.
    if (constants.form == ShuffleForm::modulo)
        return ShuffledAssetUrlProvider::typeAssetUrl(index);

    const QList<qint64> &numbers = constants.assetNumbers();
    // Gives no URL for a negative index, an empty number list, or a seed outside 0 to 0xFFFFFFFF.
    // The empty check also keeps the modulo below from dividing by zero.
    if (index < 0 || numbers.isEmpty() || constants.seed < 0 || constants.seed > qint64(0xFFFFFFFFu))
        return std::nullopt;

    qint64 k = index;
    const bool byTokenId = constants.form == ShuffleForm::tokenIdUnshuffled || constants.form == ShuffleForm::tokenIdMulberry
        || constants.form == ShuffleForm::tokenIdMulberryThreeDigits;
    // Token-id forms map the index through tokenIdFromIndex with the project id; a negative result
    // gives no URL.
    if (byTokenId)
        k = Contracts::tokenIdFromIndex(index, m_catalogueType->projectId);
    if (k < 0)
        return std::nullopt;

    // Only tokenIdUnshuffled uses the numbers as stored. Every other form reaches here with a
    // mulberry32 reordering, which is computed again at each call.
    const QList<qint64> list = constants.form == ShuffleForm::tokenIdUnshuffled ? numbers
                                                                                 : mulberry32Shuffle(numbers, constants.seed);
    // k wraps around the list: with 100 numbers, k = 250 picks position 50.
    const qint64 number = list.at(qsizetype(k % numbers.size()));

    QString fileName;
    // With number 7, the file name is "8" for mulberryPlusOne, "007" for the three-digit form, and
    // "7" otherwise.
    switch (constants.form) {
    case ShuffleForm::mulberryPlusOne:
        fileName = QString::number(number + 1);
        break;
    case ShuffleForm::tokenIdMulberryThreeDigits:
        fileName = DecimalText::padded(number, 3);
        break;
    default:
        fileName = QString::number(number);
        break;
    }
    // Builds gateway/folderCid/fileName.extension. absoluteUrl gives none when this text fails
    // strict parsing or lacks a scheme or host.
    return CatalogueSettings::absoluteUrl(constants.gatewayUrl().toString() + QLatin1Char('/') + constants.folderCid
                                          + QLatin1Char('/') + fileName + QLatin1Char('.') + constants.extension);
}

std::shared_ptr<Project> ShuffledCatalogueProject::clone() const
{
    return std::make_shared<ShuffledCatalogueProject>(*this);
}

// Custom asset providers -----------------------------------------------------------------

std::optional<QUrl> CustomUrlCatalogueProject::typeAssetUrl(qint64 tokenId) const
{
    // Negative token ids give no URL.
    if (tokenId < 0)
        return std::nullopt;
    const QString contract = m_catalogueType->contractAddress;
    switch (*m_catalogueType->customRule) {
    case CatalogueData::CustomRule::generatorPage:
        // With an empty generator setting, the text starts with the contract address and has no
        // host, so absoluteUrl gives none.
        return CatalogueSettings::absoluteUrl(CatalogueSettings::generatorBase() + contract + QLatin1Char('/')
                                              + QString::number(tokenId) + QStringLiteral("?full=true"));
    case CatalogueData::CustomRule::mediaProxy:
        return CatalogueSettings::absoluteUrl(CatalogueSettings::mediaProxyBase() + contract + QLatin1Char('/')
                                              + QString::number(tokenId) + QStringLiteral(".mp4"));
    }
    // Reached only for a rule value outside the enum's named cases.
    return std::nullopt;
}

std::shared_ptr<Project> CustomUrlCatalogueProject::clone() const
{
    return std::make_shared<CustomUrlCatalogueProject>(*this);
}

// Highlight projects ----------------------------------------------------------------------

HighlightCatalogueProject::HighlightCatalogueProject(std::shared_ptr<const CatalogueType> type)
    : CatalogueProject(type)
    , m_projectSlug(type->projectSlug)
    , m_mintVectorId(type->mintVectorId)
{
}

// The copy keeps any slug or mint vector id set on this value, not the type's constants.
std::shared_ptr<Project> HighlightCatalogueProject::clone() const
{
    return std::make_shared<HighlightCatalogueProject>(*this);
}

} // namespace Contracts
