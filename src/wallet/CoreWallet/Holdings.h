#pragma once

#include "platform/UrlText.h"
#include "wallet/CoreContract/Project.h"

#include <QByteArray>
#include <QDate>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace CoreWallet {

// One scheduled holding (a pass or ticket the service issues for its events) as the
// service sends it.
struct Scheduled
{
    // The kinds of scheduled holdings, in the service's order; their raw values are the
    // texts of the "type" key.
    enum class HoldingType { livePass, studioVisit, mintPass, artistEdition, printClaim, raffleEntry, raffleWin };
    static constexpr int holdingTypeCount = 7;
    static QString rawValue(HoldingType type);
    static std::optional<HoldingType> holdingTypeFromRawValue(const QString &text);

    HoldingType type = HoldingType::livePass;
    QString collectionContract;
    qint64 projectId = 0;
    qint64 ticketId = 0;
    std::optional<QDate> date;
    // Never read from the service's JSON (its "remoteMint" key is ignored): always false.
    bool isDelegate = false;
    std::optional<Platform::UrlText> imageUrl;

    // Keys "type", "collectionContract", "projectId", "ticketId" required; "date" (a text
    // "yyyy-MM-dd", Gregorian) and "imageUrl" optional, null meaning absent. Throws
    // Platform::DecodingError.
    static Scheduled decode(const QJsonValue &value, const QStringList &path = {});
};

// One owned token as the service sends it.
struct Owned
{
    qint64 projectId = 0;
    QString contractAddress; // key "contract"
    qint64 tokenId = 0;
    std::optional<Platform::UrlText> imageUrl;

    static Owned decode(const QJsonValue &value, const QStringList &path = {});
    bool operator==(const Owned &other) const = default;
};

// The kind of a wallet item: the scheduled kinds in their order, then owned.
enum class ItemType { livePass, studioVisit, mintPass, artistEdition, printClaim, raffleEntry, raffleWin, owned };

namespace ItemTypes {
// The short display label ("OWNED" for owned).
QString rawValue(ItemType type);
// The lower-case name of the kind's collection ("owned" for owned).
QString mintedValue(ItemType type);
// The item kind of a scheduled holding kind.
ItemType fromHoldingType(Scheduled::HoldingType type);
// A process-wide list of item kinds, starting as the seven scheduled kinds in order.
QList<ItemType> allScheduledValues();
void setAllScheduledValues(const QList<ItemType> &types);
} // namespace ItemTypes

// A wallet item: its kind and the older catalogue's project it belongs to.
class Item
{
public:
    virtual ~Item() = default;
    virtual ItemType type() const = 0;
    virtual const CoreContract::Project &project() const = 0;
};

// Items are the same when their projects' identifiers and their ticket (token) ids are;
// kind, date, flags and image take no part.
class ScheduledItem : public Item
{
public:
    ScheduledItem(const Scheduled &record, CoreContract::Project project);
    ScheduledItem(ItemType type, CoreContract::Project project, qint64 ticketId, std::optional<QDate> date,
                  bool isDelegate, bool isMintable, std::optional<Platform::UrlText> imageUrl);

    ItemType type() const override { return m_type; }
    const CoreContract::Project &project() const override { return m_project; }
    qint64 ticketId() const { return m_ticketId; }
    const std::optional<QDate> &date() const { return m_date; }
    bool isDelegate() const { return m_isDelegate; }
    bool isMintable() const { return m_isMintable; }
    const std::optional<Platform::UrlText> &imageUrl() const { return m_imageUrl; }

    bool operator==(const ScheduledItem &other) const;

private:
    ItemType m_type;
    CoreContract::Project m_project;
    qint64 m_ticketId;
    std::optional<QDate> m_date;
    bool m_isDelegate;
    bool m_isMintable;
    std::optional<Platform::UrlText> m_imageUrl;
};
size_t qHash(const ScheduledItem &item, size_t seed = 0);

class OwnedItem : public Item
{
public:
    OwnedItem(CoreContract::Project project, qint64 tokenId, std::optional<Platform::UrlText> imageUrl);

    ItemType type() const override { return ItemType::owned; }
    const CoreContract::Project &project() const override { return m_project; }
    qint64 tokenId() const { return m_tokenId; }
    const std::optional<Platform::UrlText> &imageUrl() const { return m_imageUrl; }

    bool operator==(const OwnedItem &other) const;

private:
    CoreContract::Project m_project;
    qint64 m_tokenId;
    std::optional<Platform::UrlText> m_imageUrl;
};
size_t qHash(const OwnedItem &item, size_t seed = 0);

// A wallet with its items. Wallets are the same when their addresses are.
struct Wallet
{
    QString address;
    QList<ScheduledItem> scheduled;
    QList<OwnedItem> owned;

    // The first 6 characters, "..." and the last 4.
    QString truncatedAddress() const;
    bool operator==(const Wallet &other) const { return address == other.address; }
};

// The records of a JSON array that decode, in order; the others are dropped. Throws
// Platform::DecodingError only when the bytes are not JSON or not an array.
QList<Scheduled> decodeScheduledList(const QByteArray &json);
QList<Owned> decodeOwnedList(const QByteArray &json);

// Items of the records whose project the older catalogue knows (scheduled by collection
// contract and project id, owned by contract and token id), in order; never throw.
QList<ScheduledItem> scheduledItems(const QList<Scheduled> &records);
QList<OwnedItem> ownedItems(const QList<Owned> &records);

} // namespace CoreWallet
