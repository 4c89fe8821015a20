#pragma once

#include "catalogue/Projects.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

// The catalogue data: every catalogue type with its constants, read once from the
// compiled-in data file (qrc:/quillon/catalogue/resources/catalogue.json). Internal to the
// catalogue; other subsystems use Projects.h, Project.h and CatalogueProject.h.
namespace Contracts::CatalogueData {

enum class Layout { base, launchpad, highlight };

// How a shuffled provider turns an index into its file name.
enum class ShuffleForm {
    modulo,                   // moduloShuffle, position = index
    mulberry,                 // mulberry32Shuffle, position = index
    mulberryPlusOne,          // as mulberry, file name n + 1
    tokenIdUnshuffled,        // ascending list, position = token id of the index
    tokenIdMulberry,          // mulberry32Shuffle, position = token id of the index
    tokenIdMulberryThreeDigits, // as tokenIdMulberry, file name of at least three digits
};

struct ShuffledConstants
{
    qint64 firstAssetNumber = 0;
    qint64 lastAssetNumber = -1;
    qint64 seed = 0;
    QString folderCid;
    QString extension;
    int gateway = 1; // 1: first IPFS gateway, 2: second
    ShuffleForm form = ShuffleForm::modulo;

    // Built on first read, then shared.
    const QList<qint64> &assetNumbers() const;
    const QUrl &gatewayUrl() const;

private:
    mutable std::once_flag m_numbersOnce;
    mutable QList<qint64> m_numbers;
    mutable std::once_flag m_gatewayOnce;
    mutable QUrl m_gateway;
};

enum class CustomRule { generatorPage, mediaProxy };

// One catalogue type: the constants of one project.
struct CatalogueType
{
    QString name;          // "Namespace.Type"
    QString artistNamespace;
    QString artistName;
    QString contractAddress;
    QString typeContractAddress;
    Projects::ContractFamily contractFamily = Projects::ContractFamily::custom;
    Projects::Network network = Projects::Network::ethereumMainnet;
    Projects::Network typeNetwork = Projects::Network::ethereumMainnet;
    qint64 projectId = 0;
    QString projectName;
    Projects::Scope scope = Projects::Scope::other;
    PreferredAsset preferredAsset = PreferredAsset::dynamic;
    Layout layout = Layout::base;
    QString projectSlug;    // highlight
    qint64 mintVectorId = 0; // highlight
    qint64 launchpadId = 0; // launchpad
    QList<qint64> tezosTokenIds;
    std::unique_ptr<ShuffledConstants> shuffled;
    std::optional<CustomRule> customRule;
};

// One entry of the preview table of custom contracts.
struct PreviewEntry
{
    QString contractAddress;
    QString folderCid;   // with fileName: a file in a folder on the first gateway
    QString fileName;
    QString imageUrl;    // else a fixed image address; all empty: no preview
};

struct ContractNamespace
{
    QString mainnetAddress;
    QString sepoliaAddress;
};

struct Catalogue
{
    QList<std::shared_ptr<const CatalogueType>> types; // data order
    QHash<QString, std::shared_ptr<const CatalogueType>> typesByName;
    QList<std::shared_ptr<const CatalogueType>> registry;
    QList<std::shared_ptr<const CatalogueType>> tezosCases; // cases 1 to 4 in order
    std::array<QString, 10> collectionTitles;
    QHash<QString, ContractNamespace> contractNamespaces; // "VantorContract" -> addresses
    QList<PreviewEntry> previewTable;
    std::array<std::shared_ptr<const CatalogueType>, 5> itemViewRows;
};

// Reads a data document. On failure returns nullptr and sets *error to a description.
std::shared_ptr<const Catalogue> parse(const QByteArray &json, QString *error);

// The compiled-in catalogue, read once; an unreadable data file gives an empty catalogue
// (and a warning on the log).
const Catalogue &shared();

// The data file's resource path.
inline constexpr const char *resourcePath = ":/quillon/catalogue/resources/catalogue.json";

} // namespace Contracts::CatalogueData
