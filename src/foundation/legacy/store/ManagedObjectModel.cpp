/*
 * Turns a JSON model description into entity descriptions and checks it in two passes. The first
 * pass reads each entity's attributes and relationships, rejecting bad or repeated names. The
 * second pass, once every entity is known, checks that each relationship has an inverse that
 * points back, picks the side that keeps the links, and names the link table. Each rejection
 * returns null and reports a message. A SHA-256 digest of the structure becomes the version hash.
 * AttributeDescription::coerce separately converts incoming values to an attribute's kind or
 * refuses them.
 */
#include "foundation/legacy/store/ManagedObjectModel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace Core {

namespace {

// Any type word not in this table gives nullopt, which makes fromJson reject the attribute.
std::optional<AttributeType> attributeType(const QString &text)
{
    static const QHash<QString, AttributeType> types{
        {QStringLiteral("string"), AttributeType::string},   {QStringLiteral("binary"), AttributeType::binary},
        {QStringLiteral("uri"), AttributeType::uri},         {QStringLiteral("double"), AttributeType::double_},
        {QStringLiteral("boolean"), AttributeType::boolean}, {QStringLiteral("date"), AttributeType::date},
        {QStringLiteral("integer64"), AttributeType::integer64}};
    const auto it = types.constFind(text);
    if (it == types.constEnd())
        return std::nullopt;
    return it.value();
}

// The side of a pair that keeps the links: the to-many side against a to-one, the ordered side
// against an unordered one, else the side whose "Entity.name" sorts first.
bool ownsStorage(const EntityDescription &entity, const RelationshipDescription &relationship,
                 const RelationshipDescription &inverse)
{
    if (relationship.toMany != inverse.toMany)
        return relationship.toMany;
    if (relationship.ordered != inverse.ordered)
        return relationship.ordered;
    // Example: "Folder.items" against "Item.folder", both to-many and unordered, gives true on the
    // Folder side and false on the Item side. The two strings of a pair differ unless a
    // relationship is its own inverse, so exactly one side owns.
    return entity.name + QLatin1Char('.') + relationship.name <= relationship.destination + QLatin1Char('.') + inverse.name;
}

} // namespace

bool isPlainIdentifier(const QString &name)
{
    // This allows a letter followed by up to 62 more characters, 63 in all. The "Z_" prefix is
    // refused because link tables are named "Z_<entity>_<relationship>".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,62}$"));
    return pattern.match(name).hasMatch() && !name.startsWith(QLatin1String("Z_"));
}

bool AttributeDescription::isScalar() const
{
    return type == AttributeType::double_ || type == AttributeType::boolean || type == AttributeType::integer64;
}

QVariant AttributeDescription::defaultValue() const
{
    switch (type) {
    case AttributeType::double_: return 0.0;
    case AttributeType::boolean: return false;
    case AttributeType::integer64: return qint64(0);
    default: return {};
    }
}

