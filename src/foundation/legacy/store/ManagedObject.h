#pragma once

#include "foundation/legacy/store/ManagedObjectModel.h"
#include "foundation/legacy/store/PersistenceError.h"
#include "platform/UrlText.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace Core {

class ManagedObjectContext;

// The identity of a stored object: its entity and row in one store, or a temporary
// identity until its first save.
class ManagedObjectID
{
public:
    ManagedObjectID() = default;

    static ManagedObjectID permanent(const QString &entityName, const QString &storeIdentifier, qint64 primaryKey);
    static ManagedObjectID temporary(const QString &entityName);

    const QString &entityName() const { return m_entityName; }
    bool isTemporaryID() const { return m_primaryKey == 0; }
    bool isNull() const { return m_entityName.isEmpty(); }
    // The row of a saved object (0 while temporary).
    qint64 primaryKey() const { return m_primaryKey; }
    const QString &storeIdentifier() const { return m_storeIdentifier; }
    // "x-coredata://<store>/<Entity>/p<row>", or ".../t<n>" while temporary.
    QUrl uriRepresentation() const;

    bool operator==(const ManagedObjectID &) const = default;

private:
    QString m_entityName;
    QString m_storeIdentifier;
    qint64 m_primaryKey = 0;
    quint64 m_temporary = 0;

    friend class ManagedObjectContext;
    friend size_t qHash(const ManagedObjectID &id, size_t seed);
};

size_t qHash(const ManagedObjectID &id, size_t seed = 0);

// One object of the store. It keeps no state of its own beyond what the model describes:
// attributes are read and written by key, relationships as objects of the same context
// (their inverses follow automatically). Numbers and Booleans always read a value.
// Objects belong to the thread of their context (the main thread for the view context).
class ManagedObject : public std::enable_shared_from_this<ManagedObject>
{
public:
    explicit ManagedObject(std::shared_ptr<const EntityDescription> entity);
    virtual ~ManagedObject();

    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    // Makes an object of class T for the entity and inserts it into the context, when one
    // is given.
    template<class T>
    static std::shared_ptr<T> make(std::shared_ptr<const EntityDescription> entity, ManagedObjectContext *context);

    const EntityDescription &entity() const { return *m_entity; }
    const std::shared_ptr<const EntityDescription> &entityDescription() const { return m_entity; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    const ManagedObjectID &objectID() const { return m_objectID; }

    // The object's own identity: two references to one object share it, two objects never do.
    quintptr id() const { return reinterpret_cast<quintptr>(this); }

    bool isInserted() const { return m_inserted; }
    bool isUpdated() const { return m_updated; }
    bool isDeleted() const { return m_deleted; }

    // Attribute access by key. Unknown keys and values of the wrong kind throw
    // PersistenceError. Texts are QString, bytes QByteArray, URLs their text (QString), dates
    // QDateTime; an invalid QVariant is "absent".
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);

    // A to-one relationship: the related object or null.
    std::shared_ptr<ManagedObject> object(const QString &relationship) const;
    void setObject(const QString &relationship, const std::shared_ptr<ManagedObject> &object);
    // A to-many relationship, in its order (ordered) or in storage order (unordered).
    QList<std::shared_ptr<ManagedObject>> objects(const QString &relationship) const;
    void setObjects(const QString &relationship, const QList<std::shared_ptr<ManagedObject>> &objects);
    void addObject(const QString &relationship, const std::shared_ptr<ManagedObject> &object);
    void removeObject(const QString &relationship, const std::shared_ptr<ManagedObject> &object);

protected:
    QString stringValue(const QString &key) const { return value(key).toString(); }
    QByteArray dataValue(const QString &key) const { return value(key).toByteArray(); }
    double doubleValue(const QString &key) const { return value(key).toDouble(); }
    bool boolValue(const QString &key) const { return value(key).toBool(); }
    std::optional<Platform::UrlText> urlValue(const QString &key) const;
    void setUrlValue(const QString &key, const std::optional<Platform::UrlText> &url);
    std::optional<QDateTime> dateValue(const QString &key) const;
    void setDateValue(const QString &key, const std::optional<QDateTime> &date);

private:
    friend class ManagedObjectContext;

