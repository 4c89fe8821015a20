/*
 * Reads the compiled-in legacy catalogue JSON once and serves it through the Members accessors. It
 * also builds per-token asset URLs from origin settings. read() walks the file in order: the
 * family contract addresses, then each namespace and its members through readMember(), then the
 * per-scope lists. Every check throws DataError, and catalogue() turns any DataError into an empty
 * catalogue plus an error text. The shuffled provider builds its asset ids and gateway base lazily
 * under std::call_once, so callers on any thread share one result.
 */
#include "wallet/CoreContract/Members.h"

#include "platform/BuildSettings.h"
#include "platform/UrlText.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcLegacyCatalogue, "quillon.wallet.catalogue")

namespace CoreContract {

namespace {

// A broken data file must not make a member allocate without limit.
constexpr qint64 maximumAssetCount = 100'000;

// An origin setting as a URL without a trailing slash; invalid unless https (or http to loopback).
QUrl originSetting(const char *key)
{
    // Trailing slashes are dropped so that callers can append "/" plus a path and get exactly one
    // separator.
    QString text = Platform::BuildSettings::shared().value(QString::fromLatin1(key)).trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    // An empty QUrl is the "not allowed" answer, and every caller tests it with isValid().
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() || !Platform::isAllowedRemoteUrl(url))
        return {};
    return url;
}

} // namespace

ShuffledAssetUrlProvider::ShuffledAssetUrlProvider(qint64 firstAssetId, qint64 lastAssetId, qint64 shuffleSeed,
                                                   QString ipfsCid, QString assetFileExtension)
    : m_firstAssetId(firstAssetId), m_lastAssetId(lastAssetId), m_shuffleSeed(shuffleSeed),
      m_ipfsCid(std::move(ipfsCid)), m_assetFileExtension(std::move(assetFileExtension))
{
}

const QList<qint64> &ShuffledAssetUrlProvider::assetIds() const
{
    // call_once builds the list once even when several threads ask at the same time; the members
    // are mutable so a const provider can fill them.
    std::call_once(m_assetIdsOnce, [this] {
        // Mirrors the range check in readMember: a reversed range, or 100000 ids or more, leaves
        // the list empty. For example, first 1 and last 3 give [1, 2, 3].
        if (m_lastAssetId >= m_firstAssetId && m_lastAssetId - m_firstAssetId < maximumAssetCount) {
            for (qint64 id = m_firstAssetId; id <= m_lastAssetId; ++id)
                m_assetIds.append(id);
        }
    });
    return m_assetIds;
}

const QUrl &ShuffledAssetUrlProvider::baseUrl() const
{
    // The gateway setting is read only on the first call for each provider. Later calls return the
    // cached URL, which stays invalid if the first read was not allowed.
    std::call_once(m_baseUrlOnce, [this] {
        const QUrl origin = originSetting("walletIpfsGatewayOrigin");
        if (origin.isValid())
            m_baseUrl = QUrl(origin.toString() + QStringLiteral("/ipfs"), QUrl::StrictMode);
    });
    return m_baseUrl;
}