std::optional<QVariant> AttributeDescription::coerce(const QVariant &value) const
{
    // An absent value becomes the default: an invalid QVariant for a string attribute, or
    // qint64(0) for integer64.
    if (!value.isValid() || value.isNull())
        return defaultValue();
    const int id = value.metaType().id();
    switch (type) {
    case AttributeType::string:
        // A null QString becomes an invalid QVariant so that it reads as absent. Other types, such
        // as a QUrl, are refused for string attributes.
        if (id == QMetaType::QString)
            return value.toString().isNull() ? QVariant() : value;
        return std::nullopt;
    case AttributeType::uri:
        if (id == QMetaType::QString)
            return value.toString().isNull() ? QVariant() : value;
        if (id == QMetaType::QUrl)
            return QVariant(value.toUrl().toString(QUrl::FullyEncoded));
        return std::nullopt;
    case AttributeType::binary:
        if (id == QMetaType::QByteArray)
            return value.toByteArray().isNull() ? QVariant() : value;
        return std::nullopt;
    case AttributeType::date:
        // An invalid QDateTime is refused rather than stored.
        if (id == QMetaType::QDateTime && value.toDateTime().isValid())
            return value;
        return std::nullopt;
    case AttributeType::double_:
        if (id == QMetaType::Double || id == QMetaType::Float || id == QMetaType::Int || id == QMetaType::LongLong
            || id == QMetaType::UInt || id == QMetaType::ULongLong)
            return QVariant(value.toDouble());
        return std::nullopt;
    case AttributeType::boolean:
        if (id == QMetaType::Bool)
            return value;
        // Nonzero integers map to true, for example 2 → true. Doubles and strings are refused.
        if (id == QMetaType::Int || id == QMetaType::LongLong)
            return QVariant(value.toLongLong() != 0);
        return std::nullopt;
    case AttributeType::integer64:
        // A Bool is accepted as a number here: true → 1.
        if (id == QMetaType::Int || id == QMetaType::LongLong || id == QMetaType::UInt || id == QMetaType::Bool)
            return QVariant(value.toLongLong());
        if (id == QMetaType::Double) {
            const double number = value.toDouble();
            // Only finite, whole doubles below 9.2e18 in magnitude are accepted, which keeps the
            // qint64 conversion in range. For example, 3.0 → 3, while 3.5 → nullopt.
            if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.2e18)
                return QVariant(qint64(number));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

const AttributeDescription *EntityDescription::attribute(const QString &name) const
{
    // This is a linear search. The returned pointer points into the list and stays valid only
    // while the list is unchanged.
    for (const AttributeDescription &attribute : attributes) {
        if (attribute.name == name)
            return &attribute;
    }
    return nullptr;
}

const RelationshipDescription *EntityDescription::relationship(const QString &name) const
{
    for (const RelationshipDescription &relationship : relationships) {
        if (relationship.name == name)
            return &relationship;
    }
    return nullptr;
}

std::shared_ptr<const EntityDescription> ManagedObjectModel::entity(const QString &name) const
{
    // An unknown name gives a null pointer.
    return m_byName.value(name);
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::fromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return nullptr;
    }
    return fromJson(file.readAll(), error);
}

std::shared_ptr<const ManagedObjectModel> ManagedObjectModel::fromJson(const QByteArray &json, QString *error)
{
    // Every rejection goes through here, so the partly built model is dropped and the caller gets
    // null.
    const auto fail = [error](const QString &message) -> std::shared_ptr<const ManagedObjectModel> {
        if (error)
            *error = message;
        return nullptr;
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("The model is not a JSON object: %1").arg(parseError.errorString()));
    const QJsonObject root = document.object();

    auto model = std::make_shared<ManagedObjectModel>();
    model->m_name = root.value(QStringLiteral("name")).toString();
    QList<std::shared_ptr<EntityDescription>> entities;
    for (const QJsonValue &entityValue : root.value(QStringLiteral("entities")).toArray()) {
        const QJsonObject object = entityValue.toObject();
        auto entity = std::make_shared<EntityDescription>();
        entity->name = object.value(QStringLiteral("name")).toString();
        // When className is absent or not a string, it falls back to the entity name.
        entity->className = object.value(QStringLiteral("className")).toString(entity->name);
        // m_byName gets each entity at the end of its loop turn, so a second entity with the same
        // name fails here.
        if (!isPlainIdentifier(entity->name) || model->m_byName.contains(entity->name))
            return fail(QStringLiteral("Invalid or repeated entity name \"%1\".").arg(entity->name));
        // Attributes and relationships share this list, so an attribute and a relationship of one
        // entity cannot have the same name.
        QStringList names;
        for (const QJsonValue &value : object.value(QStringLiteral("attributes")).toArray()) {
            AttributeDescription attribute;
            attribute.name = value.toObject().value(QStringLiteral("name")).toString();
            const auto type = attributeType(value.toObject().value(QStringLiteral("type")).toString());
            if (!isPlainIdentifier(attribute.name) || names.contains(attribute.name) || !type)
                return fail(QStringLiteral("Invalid attribute \"%1\" of %2.").arg(attribute.name, entity->name));
            attribute.type = *type;
            names.append(attribute.name);
            entity->attributes.append(attribute);
        }
        for (const QJsonValue &value : object.value(QStringLiteral("relationships")).toArray()) {
            const QJsonObject r = value.toObject();
            RelationshipDescription relationship;
            relationship.name = r.value(QStringLiteral("name")).toString();
            relationship.destination = r.value(QStringLiteral("destination")).toString();
            relationship.inverse = r.value(QStringLiteral("inverse")).toString();
            relationship.toMany = r.value(QStringLiteral("toMany")).toBool();
            // The ordered flag is dropped on a to-one relationship.
            relationship.ordered = relationship.toMany && r.value(QStringLiteral("ordered")).toBool();
            // The destination and inverse are not checked here, because the destination entity may
            // appear later in the file.
            if (!isPlainIdentifier(relationship.name) || names.contains(relationship.name))
                return fail(QStringLiteral("Invalid relationship \"%1\" of %2.").arg(relationship.name, entity->name));
            names.append(relationship.name);
            entity->relationships.append(relationship);
        }
        model->m_byName.insert(entity->name, entity);
        entities.append(entity);
    }
    if (entities.isEmpty())
        return fail(QStringLiteral("The model has no entities."));

    // Every relationship needs its inverse; then each pair picks the side that stores it.
    for (const auto &entity : entities) {
        // The entities are still mutable at this point, so ownsStorage and linkTable are filled in
        // place before the model is handed out as const.
        for (RelationshipDescription &relationship : entity->relationships) {
            const auto destination = model->m_byName.value(relationship.destination);
            const RelationshipDescription *inverse = destination ? destination->relationship(relationship.inverse) : nullptr;
            // For example, Folder.items with destination Item and inverse folder requires
            // Item.folder to have destination "Folder" and inverse "items".
            if (!inverse || inverse->destination != entity->name || inverse->inverse != relationship.name)
                return fail(QStringLiteral("Relationship %1.%2 has no matching inverse.").arg(entity->name, relationship.name));
            relationship.ownsStorage = ownsStorage(*entity, relationship, *inverse);
            // Both sides of a pair get the owner's name. With Folder.items as owner, Folder.items
            // and Item.folder both get "Z_Folder_items".
            relationship.linkTable = relationship.ownsStorage
                ? QStringLiteral("Z_%1_%2").arg(entity->name, relationship.name)
                : QStringLiteral("Z_%1_%2").arg(relationship.destination, relationship.inverse);
        }
    }
    // The digest covers entity order and names, attribute names with their enum number, and
    // relationship names with their destinations. It does not cover className, toMany, ordered or
    // inverse. Reordering AttributeType therefore changes the hash.
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const auto &entity : entities) {
        // m_entities is filled only after every check has passed, and it keeps the file's order.
        model->m_entities.append(entity);
        digest.addData(entity->name.toUtf8() + '\n');
        for (const AttributeDescription &attribute : entity->attributes)
            digest.addData(attribute.name.toUtf8() + ':' + QByteArray::number(int(attribute.type)) + '\n');
        for (const RelationshipDescription &relationship : entity->relationships)
            digest.addData(relationship.name.toUtf8() + '>' + relationship.destination.toUtf8() + '\n');
    }
    model->m_versionHash = QString::fromLatin1(digest.result().toHex());
    return model;
}

} // namespace Core