    const AttributeDescription &requireAttribute(const QString &key) const;
    const RelationshipDescription &requireRelationship(const QString &key, std::optional<bool> toMany) const;

    std::shared_ptr<const EntityDescription> m_entity;
    ManagedObjectContext *m_context = nullptr;
    ManagedObjectID m_objectID;
    QHash<QString, QVariant> m_values;
    // Relationships read so far, as identities of related objects.
    QHash<QString, QList<ManagedObjectID>> m_links;
    // Relationships whose stored links are rewritten at the next save.
    QSet<QString> m_dirtyLinks;
    bool m_inserted = false;
    bool m_updated = false;
    bool m_deleted = false;
};

// The classes of stored objects, by the class name that the model gives each entity
// (the plain name, no namespace). Objects of an entity without a registered class are
// plain ManagedObject values.
class EntityClassRegistry
{
public:
    using Factory = std::function<std::shared_ptr<ManagedObject>(std::shared_ptr<const EntityDescription>)>;
    static bool add(const QString &className, Factory factory);
    static std::shared_ptr<ManagedObject> make(std::shared_ptr<const EntityDescription> entity);
};

template<class T>
bool registerEntityClass(const QString &className)
{
    return EntityClassRegistry::add(className, [](std::shared_ptr<const EntityDescription> entity) {
        return std::static_pointer_cast<ManagedObject>(std::make_shared<T>(std::move(entity)));
    });
}

// The outcome of a batch delete, by the request's result type.
class BatchDeleteResult
{
public:
    BatchDeleteResult(int resultType, QList<ManagedObjectID> deleted) : m_resultType(resultType), m_deleted(std::move(deleted)) {}

    // 0: status only, 1: object identities, 2: count (BatchDeleteRequest::ResultType).
    int resultType() const { return m_resultType; }
    // The deleted objects' identities, when they were asked for.
    std::optional<QList<ManagedObjectID>> objectIDs() const
    {
        return m_resultType == 1 ? std::optional(m_deleted) : std::nullopt;
    }
    std::optional<qint64> count() const { return m_resultType == 2 ? std::optional(qint64(m_deleted.size())) : std::nullopt; }
    bool status() const { return true; }

private:
    int m_resultType;
    QList<ManagedObjectID> m_deleted;
};

} // namespace Core

// Typed accessors of one attribute, for the classes of stored objects.
#define QUILLON_STORE_TEXT(name, setter)                                                   \
    QString name() const { return stringValue(QStringLiteral(#name)); }                    \
    void setter(const QString &value) { setValue(QStringLiteral(#name), value); }
#define QUILLON_STORE_DATA(name, setter)                                                   \
    QByteArray name() const { return dataValue(QStringLiteral(#name)); }                   \
    void setter(const QByteArray &value) { setValue(QStringLiteral(#name), value); }
#define QUILLON_STORE_URL(name, setter)                                                    \
    std::optional<Platform::UrlText> name() const { return urlValue(QStringLiteral(#name)); } \
    void setter(const std::optional<Platform::UrlText> &value) { setUrlValue(QStringLiteral(#name), value); }
#define QUILLON_STORE_DOUBLE(name, setter)                                                 \
    double name() const { return doubleValue(QStringLiteral(#name)); }                     \
    void setter(double value) { setValue(QStringLiteral(#name), value); }
#define QUILLON_STORE_BOOL(name, setter)                                                   \
    bool name() const { return boolValue(QStringLiteral(#name)); }                         \
    void setter(bool value) { setValue(QStringLiteral(#name), value); }
#define QUILLON_STORE_DATE(name, setter)                                                   \
    std::optional<QDateTime> name() const { return dateValue(QStringLiteral(#name)); }     \
    void setter(const std::optional<QDateTime> &value) { setDateValue(QStringLiteral(#name), value); }

// Declares that objects of the entity whose class name is the class's own plain name are
// made as that class. Place after the class, at global scope.
#define QUILLON_STORE_ENTITY_CLASS(Namespace, Class)                                                      \
    namespace Namespace::detail_registration {                                                            \
    inline const bool registered_##Class = ::Core::registerEntityClass<::Namespace::Class>(QStringLiteral(#Class)); \
    }