std::optional<QUrl> ShuffledAssetUrlProvider::assetUrl(qint64 tokenId) const
{
    const QList<qint64> &ids = assetIds();
    // A negative token id would give a negative index at the modulo below, so it is refused here.
    if (tokenId < 0 || ids.isEmpty() || !baseUrl().isValid())
        return std::nullopt;
    // The shuffle runs again on every call. With seed 0 and ids [1, 2, 3]: i=3 swaps positions 2
    // and 0 giving [3, 2, 1], i=2 swaps 1 and 0 giving [2, 3, 1], and i=1 changes nothing.
    const std::optional<QList<qint64>> shuffled = fisherYatesShuffle(m_shuffleSeed, ids);
    if (!shuffled)
        return std::nullopt;
    // The token id wraps over the id count. With the shuffled [2, 3, 1] above, token 4 picks
    // position 4 % 3 = 1, which is asset 3.
    const qint64 assetId = shuffled->at(qsizetype(tokenId % shuffled->size()));
    // The folder id and extension are percent-encoded as single path segments, while the asset id
    // is plain decimal.
    const QUrl url(baseUrl().toString() + QLatin1Char('/') + Platform::encodePathSegment(m_ipfsCid) + QLatin1Char('/')
                       + QString::number(assetId) + QLatin1Char('.') + Platform::encodePathSegment(m_assetFileExtension),
                   QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<QUrl> mediaProxyAssetUrl(const QString &contractAddress, qint64 tokenId)
{
    // Unlike the gateway base, this setting is read again on every call.
    const QUrl origin = originSetting("walletMediaProxyOrigin");
    if (!origin.isValid())
        return std::nullopt;
    const QUrl url(origin.toString() + QLatin1Char('/') + Platform::encodePathSegment(contractAddress) + QLatin1Char('/')
                       + QString::number(tokenId) + QStringLiteral(".mp4"),
                   QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

Project MemberType::make() const
{
    // shared_from_this needs the member to be owned by a shared_ptr; readMember creates every
    // member with make_shared, so the Project shares that ownership.
    return Project(shared_from_this());
}

std::optional<QUrl> MemberType::assetUrl(qint64 tokenId) const
{
    // The shuffled folder wins over the media proxy. readMember refuses members that set both, so
    // the order only matters for members built elsewhere.
    if (shuffled)
        return shuffled->assetUrl(tokenId);
    if (customAssetUrlProvider)
        return mediaProxyAssetUrl(contractAddress, tokenId);
    return std::nullopt;
}

namespace Members {

namespace {

// A type of its own, so that catalogue() catches only data-file errors and lets any other
// exception pass.
struct DataError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &where, const QString &what)
{
    throw DataError((where + QStringLiteral(": ") + what).toStdString());
}

// A missing key reads as undefined and fails like a non-string. allowEmpty lets "" through;
// readMember uses it only for contractAddress.
QString text(const QJsonObject &object, const char *key, const QString &where, bool allowEmpty = false)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString() || (!allowEmpty && value.toString().isEmpty()))
        fail(where, QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
    return value.toString();
}

qint64 integer(const QJsonObject &object, const char *key, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    const double number = value.toDouble();
    // JSON numbers arrive as doubles. trunc rejects fractions (1.5 fails, 12.0 passes), and the
    // 2^53 bound keeps the value within the range where doubles hold integers exactly. A missing
    // key fails because it is not a double.
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        fail(where, QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(key)));
    return qint64(number);
}

QString address(const QJsonValue &value, const QString &where)
{
    // Only the form is checked: letter case is kept as written, so two spellings of one address
    // stay different strings.
    static const QRegularExpression form(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    if (!value.isString() || !form.match(value.toString()).hasMatch())
        fail(where, QStringLiteral("a contract address must be \"0x\" and 40 hexadecimal digits"));
    return value.toString();
}

bool isUpperCamelCase(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    return form.match(name).hasMatch();
}

std::optional<Layout> layoutFromText(const QString &text)
{
    if (text == QLatin1String("plain"))
        return Layout::plain;
    if (text == QLatin1String("launchpad"))
        return Layout::launchpad;
    if (text == QLatin1String("named"))
        return Layout::named;
    if (text == QLatin1String("event"))
        return Layout::event;
    return std::nullopt;
}

std::shared_ptr<MemberType> readMember(const QJsonObject &object, const ArtistNamespace &ns, const QString &where)
{
    auto member = std::make_shared<MemberType>();
    member->namespaceIdentifier = ns.identifier;
    member->namespaceName = ns.name;
    member->typeName = text(object, "type", where);
    if (!isUpperCamelCase(member->typeName))
        fail(where, QStringLiteral("the type name must be upper camel case"));
    const auto layout = layoutFromText(text(object, "layout", where));
    if (!layout)
        fail(where, QStringLiteral("unknown layout"));
    member->layout = *layout;
    member->projectName = text(object, "projectName", where);

    // named and event members take their starting artist name from the namespace and must not also
    // give one; the other layouts must give their own.
    const bool storedArtist = member->layout == Layout::named || member->layout == Layout::event;
    if (storedArtist) {
        if (object.contains(QLatin1String("artistName")))
            fail(where, QStringLiteral("a named member starts with its namespace's name"));
        member->artistName = ns.name;
    } else {
        member->artistName = text(object, "artistName", where);
    }

    const QString contract = text(object, "contractAddress", where, true);
    // An empty contract is accepted here. Only members named in a scope list must have one (see
    // read()).
    member->contractAddress = contract.isEmpty() ? contract : address(contract, where);
    member->projectId = integer(object, "projectId", where);
    const auto scope = Projects::scopeFromCaseName(text(object, "scope", where));
    if (!scope)
        fail(where, QStringLiteral("unknown scope"));
    member->scope = *scope;
    const QString preferred = text(object, "preferredAsset", where);
    if (preferred != QLatin1String("dynamic") && preferred != QLatin1String("static"))
        fail(where, QStringLiteral("preferredAsset must be dynamic or static"));
    member->preferredAsset = preferred == QLatin1String("static") ? PreferredAsset::static_ : PreferredAsset::dynamic;

    // Launchpad and event members must carry launchpadId; any other layout that carries it is
    // rejected.
    if (member->isMintableProject())
        member->launchpadId = integer(object, "launchpadId", where);
    else if (object.contains(QLatin1String("launchpadId")))
        fail(where, QStringLiteral("only launchpad and event members carry a launch number"));
    if (member->layout == Layout::event) {
        // For example, "spring-fair-2" passes, while "Spring" (capital) and "a--b" (empty part)
        // fail.
        static const QRegularExpression slug(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
        member->eventName = text(object, "eventName", where);
        if (!slug.match(*member->eventName).hasMatch())
            fail(where, QStringLiteral("the event name must be a lower-case slug"));
    } else if (object.contains(QLatin1String("eventName"))) {
        fail(where, QStringLiteral("only the event member carries an event name"));
    }

    // A "shuffled" value that is not an object reads as an empty object, so it fails at
    // firstAssetId.
    if (object.contains(QLatin1String("shuffled"))) {
        const QJsonObject s = object.value(QLatin1String("shuffled")).toObject();
        const QString w = where + QStringLiteral(".shuffled");
        const qint64 first = integer(s, "firstAssetId", w);
        const qint64 last = integer(s, "lastAssetId", w);
        const qint64 seed = integer(s, "shuffleSeed", w);
        // Same limit as assetIds(): first 0 and last 99999 give 100000 ids and pass (99999 <
        // 100000), so a provider that loads always has ids.
        if (first < 0 || last < first || last - first >= maximumAssetCount || seed < 0)
            fail(w, QStringLiteral("asset ids and seed out of range"));
        static const QRegularExpression cid(QStringLiteral("^Qm[1-9A-HJ-NP-Za-km-z]{44}$"));
        const QString folder = text(s, "ipfsCid", w);
        if (!cid.match(folder).hasMatch())
            fail(w, QStringLiteral("the folder id must be \"Qm\" and 44 base58 characters"));
        const QString extension = text(s, "assetFileExtension", w);
        static const QRegularExpression plainExtension(QStringLiteral("^[a-z0-9]+$"));
        if (!plainExtension.match(extension).hasMatch())
            fail(w, QStringLiteral("the extension must be lower-case letters and digits"));
        member->shuffled = std::make_unique<ShuffledAssetUrlProvider>(first, last, seed, folder, extension);
    }
    // A missing or non-boolean flag reads as false.
    member->customAssetUrlProvider = object.value(QLatin1String("customAssetUrlProvider")).toBool();
    member->marketplaceImageLookup = object.value(QLatin1String("marketplaceImageLookup")).toBool();
    if (member->shuffled && member->customAssetUrlProvider)
        fail(where, QStringLiteral("a member follows one asset-URL rule"));
    return member;
}

// byName is keyed by "Namespace.Type" and holds the same pointers as members; rows in data hold
// pointers taken from byName.
struct Catalogue
{
    QList<ArtistNamespace> namespaces;
    QList<MemberTypePtr> members;
    QHash<QString, MemberTypePtr> byName;
    Data data;
    QString error;
};

// Fills the catalogue as it goes and throws at the first problem; the caller throws away whatever
// was filled.
void read(Catalogue &catalogue, const QByteArray &bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (!document.isObject())
        fail(QStringLiteral("legacy-catalogue.json"), QStringLiteral("not a JSON object (%1)").arg(parseError.errorString()));
    const QJsonObject root = document.object();

    const QJsonObject families = root.value(QLatin1String("families")).toObject();
    // Each family address is required. The error place reads like
    // "families.VantorContract.staging".
    auto family = [&](const char *name, const char *key) {
        return address(families.value(QLatin1String(name)).toObject().value(QLatin1String(key)),
                       QStringLiteral("families.%1.%2").arg(QLatin1String(name), QLatin1String(key)));
    };
    Data &data = catalogue.data;
    data.artBlocksAddress = family("ArtBlocksContract", "address");
    data.civaraAddress = family("CivaraContract", "address");
    data.vantorAddress = family("VantorContract", "address");
    data.vantorStaging = family("VantorContract", "staging");
    data.vantorFlexAddress = family("VantorFlexContract", "address");
    data.vantorFlexStaging = family("VantorFlexContract", "staging");
    // A missing list reads as an empty array and is allowed; every entry present must be an
    // address.
    for (const QJsonValue &value : root.value(QLatin1String("singleProjectContracts")).toArray())
        data.singleProjectContracts.append(address(value, QStringLiteral("singleProjectContracts")));

    QSet<QString> namespaceIds;
    const QJsonArray namespaces = root.value(QLatin1String("namespaces")).toArray();
    for (qsizetype i = 0; i < namespaces.size(); ++i) {
        const QJsonObject object = namespaces.at(i).toObject();
        const QString where = QStringLiteral("namespaces[%1]").arg(i);
        ArtistNamespace ns;
        ns.identifier = text(object, "identifier", where);
        ns.name = text(object, "name", where);
        // Identifiers must be unique across the whole file; display names are not checked for
        // repeats.
        if (!isUpperCamelCase(ns.identifier) || namespaceIds.contains(ns.identifier))
            fail(where, QStringLiteral("the identifier must be unique and upper camel case"));
        namespaceIds.insert(ns.identifier);
        const QJsonArray members = object.value(QLatin1String("members")).toArray();
        if (members.isEmpty())
            fail(where, QStringLiteral("a namespace holds at least one member"));
        for (qsizetype m = 0; m < members.size(); ++m) {
            const QString memberWhere = where + QStringLiteral(".members[%1]").arg(m);
            const MemberTypePtr member = readMember(members.at(m).toObject(), ns, memberWhere);
            // Because identifiers are unique, a repeated full name can only come from two members
            // with one type name in the same namespace.
            if (catalogue.byName.contains(member->name()))
                fail(memberWhere, QStringLiteral("the type name is already used in its namespace"));
            catalogue.byName.insert(member->name(), member);
            catalogue.members.append(member);
            ns.members.append(member);
        }
        // ns is appended only after its member loop, so the stored copy holds all its members.
        catalogue.namespaces.append(ns);
    }

    const QJsonObject lists = root.value(QLatin1String("lists")).toObject();
    QSet<QString> listed;
    // s runs in enum order, so rows[s] lines up with Scope(s). A scope with no entry in "lists"
    // gets an empty row.
    for (int s = 0; s < Projects::scopeCount; ++s) {
        const auto scope = Projects::Scope(s);
        const QString where = QStringLiteral("lists.") + Projects::caseName(scope);
        for (const QJsonValue &value : lists.value(Projects::caseName(scope)).toArray()) {
            // A non-string entry reads as "" and finds no member, so it fails like an unknown
            // name.
            const MemberTypePtr member = catalogue.byName.value(value.toString());
            // A member may appear only in the list of its own scope, and at most once across all
            // lists.
            if (!member || member->scope != scope || listed.contains(member->name()))
                fail(where, QStringLiteral("\"%1\" is no member of this scope or is listed twice").arg(value.toString()));
            if (member->contractAddress.isEmpty())
                fail(where, QStringLiteral("a listed member needs a contract address"));
            listed.insert(member->name());
            data.rows[size_t(s)].append(member);
        }
    }
}

const Catalogue &catalogue()
{
    // The function-local static is initialised once, thread-safely, on the first call of any
    // accessor below; the file is never read again.
    static const Catalogue loaded = [] {
        Catalogue c;
        QFile file(QStringLiteral(":/quillon/wallet/resources/legacy-catalogue.json"));
        try {
            if (!file.open(QIODevice::ReadOnly))
                fail(file.fileName(), QStringLiteral("cannot be read"));
            read(c, file.readAll());
        } catch (const DataError &e) {
            // Resetting makes the load all-or-nothing: after any error the namespaces, members,
            // lists and addresses are all empty.
            c = Catalogue();
            c.error = QString::fromStdString(e.what());
            qCCritical(lcLegacyCatalogue).noquote() << "The older project catalogue is empty:" << c.error;
        }
        return c;
    }();
    return loaded;
}

} // namespace

// Each accessor triggers the one-time load, and each returns empty results when the file failed.
const QList<ArtistNamespace> &namespaces() { return catalogue().namespaces; }
const QList<MemberTypePtr> &all() { return catalogue().members; }
MemberTypePtr named(const QString &name) { return catalogue().byName.value(name); }
const Data &data() { return catalogue().data; }
QString loadError() { return catalogue().error; }

// Returns the first flagged member in declaration order; nullptr when none is flagged or the
// catalogue is empty.
MemberTypePtr imageLookupMember()
{
    for (const MemberTypePtr &member : all()) {
        if (member->marketplaceImageLookup)
            return member;
    }
    return nullptr;
}

} // namespace Members
} // namespace CoreContract
