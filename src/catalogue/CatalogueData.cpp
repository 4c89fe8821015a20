/*
 * Reads the project catalogue from a JSON document and keeps one shared copy for the process.
 * parse walks the document in a fixed order: ten collection titles, six contract namespaces, then
 * every artist namespace name before any type, so a type may take its artist name from a namespace
 * listed later. Each type goes through readType, and the registry, Tezos cases and item-view rows
 * then refer to types by their full names. One Reader keeps the first failure, and parse returns
 * null at the first one. ShuffledConstants build their asset numbers and gateway address lazily,
 * once each, under call_once.
 */
#include "catalogue/CatalogueData.h"

#include "catalogue/CatalogueSettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <cmath>

Q_LOGGING_CATEGORY(lcCatalogue, "quillon.catalogue")

namespace Contracts::CatalogueData {

// Upper bound of one asset-number range, so that a broken data file cannot make a type
// allocate without limit.
static constexpr qint64 maximumAssetCount = 1'000'000;

const QList<qint64> &ShuffledConstants::assetNumbers() const
{
    // call_once builds the list exactly once, even under concurrent first calls, and every later
    // call returns a reference to the same list.
    std::call_once(m_numbersOnce, [this] {
        // The range is checked again here instead of being taken on trust from the reader, so a
        // reversed or oversized range yields an empty list; for example, first 1 and last 100 give
        // the 100 numbers 1 to 100.
        if (lastAssetNumber >= firstAssetNumber && lastAssetNumber - firstAssetNumber < maximumAssetCount) {
            m_numbers.reserve(qsizetype(lastAssetNumber - firstAssetNumber + 1));
            for (qint64 n = firstAssetNumber; n <= lastAssetNumber; ++n)
                m_numbers.append(n);
        }
    });
    return m_numbers;
}

const QUrl &ShuffledConstants::gatewayUrl() const
{
    // If ipfsGatewayBase gives an empty text for this gateway number, m_gateway stays an empty
    // QUrl; StrictMode makes a malformed base produce an invalid URL rather than a corrected one.
    std::call_once(m_gatewayOnce, [this] {
        const QString base = CatalogueSettings::ipfsGatewayBase(gateway);
        if (!base.isEmpty())
            m_gateway = QUrl(base + QStringLiteral("/ipfs"), QUrl::StrictMode);
    });
    return m_gateway;
}

namespace {

// Reading with error reports: every failure names where in the document it happened.
class Reader
{
public:
    // Holds the first failure as "where: what"; an empty text means nothing has failed yet.
    QString error;

    // Only the first failure is kept, so later failures caused by it do not hide the cause; it
    // returns false so that callers can write "return reader.fail(...)".
    bool fail(const QString &where, const QString &what)
    {
        if (error.isEmpty())
            error = where + QStringLiteral(": ") + what;
        return false;
    }

    // An absent optional key succeeds and leaves *out untouched, so the caller's preset value
    // stands. A key that is present but not a string, or is empty, fails even when it is optional.
    bool text(const QJsonObject &object, const char *key, const QString &where, QString *out, bool required = true)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() && !required)
            return true;
        if (!value.isString() || value.toString().isEmpty())
            return fail(where, QStringLiteral("\"%1\" must be a non-empty text").arg(QLatin1String(key)));
        *out = value.toString();
        return true;
    }

    bool integer(const QJsonValue &value, const QString &where, const QString &what, qint64 *out)
    {
        // Integers of the data stay far below 2^53, where a JSON number is exact.
        constexpr double limit = 9007199254740992.0;
        // Only whole numbers within plus or minus 2^53 pass. For example, 3.5 and "3" fail, while
        // 1e3 passes as 1000; the bound keeps the conversion to qint64 exact.
        if (!value.isDouble() || std::trunc(value.toDouble()) != value.toDouble() || std::fabs(value.toDouble()) > limit)
            return fail(where, what + QStringLiteral(" must be an integer"));
        *out = qint64(value.toDouble());
        return true;
    }

