/*
 * Decodes the service's JSON lists of scheduled holdings and owned tokens into records. It then
 * matches each record to a project of the older catalogue to build wallet items. A single table of
 * kind texts, indexed by a kind's position in its enumeration, supplies the JSON raw values,
 * display labels and collection names, so HoldingType, ItemType and the table must keep one order.
 * Record decoding is strict: integers must be whole, dates exact and kinds known. Building items
 * never throws, and records whose project is unknown are left out.
 */
#include "wallet/CoreWallet/Holdings.h"

#include "platform/JsonDecoding.h"
#include "platform/Throwable.h"
#include "wallet/CoreContract/Projects.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QVariant>
#include <array>
#include <cmath>

namespace CoreWallet {

using Platform::DecodingError;
namespace Json = Platform::Json;

namespace {

// These are the three texts of one kind: rawValue is the JSON "type" text, label is the display
// text, and collection is the lower-case collection name, which both raffle kinds share.
struct KindTexts
{
    const char *rawValue;
    const char *label;
    const char *collection;
};

// The service's kinds: raw value, display label, collection name.
constexpr std::array<KindTexts, Scheduled::holdingTypeCount> kinds = {{
    {"live-pass", "LIVE PASS", "passes"},
    {"studio-visit", "STUDIO VISIT", "visits"},
    {"mint-pass", "MINT PASS", "mints"},
    {"artist-edition", "EDITION", "editions"},
    {"print-claim", "PRINT", "prints"},
    {"raffle-entry", "RAFFLE", "raffles"},
    {"raffle-win", "RAFFLE WIN", "raffles"},
}};

// A JSON number that is a whole 64-bit integer.
qint64 integer(const QJsonValue &value, const QStringList &path)
{
    // Only JSON numbers pass. Null is reported as valueNotFound, while strings, bools, arrays and
    // objects are reported as typeMismatch.
    if (!value.isDouble()) {
        if (value.isNull())
            throw DecodingError(DecodingError::Kind::valueNotFound, path, QStringLiteral("Expected Int64 value but found null instead."));
        throw DecodingError(DecodingError::Kind::typeMismatch, path, QStringLiteral("Expected to decode Int64 but found another type instead."));
    }
    const QVariant variant = value.toVariant();
    // When the JSON reader kept the number as a 64-bit integer, it is returned exactly, with no
    // round trip through double.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    // Otherwise the number is a double. For example, 1.5 fails because trunc gives 1.0, and
    // anything at or above 2^63 fails the range test, so only whole values in range reach the
    // cast.
    const double number = value.toDouble();
    // 2^63 is the first double outside the range.
    if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            QStringLiteral("Parsed JSON number <%1> does not fit in Int64.").arg(number));
    return qint64(number);
}

// The value of an optional key: none when absent or null.
std::optional<QJsonValue> optionalMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // A missing key and an explicit null are treated alike, so a null optional field decodes as
    // absent.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<Platform::UrlText> optionalUrl(const QJsonObject &object, const QString &key, const QStringList &path)
{
    const auto value = optionalMember(object, key);
    if (!value)
        return std::nullopt;
    // The key is appended to the path here, so callers pass the object's path, not the member's.
    return Json::url(*value, Json::appending(path, key));
}

// A calendar date written "yyyy-MM-dd" (Gregorian, digits only), read the same whatever the
// user's locale and calendar.
QDate calendarDate(const QJsonValue &value, const QStringList &path)
{
    // The pattern wants exactly four, two and two digits, and the captured numbers build a
    // Gregorian QDate directly, with no locale-aware parsing.
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QString text = Json::string(value, path);
    const QRegularExpressionMatch match = form.match(text);
    const QDate parsed = match.hasMatch()
        ? QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt())
        : QDate();
    // The pattern alone admits impossible dates such as month 13 or day 31 of April. QDate rejects
    // those, and they throw the same error as text in the wrong form.
    if (!parsed.isValid())
        throw DecodingError(DecodingError::Kind::dataCorrupted, path, QStringLiteral("Date string does not match format expected by formatter."));
    return parsed;
}

