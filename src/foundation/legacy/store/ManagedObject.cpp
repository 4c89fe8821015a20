/*
 * Implements object identities, attribute and relationship access of stored objects, and the
 * registry that picks each entity's class. Attribute reads and writes work on the object's own
 * value table, checked against its entity description; relationship reads and writes go through
 * the owning ManagedObjectContext, which loads links lazily and keeps inverse sides in step.
 * Without a context, relationship reads give nothing and writes throw. Contexts make objects
 * through EntityClassRegistry::make, which uses a registered factory or falls back to a plain
 * ManagedObject.
 */
#include "foundation/legacy/store/ManagedObject.h"

#include "foundation/legacy/store/ManagedObjectContext.h"

#include <QMutex>
#include <atomic>

namespace Core {

namespace {

// Starts at 1 and is shared by all threads, so each temporary identity gets a distinct nonzero
// counter, even across contexts.
std::atomic<quint64> g_nextTemporary{1};

struct Registry
{
    QMutex mutex;
    // Class name to factory, guarded by the mutex for both registering and lookups.
    QHash<QString, EntityClassRegistry::Factory> factories;
};

Registry &registry()
{
    // A function-local static, so registrations made during static initialization of other files
    // find it already built.
    static Registry instance;
    return instance;
}

} // namespace

ManagedObjectID ManagedObjectID::permanent(const QString &entityName, const QString &storeIdentifier, qint64 primaryKey)
{
    ManagedObjectID id;
    id.m_entityName = entityName;
    id.m_storeIdentifier = storeIdentifier;
    id.m_primaryKey = primaryKey;
    return id;
}

ManagedObjectID ManagedObjectID::temporary(const QString &entityName)
{
    ManagedObjectID id;
    id.m_entityName = entityName;
    id.m_temporary = g_nextTemporary.fetch_add(1);
    return id;
}

QUrl ManagedObjectID::uriRepresentation() const
{
    if (isTemporaryID())
        return QUrl(QStringLiteral("x-coredata:///%1/t%2").arg(m_entityName).arg(m_temporary));
    return QUrl(QStringLiteral("x-coredata://%1/%2/p%3").arg(m_storeIdentifier, m_entityName).arg(m_primaryKey));
}

size_t qHash(const ManagedObjectID &id, size_t seed)
{
    // Hashes every field that the defaulted operator== compares, so equal identities hash alike.
    return qHashMulti(seed, id.m_entityName, id.m_storeIdentifier, id.m_primaryKey, id.m_temporary);
}

ManagedObject::ManagedObject(std::shared_ptr<const EntityDescription> entity)
    : m_entity(std::move(entity))
{
    if (!m_entity)
        throw PersistenceError(PersistenceError::Code::unknownEntity, QStringLiteral("An object needs an entity."));
    // Every attribute starts at its default, so the table has an entry for each known key.
    for (const AttributeDescription &attribute : m_entity->attributes)
        m_values.insert(attribute.name, attribute.defaultValue());
}

ManagedObject::~ManagedObject() = default;

const AttributeDescription &ManagedObject::requireAttribute(const QString &key) const
{
    const AttributeDescription *attribute = m_entity->attribute(key);
    if (!attribute)
        throw PersistenceError(PersistenceError::Code::unknownKey,
                               QStringLiteral("Entity %1 has no attribute \"%2\".").arg(m_entity->name, key));
    return *attribute;
}

const RelationshipDescription &ManagedObject::requireRelationship(const QString &key, std::optional<bool> toMany) const
{
    const RelationshipDescription *relationship = m_entity->relationship(key);
    if (!relationship || (toMany && relationship->toMany != *toMany))
        throw PersistenceError(PersistenceError::Code::unknownKey,
                               QStringLiteral("Entity %1 has no %2 relationship \"%3\".")
                                   .arg(m_entity->name, toMany && *toMany ? QStringLiteral("to-many") : QStringLiteral("to-one"), key));
    return *relationship;
}

QVariant ManagedObject::value(const QString &key) const
{
    const AttributeDescription &attribute = requireAttribute(key);
    return m_values.value(key, attribute.defaultValue());
}

void ManagedObject::setValue(const QString &key, const QVariant &value)
{
    const AttributeDescription &attribute = requireAttribute(key);
    // The coerced value is what gets stored, not the one passed in.
    const std::optional<QVariant> coerced = attribute.coerce(value);
    if (!coerced)
        throw PersistenceError(PersistenceError::Code::invalidValue,
                               QStringLiteral("The value for %1.%2 is of the wrong kind.").arg(m_entity->name, key));
    m_values.insert(key, *coerced);
    // Inserted but unsaved objects are written whole at save, so only saved objects need the
    // updated flag; objects with no context track nothing.
    if (m_context && !m_inserted)
        m_updated = true;
}

std::optional<Platform::UrlText> ManagedObject::urlValue(const QString &key) const
{
    const QVariant stored = value(key);
    // An invalid QVariant means absent and reads as nullopt rather than as an empty URL text.
    if (!stored.isValid())
        return std::nullopt;
    return Platform::UrlText(stored.toString());
}

void ManagedObject::setUrlValue(const QString &key, const std::optional<Platform::UrlText> &url)
{
    setValue(key, url ? QVariant(url->text()) : QVariant());
}

std::optional<QDateTime> ManagedObject::dateValue(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    return stored.toDateTime();
}

void ManagedObject::setDateValue(const QString &key, const std::optional<QDateTime> &date)
{
    setValue(key, date ? QVariant(*date) : QVariant());
}

std::shared_ptr<ManagedObject> ManagedObject::object(const QString &relationship) const
{
    const RelationshipDescription &description = requireRelationship(relationship, false);
    if (!m_context)
        return nullptr;
    // links() may load and cache the relationship from the store, which changes the object, hence
    // the const_cast.
    auto &self = const_cast<ManagedObject &>(*this);
    for (const ManagedObjectID &id : m_context->links(self, description)) {
        auto related = m_context->objectWithID(id);
        // Deleted partners are skipped, so the first live identity in the list is the answer.
        if (related && !related->m_deleted)
            return related;
    }
    return nullptr;
}

void ManagedObject::setObject(const QString &relationship, const std::shared_ptr<ManagedObject> &object)
{
    const RelationshipDescription &description = requireRelationship(relationship, false);
    if (!m_context)
        throw PersistenceError(PersistenceError::Code::invalidObject,
                               QStringLiteral("Relationships need an object that belongs to a context."));
    QList<ManagedObjectID> ids;
    // A null object clears the relationship with an empty list.
    if (object)
        ids.append(m_context->checkedMember(*this, description, object));
    m_context->setLinks(*this, description, ids);
}

QList<std::shared_ptr<ManagedObject>> ManagedObject::objects(const QString &relationship) const
{
    const RelationshipDescription &description = requireRelationship(relationship, true);
    QList<std::shared_ptr<ManagedObject>> result;
    if (!m_context)
        return result;
    auto &self = const_cast<ManagedObject &>(*this);
    const QList<ManagedObjectID> ids = m_context->links(self, description);
    for (const ManagedObjectID &id : ids) {
        auto related = m_context->objectWithID(id);
        if (related && !related->m_deleted)
            result.append(std::move(related));
    }
    return result;
}

void ManagedObject::setObjects(const QString &relationship, const QList<std::shared_ptr<ManagedObject>> &objects)
{
    const RelationshipDescription &description = requireRelationship(relationship, true);
    if (!m_context)
        throw PersistenceError(PersistenceError::Code::invalidObject,
                               QStringLiteral("Relationships need an object that belongs to a context."));
    QList<ManagedObjectID> ids;
    for (const auto &object : objects) {
        const ManagedObjectID id = m_context->checkedMember(*this, description, object);
        // Duplicates collapse to their first occurrence, keeping the order given.
        if (!ids.contains(id))
            ids.append(id);
    }
    m_context->setLinks(*this, description, ids);
}

void ManagedObject::addObject(const QString &relationship, const std::shared_ptr<ManagedObject> &object)
{
    // Reads, edits and writes back the whole list so setLinks can diff it and touch only the
    // inverses that change; contains compares pointers, so only the same object counts as present.
    QList<std::shared_ptr<ManagedObject>> current = objects(relationship);
    if (!current.contains(object))
        current.append(object);
    setObjects(relationship, current);
}

void ManagedObject::removeObject(const QString &relationship, const std::shared_ptr<ManagedObject> &object)
{
    QList<std::shared_ptr<ManagedObject>> current = objects(relationship);
    // removeAll drops every reference to the object; an absent object leaves the list as it was,
    // but setObjects still marks the relationship changed.
    current.removeAll(object);
    setObjects(relationship, current);
}

bool EntityClassRegistry::add(const QString &className, Factory factory)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // A second registration under the same name replaces the first; the result is always true so
    // that the registration macro can initialize a constant with it.
    r.factories.insert(className, std::move(factory));
    return true;
}

std::shared_ptr<ManagedObject> EntityClassRegistry::make(std::shared_ptr<const EntityDescription> entity)
{
    Factory factory;
    {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        // Copied out under the lock and called after it is released, so no factory runs while the
        // registry is locked. An unknown class name gives an empty factory. The entity must not be
        // null.
        factory = r.factories.value(entity->className);
    }
    if (factory)
        return factory(std::move(entity));
    return std::make_shared<ManagedObject>(std::move(entity));
}

} // namespace Core