    bool integer(const QJsonObject &object, const char *key, const QString &where, qint64 *out)
    {
        // The key in quotes becomes the "what" of the failure message.
        return integer(object.value(QLatin1String(key)), where, QStringLiteral("\"%1\"").arg(QLatin1String(key)), out);
    }
};

// Requires 42 characters: "0x" followed by 40 hexadecimal digits in either case.
bool isHexAddress(const QString &address)
{
    if (address.size() != 42 || !address.startsWith(QLatin1String("0x")))
        return false;
    for (qsizetype i = 2; i < address.size(); ++i) {
        const char16_t c = address.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

// Requires 36 characters, starting with "KT1", and every character in the Base58 alphabet.
bool isTezosAddress(const QString &address)
{
    if (address.size() != 36 || !address.startsWith(QLatin1String("KT1")))
        return false;
    static const QString base58 = QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    for (QChar c : address) {
        if (!base58.contains(c))
            return false;
    }
    return true;
}

bool isFolderCid(const QString &cid)
{
    static const QString base58 = QStringLiteral("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");
    // Requires 46 characters, starting with "Qm", all drawn from the same Base58 alphabet.
    if (cid.size() != 46 || !cid.startsWith(QLatin1String("Qm")))
        return false;
    for (QChar c : cid) {
        if (!base58.contains(c))
            return false;
    }
    return true;
}

std::optional<ShuffleForm> shuffleFormFromName(const QString &name)
{
    // Built once on first use. The match is exact and case-sensitive, and any other name yields
    // none.
    static const QHash<QString, ShuffleForm> forms = {
        {QStringLiteral("modulo"), ShuffleForm::modulo},
        {QStringLiteral("mulberry"), ShuffleForm::mulberry},
        {QStringLiteral("mulberryPlusOne"), ShuffleForm::mulberryPlusOne},
        {QStringLiteral("tokenIdUnshuffled"), ShuffleForm::tokenIdUnshuffled},
        {QStringLiteral("tokenIdMulberry"), ShuffleForm::tokenIdMulberry},
        {QStringLiteral("tokenIdMulberryThreeDigits"), ShuffleForm::tokenIdMulberryThreeDigits},
    };
    const auto it = forms.constFind(name);
    if (it == forms.constEnd())
        return std::nullopt;
    return *it;
}

bool readShuffled(Reader &reader, const QJsonObject &object, const QString &where, ShuffledConstants *out)
{
    QString form;
    QString gateway;
    // All seven fields are read before any is validated, and the first absent or mistyped one
    // stops the read. Fields already written into *out stay there, and the caller then drops the
    // whole type.
    if (!reader.integer(object, "firstAssetNumber", where, &out->firstAssetNumber)
        || !reader.integer(object, "lastAssetNumber", where, &out->lastAssetNumber)
        || !reader.integer(object, "shuffleSeed", where, &out->seed)
        || !reader.text(object, "ipfsFolderCid", where, &out->folderCid)
        || !reader.text(object, "assetFileExtension", where, &out->extension)
        || !reader.text(object, "gateway", where, &gateway) || !reader.text(object, "form", where, &form))
        return false;
    // For example, first 0 and last 999999 give 1,000,000 numbers and pass, but a last of
    // 1,000,000 fails.
    if (out->firstAssetNumber < 0 || out->lastAssetNumber < out->firstAssetNumber
        || out->lastAssetNumber - out->firstAssetNumber >= maximumAssetCount)
        return reader.fail(where, QStringLiteral("the asset-number range must be non-empty and non-negative"));
    // The seed must fit in an unsigned 32-bit value and must not be zero.
    if (out->seed < 1 || out->seed > qint64(0xFFFFFFFFu))
        return reader.fail(where, QStringLiteral("the shuffle seed must be from 1 to 2^32 - 1"));
    if (!isFolderCid(out->folderCid))
        return reader.fail(where, QStringLiteral("the folder identifier must be a version-0 CID"));
    if (out->extension != QLatin1String("png") && out->extension != QLatin1String("jpg"))
        return reader.fail(where, QStringLiteral("the extension must be \"png\" or \"jpg\""));
    // The gateway is kept as the number 1 or 2, which gatewayUrl later passes to
    // CatalogueSettings::ipfsGatewayBase.
    if (gateway == QLatin1String("first"))
        out->gateway = 1;
    else if (gateway == QLatin1String("second"))
        out->gateway = 2;
    else
        return reader.fail(where, QStringLiteral("the gateway must be \"first\" or \"second\""));
    const std::optional<ShuffleForm> shuffleForm = shuffleFormFromName(form);
    if (!shuffleForm)
        return reader.fail(where, QStringLiteral("unknown form \"%1\"").arg(form));
    out->form = *shuffleForm;
    return true;
}

std::shared_ptr<CatalogueType> readType(Reader &reader, const QJsonObject &object, const QString &artistNamespace,
                                        const QHash<QString, QString> &artistNames)
{
    auto type = std::make_shared<CatalogueType>();
    QString name;
    // Until the name is read, failures are reported at "<namespace>.?". After that the full name,
    // such as "studio.Dots" for namespace "studio" and name "Dots", is both the type's key and its
    // place in messages.
    QString where = artistNamespace + QStringLiteral(".?");
    if (!reader.text(object, "name", where, &name))
        return nullptr;
    type->name = artistNamespace + QLatin1Char('.') + name;
    where = type->name;

    type->artistNamespace = artistNamespace;
    // The artist namespace is optional and defaults to the type's own namespace. It must be one of
    // the namespaces that parse collected in its first pass.
    QString nameFrom = artistNamespace;
    if (!reader.text(object, "artistNamespace", where, &nameFrom, false))
        return nullptr;
    if (!artistNames.contains(nameFrom)) {
        reader.fail(where, QStringLiteral("unknown artist namespace \"%1\"").arg(nameFrom));
        return nullptr;
    }
    type->artistName = artistNames.value(nameFrom);

    // layout starts as "base" because its key is optional.
    QString family, network, typeNetwork, scope, preferred, layout = QStringLiteral("base");
    if (!reader.text(object, "contractAddress", where, &type->contractAddress)
        || !reader.text(object, "typeContractAddress", where, &type->typeContractAddress)
        || !reader.text(object, "contractFamily", where, &family) || !reader.text(object, "network", where, &network)
        || !reader.text(object, "typeNetwork", where, &typeNetwork)
        || !reader.integer(object, "projectId", where, &type->projectId)
        || !reader.text(object, "projectName", where, &type->projectName)
        || !reader.text(object, "type", where, &scope) || !reader.text(object, "preferredAsset", where, &preferred)
        || !reader.text(object, "layout", where, &layout, false))
        return nullptr;

    const auto familyValue = Projects::contractFamilyFromCaseName(family);
    const auto networkValue = Projects::networkFromRawValue(network);
    const auto typeNetworkValue = Projects::networkFromRawValue(typeNetwork);
    const auto scopeValue = Projects::scopeFromCaseName(scope);
    // All four names are looked up first, so one failure message covers any of them.
    if (!familyValue || !networkValue || !typeNetworkValue || !scopeValue) {
        reader.fail(where, QStringLiteral("unknown contract family, network or scope"));
        return nullptr;
    }
    type->contractFamily = *familyValue;
    type->network = *networkValue;
    type->typeNetwork = *typeNetworkValue;
    type->scope = *scopeValue;
    if (preferred == QLatin1String("dynamic"))
        type->preferredAsset = PreferredAsset::dynamic;
    else if (preferred == QLatin1String("static"))
        type->preferredAsset = PreferredAsset::static_;
    else {
        reader.fail(where, QStringLiteral("preferredAsset must be \"dynamic\" or \"static\""));
        return nullptr;
    }

    const bool tezos = type->network == Projects::Network::tezos;
    // The expected address form depends on the network: Tezos contracts must use the "KT1" Base58
    // form, and every other network must use "0x" hexadecimal.
    if (tezos ? !isTezosAddress(type->contractAddress) : !isHexAddress(type->contractAddress)) {
        reader.fail(where, QStringLiteral("malformed contract address \"%1\"").arg(type->contractAddress));
        return nullptr;
    }
    if (type->projectId < 0) {
        reader.fail(where, QStringLiteral("the project id must not be negative"));
        return nullptr;
    }

    // The highlight layout also needs a slug and a mint vector id, and launchpad needs a launchpad
    // id. Base needs nothing more, and any other layout name fails.
    if (layout == QLatin1String("highlight")) {
        type->layout = Layout::highlight;
        if (!reader.text(object, "projectSlug", where, &type->projectSlug)
            || !reader.integer(object, "mintVectorId", where, &type->mintVectorId))
            return nullptr;
    } else if (layout == QLatin1String("launchpad")) {
        type->layout = Layout::launchpad;
        if (!reader.integer(object, "launchpadId", where, &type->launchpadId))
            return nullptr;
    } else if (layout != QLatin1String("base")) {
        reader.fail(where, QStringLiteral("unknown layout \"%1\"").arg(layout));
        return nullptr;
    }

    const QJsonValue ids = object.value(QLatin1String("tezosTokenIds"));
    // The list is optional, but if it is present, every entry must pass the integer check;
    // tezosCases later requires the list to be non-empty.
    if (!ids.isUndefined()) {
        if (!ids.isArray()) {
            reader.fail(where, QStringLiteral("tezosTokenIds must be a list"));
            return nullptr;
        }
        for (const QJsonValue &id : ids.toArray()) {
            qint64 value = 0;
            if (!reader.integer(id, where, QStringLiteral("a Tezos token id"), &value))
                return nullptr;
            type->tezosTokenIds.append(value);
        }
    }

    const QJsonValue shuffled = object.value(QLatin1String("shuffledAssetUrlProvider"));
    const QJsonValue custom = object.value(QLatin1String("customAssetUrlProvider"));
    // A type has at most one asset-URL provider, and either kind is accepted only with the base
    // layout.
    if (!shuffled.isUndefined() && !custom.isUndefined()) {
        reader.fail(where, QStringLiteral("a type implements at most one asset-URL provider"));
        return nullptr;
    }
    if (!shuffled.isUndefined()) {
        type->shuffled = std::make_unique<ShuffledConstants>();
        if (!shuffled.isObject() || type->layout != Layout::base) {
            reader.fail(where, QStringLiteral("malformed shuffledAssetUrlProvider"));
            return nullptr;
        }
        if (!readShuffled(reader, shuffled.toObject(), where, type->shuffled.get()))
            return nullptr;
    }
    if (!custom.isUndefined()) {
        // A missing, non-object or unknown rule leaves customRule unset, and the check below then
        // fails.
        const QString rule = custom.toObject().value(QLatin1String("rule")).toString();
        if (rule == QLatin1String("generatorPage"))
            type->customRule = CustomRule::generatorPage;
        else if (rule == QLatin1String("mediaProxy"))
            type->customRule = CustomRule::mediaProxy;
        if (!type->customRule || type->layout != Layout::base) {
            reader.fail(where, QStringLiteral("malformed customAssetUrlProvider"));
            return nullptr;
        }
    }
    return type;
}

} // namespace

// Returns the catalogue, or null at the first failure. When error is non-null, every return path
// writes it with the reader's text, which is empty on success.
std::shared_ptr<const Catalogue> parse(const QByteArray &json, QString *error)
{
    Reader reader;
    auto result = [&](std::shared_ptr<const Catalogue> catalogue) {
        if (error)
            *error = reader.error;
        return catalogue;
    };

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        // Malformed JSON reports the parser's message; well-formed JSON that is not an object,
        // such as a top-level array, reports "not a JSON object".
        reader.fail(QStringLiteral("document"), parseError.error != QJsonParseError::NoError
                                                     ? parseError.errorString()
                                                     : QStringLiteral("not a JSON object"));
        return result(nullptr);
    }
    const QJsonObject root = document.object();
    auto catalogue = std::make_shared<Catalogue>();

    // Collections: ten titles in scope order.
    const QJsonArray collections = root.value(QLatin1String("collections")).toArray();
    // A missing or non-array value reads as an empty list and fails here.
    if (collections.size() != 10) {
        reader.fail(QStringLiteral("collections"), QStringLiteral("there must be ten collections"));
        return result(nullptr);
    }
    for (int i = 0; i < 10; ++i) {
        const QJsonObject collection = collections.at(i).toObject();
        // Entry i must name Scope(i + 2), so entry 0 names scope 2; the title is stored at index
        // i.
        const QString expected = Projects::caseName(Projects::Scope(i + 2));
        if (collection.value(QLatin1String("case")).toString() != expected) {
            reader.fail(QStringLiteral("collections"), QStringLiteral("entry %1 must be \"%2\"").arg(i).arg(expected));
            return result(nullptr);
        }
        if (!reader.text(collection, "title", expected, &catalogue->collectionTitles[size_t(i)]))
            return result(nullptr);
    }

    // Contract namespaces.
    const QJsonObject namespaces = root.value(QLatin1String("contractNamespaces")).toObject();
    for (const char *name : {"ArtBlocksContract", "CivaraContract", "VantorContract", "VantorContractV3",
                             "VantorFlexContract", "VantorFlexContractV3"}) {
        const QJsonObject entry = namespaces.value(QLatin1String(name)).toObject();
        ContractNamespace addresses;
        // ArtBlocksContract needs only a mainnet address, while the other five also need a Sepolia
        // address. Keys not in this list are ignored.
        const bool hasSepolia = qstrcmp(name, "ArtBlocksContract") != 0;
        if (!reader.text(entry, "mainnetAddress", QLatin1String(name), &addresses.mainnetAddress)
            || (hasSepolia && !reader.text(entry, "sepoliaAddress", QLatin1String(name), &addresses.sepoliaAddress)))
            return result(nullptr);
        if (!isHexAddress(addresses.mainnetAddress) || (hasSepolia && !isHexAddress(addresses.sepoliaAddress))) {
            reader.fail(QLatin1String(name), QStringLiteral("malformed address"));
            return result(nullptr);
        }
        catalogue->contractNamespaces.insert(QLatin1String(name), addresses);
    }

    // Artist namespaces and their types.
    const QJsonArray artists = root.value(QLatin1String("artists")).toArray();
    QHash<QString, QString> artistNames;
    // First pass: collect every namespace and its artist name, rejecting duplicates, so that
    // readType can resolve a reference to any namespace, including one listed later.
    for (const QJsonValue &value : artists) {
        const QJsonObject artist = value.toObject();
        QString name, artistName;
        if (!reader.text(artist, "namespace", QStringLiteral("artists"), &name)
            || !reader.text(artist, "artistName", name, &artistName))
            return result(nullptr);
        if (artistNames.contains(name)) {
            reader.fail(name, QStringLiteral("duplicate artist namespace"));
            return result(nullptr);
        }
        artistNames.insert(name, artistName);
    }
    // Second pass: the namespace was already checked in the first pass, so it is read here without
    // checks. Every namespace needs at least one type.
    for (const QJsonValue &value : artists) {
        const QJsonObject artist = value.toObject();
        const QString name = artist.value(QLatin1String("namespace")).toString();
        const QJsonArray types = artist.value(QLatin1String("types")).toArray();
        if (types.isEmpty()) {
            reader.fail(name, QStringLiteral("an artist namespace needs at least one type"));
            return result(nullptr);
        }
        for (const QJsonValue &typeValue : types) {
            std::shared_ptr<CatalogueType> type = readType(reader, typeValue.toObject(), name, artistNames);
            if (!type)
                return result(nullptr);
            // Full names must be unique across the whole catalogue. The list keeps document order,
            // and the map indexes the same shared object.
            if (catalogue->typesByName.contains(type->name)) {
                reader.fail(type->name, QStringLiteral("duplicate type name"));
                return result(nullptr);
            }
            catalogue->types.append(type);
            catalogue->typesByName.insert(type->name, type);
        }
    }

    // Resolves a full type name. A non-string value reads as an empty name, which matches no type
    // and records a failure.
    auto typeNamed = [&](const QJsonValue &value, const QString &where) -> std::shared_ptr<const CatalogueType> {
        const auto type = catalogue->typesByName.value(value.toString());
        if (!type)
            reader.fail(where, QStringLiteral("unknown type \"%1\"").arg(value.toString()));
        return type;
    };

    // The registry, in its significant order; each type at most once.
    QSet<QString> listed;
    // A missing registry reads as an empty list and is accepted. Order is kept, and a type listed
    // twice fails.
    for (const QJsonValue &value : root.value(QLatin1String("registry")).toArray()) {
        const auto type = typeNamed(value, QStringLiteral("registry"));
        if (!type)
            return result(nullptr);
        if (listed.contains(type->name)) {
            reader.fail(QStringLiteral("registry"), QStringLiteral("\"%1\" is listed twice").arg(type->name));
            return result(nullptr);
        }
        listed.insert(type->name);
        catalogue->registry.append(type);
    }

    for (const QJsonValue &value : root.value(QLatin1String("tezosCases")).toArray()) {
        const auto type = typeNamed(value, QStringLiteral("tezosCases"));
        if (!type)
            return result(nullptr);
        // Only types that carry Tezos token ids may be listed here.
        if (type->tezosTokenIds.isEmpty()) {
            reader.fail(QStringLiteral("tezosCases"), QStringLiteral("\"%1\" has no Tezos token ids").arg(type->name));
            return result(nullptr);
        }
        catalogue->tezosCases.append(type);
    }

    for (const QJsonValue &value : root.value(QLatin1String("previewTable")).toArray()) {
        const QJsonObject object = value.toObject();
        PreviewEntry entry;
        if (!reader.text(object, "contractAddress", QStringLiteral("previewTable"), &entry.contractAddress)
            || !reader.text(object, "ipfsFolderCid", entry.contractAddress, &entry.folderCid, false)
            || !reader.text(object, "fileName", entry.contractAddress, &entry.fileName, false)
            || !reader.text(object, "imageUrl", entry.contractAddress, &entry.imageUrl, false))
            return result(nullptr);
        // Three forms pass. One is a folder CID paired with a file name and no image. Another is
        // an image address whose scheme begins with "https". The third has neither. A CID without
        // a file name fails.
        const bool folder = !entry.folderCid.isEmpty();
        if (folder != !entry.fileName.isEmpty() || (folder && !entry.imageUrl.isEmpty())
            || (folder && !isFolderCid(entry.folderCid))
            || (!entry.imageUrl.isEmpty() && !QUrl(entry.imageUrl).scheme().startsWith(QLatin1String("https")))) {
            reader.fail(entry.contractAddress, QStringLiteral("a preview entry is a folder file, an https image or nothing"));
            return result(nullptr);
        }
        catalogue->previewTable.append(entry);
    }

    const QJsonObject rows = root.value(QLatin1String("itemViewRows")).toObject();
    const char *roles[5] = {"cornerEdgeBackground", "notifyOnly", "orientationKey", "pointClick", "secondNotifyOnly"};
    // The five roles fill itemViewRows by index in this fixed order. A missing role reads as an
    // empty name and fails as an unknown type.
    for (int i = 0; i < 5; ++i) {
        const auto type = typeNamed(rows.value(QLatin1String(roles[i])), QStringLiteral("itemViewRows"));
        if (!type)
            return result(nullptr);
        catalogue->itemViewRows[size_t(i)] = type;
    }
    return result(catalogue);
}

const Catalogue &shared()
{
    // The static is initialised once, and that initialisation is thread-safe. A file that cannot
    // be opened or parsed is logged and replaced by an empty Catalogue, so callers still get a
    // reference; it is not retried in the same process.
    static const std::shared_ptr<const Catalogue> catalogue = [] {
        QFile file{QString::fromLatin1(resourcePath)};
        QString error;
        std::shared_ptr<const Catalogue> parsed;
        if (file.open(QIODevice::ReadOnly))
            parsed = parse(file.readAll(), &error);
        else
            error = file.errorString();
        if (!parsed) {
            qCWarning(lcCatalogue, "The catalogue data cannot be read (%s); the catalogue is empty.", qUtf8Printable(error));
            parsed = std::make_shared<Catalogue>();
        }
        return parsed;
    }();
    return *catalogue;
}

} // namespace Contracts::CatalogueData