template <typename Record>
QList<Record> decodeList(const QByteArray &json)
{
    const QJsonValue top = Json::parse(json);
    // Only the top level is checked here; a non-array throws, while each element is handed to
    // Throwable::values.
    if (!top.isArray())
        throw DecodingError(DecodingError::Kind::typeMismatch, {},
                            QStringLiteral("Expected to decode an array but found another value instead."));
    // Each element's path is "Index n", where n counts up by one with each call of the lambda.
    qsizetype index = 0;
    return Platform::Throwable<Record>::values(top.toArray(), [&index](const QJsonValue &element) {
        return Record::decode(element, {QStringLiteral("Index %1").arg(index++)});
    });
}

} // namespace

// Indexes the kind table by the enumeration value, so it relies on HoldingType and the table
// sharing one order.
QString Scheduled::rawValue(HoldingType type)
{
    return QString::fromLatin1(kinds[size_t(type)].rawValue);
}

std::optional<Scheduled::HoldingType> Scheduled::holdingTypeFromRawValue(const QString &text)
{
    // Compares exactly, with case, against each raw value in turn. The position of the first match
    // becomes the kind, and an unknown text gives none.
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (text == QLatin1String(kinds[i].rawValue))
            return HoldingType(i);
    }
    return std::nullopt;
}

Scheduled Scheduled::decode(const QJsonValue &value, const QStringList &path)
{
    const QJsonObject object = Json::object(value, path);
    auto required = [&](const char *key) { return Json::member(object, QString::fromLatin1(key), path); };
    auto at = [&](const char *key) { return Json::appending(path, QString::fromLatin1(key)); };

    Scheduled record;
    // The kind is read and checked before any other key, so a bad "type" is the error reported
    // even when other keys are also wrong.
    const QString kind = Json::string(required("type"), at("type"));
    const auto type = holdingTypeFromRawValue(kind);
    // An unknown kind text is reported as dataCorrupted at the "type" path, not as a missing key.
    if (!type)
        throw DecodingError(DecodingError::Kind::dataCorrupted, at("type"),
                            QStringLiteral("Cannot initialize HoldingType from invalid String value %1").arg(kind));
    record.type = *type;
    record.ticketId = integer(required("ticketId"), at("ticketId"));
    record.imageUrl = optionalUrl(object, QStringLiteral("imageUrl"), path);
    // The date is parsed only when present and not null; a present value that is not a valid date
    // text throws.
    if (const auto d = optionalMember(object, QStringLiteral("date")))
        record.date = calendarDate(*d, at("date"));
    record.projectId = integer(required("projectId"), at("projectId"));
    record.collectionContract = Json::string(required("collectionContract"), at("collectionContract"));
    return record;
}

Owned Owned::decode(const QJsonValue &value, const QStringList &path)
{
    const QJsonObject object = Json::object(value, path);
    auto required = [&](const char *key) { return Json::member(object, QString::fromLatin1(key), path); };
    auto at = [&](const char *key) { return Json::appending(path, QString::fromLatin1(key)); };

    Owned record;
    // The "contract" key fills contractAddress. projectId is required here, but ownedItems finds
    // the project through the token id instead.
    record.projectId = integer(required("projectId"), at("projectId"));
    record.contractAddress = Json::string(required("contract"), at("contract"));
    record.tokenId = integer(required("tokenId"), at("tokenId"));
    record.imageUrl = optionalUrl(object, QStringLiteral("imageUrl"), path);
    return record;
}

namespace ItemTypes {

namespace {

QMutex scheduledValuesMutex;
// The list starts as the seven scheduled kinds in enumeration order, without owned, and is read
// and replaced only under scheduledValuesMutex.
QList<ItemType> scheduledValues = {ItemType::livePass,   ItemType::studioVisit, ItemType::mintPass,
                                   ItemType::artistEdition, ItemType::printClaim, ItemType::raffleEntry,
                                   ItemType::raffleWin};

} // namespace

QString rawValue(ItemType type)
{
    // owned lies past the end of the seven-entry table, so it is handled before indexing; every
    // other kind reads its label.
    return type == ItemType::owned ? QStringLiteral("OWNED") : QString::fromLatin1(kinds[size_t(type)].label);
}

QString mintedValue(ItemType type)
{
    return type == ItemType::owned ? QStringLiteral("owned") : QString::fromLatin1(kinds[size_t(type)].collection);
}

ItemType fromHoldingType(Scheduled::HoldingType type)
{
    // The first seven ItemType values mirror HoldingType in the same order, so the integer carries
    // over unchanged; for example, raffleWin is 6 in both.
    return ItemType(int(type));
}

QList<ItemType> allScheduledValues()
{
    // Returns a copy taken under the lock, so callers never see a list half-replaced by
    // setAllScheduledValues.
    QMutexLocker lock(&scheduledValuesMutex);
    return scheduledValues;
}

void setAllScheduledValues(const QList<ItemType> &types)
{
    QMutexLocker lock(&scheduledValuesMutex);
    // Replaces the whole list under the same mutex, with no check on the kinds given.
    scheduledValues = types;
}

} // namespace ItemTypes

// Items built from a service record are always mintable. isDelegate is copied from the record,
// which decoding leaves false.
ScheduledItem::ScheduledItem(const Scheduled &record, CoreContract::Project project)
    : ScheduledItem(ItemTypes::fromHoldingType(record.type), std::move(project), record.ticketId, record.date,
                    record.isDelegate, true, record.imageUrl)
{
}

ScheduledItem::ScheduledItem(ItemType type, CoreContract::Project project, qint64 ticketId, std::optional<QDate> date,
                             bool isDelegate, bool isMintable, std::optional<Platform::UrlText> imageUrl)
    : m_type(type), m_project(std::move(project)), m_ticketId(ticketId), m_date(std::move(date)),
      m_isDelegate(isDelegate), m_isMintable(isMintable), m_imageUrl(std::move(imageUrl))
{
}

bool ScheduledItem::operator==(const ScheduledItem &other) const
{
    // Identity is the project identifier plus the ticket id, and qHash below hashes the same two
    // values, so equal items always hash alike in QSet and QHash.
    return m_project.identifier() == other.m_project.identifier() && m_ticketId == other.m_ticketId;
}

size_t qHash(const ScheduledItem &item, size_t seed)
{
    return qHashMulti(seed, item.project().identifier(), item.ticketId());
}

OwnedItem::OwnedItem(CoreContract::Project project, qint64 tokenId, std::optional<Platform::UrlText> imageUrl)
    : m_project(std::move(project)), m_tokenId(tokenId), m_imageUrl(std::move(imageUrl))
{
}

bool OwnedItem::operator==(const OwnedItem &other) const
{
    // Same rule as ScheduledItem but with the token id, kept in step with qHash on OwnedItem.
    return m_project.identifier() == other.m_project.identifier() && m_tokenId == other.m_tokenId;
}

size_t qHash(const OwnedItem &item, size_t seed)
{
    return qHashMulti(seed, item.project().identifier(), item.tokenId());
}

QString Wallet::truncatedAddress() const
{
    // For a 42-character address this gives 13 characters: "0x" and four more, then "...", then
    // the last four. With fewer than ten characters, the two ends overlap.
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

QList<Scheduled> decodeScheduledList(const QByteArray &json)
{
    return decodeList<Scheduled>(json);
}

QList<Owned> decodeOwnedList(const QByteArray &json)
{
    return decodeList<Owned>(json);
}

QList<ScheduledItem> scheduledItems(const QList<Scheduled> &records)
{
    QList<ScheduledItem> items;
    for (const Scheduled &record : records) {
        // Matched by the record's own contract and project id; a record with no catalogue match is
        // skipped without error.
        if (auto project = CoreContract::Projects::projectForProjectId(record.collectionContract, record.projectId))
            items.append(ScheduledItem(record, std::move(*project)));
    }
    return items;
}

QList<OwnedItem> ownedItems(const QList<Owned> &records)
{
    QList<OwnedItem> items;
    for (const Owned &record : records) {
        // Owned records are matched through the token id, which projectForToken turns into a
        // project number, so the record's projectId plays no part.
        if (auto project = CoreContract::Projects::projectForToken(record.contractAddress, record.tokenId))
            items.append(OwnedItem(std::move(*project), record.tokenId, record.imageUrl));
    }
    return items;
}

} // namespace CoreWallet
