#pragma once

#include "foundation/legacy/store/FetchRequest.h"
#include "foundation/legacy/store/ManagedObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

namespace Core {

class PersistentStore;

// The key of deleted object identities in a change set handed to
// ManagedObjectContext::mergeChangesFromRemoteContextSave.
inline const QString deletedObjectsKey = QStringLiteral("deleted");

// A scratch pad of stored objects: each stored object appears at most once (the same
// object for every fetch), changes stay in memory until save(). Fetches read the saved
// state of the store (save first to see new objects) and leave out objects deleted here.
// Not thread-safe: a context belongs to one thread (the view context to the main thread).
class ManagedObjectContext
{
public:
    // Works on the first store that the function gives (none while no store is loaded).
    explicit ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                  std::function<std::shared_ptr<PersistentStore>()> store);
    ~ManagedObjectContext();

    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    const std::shared_ptr<const ManagedObjectModel> &model() const { return m_model; }

    // Inserts a new object (its entity must be one of the model's); it is saved at the next save().
    void insertObject(const std::shared_ptr<ManagedObject> &object);
    // Marks a registered object for deletion at the next save(); its relationships let go of it.
    void deleteObject(const std::shared_ptr<ManagedObject> &object);
    // Makes a new object of the named entity, as its registered class, and inserts it.
    std::shared_ptr<ManagedObject> insertNewObject(const QString &entityName);

    bool hasChanges() const;
    // Writes every change in one transaction; on failure nothing is written and the changes
    // stay pending. Throws PersistenceError.
    void save();

    QList<std::shared_ptr<ManagedObject>> fetch(const FetchRequest &request);
    template<class T>
    QList<std::shared_ptr<T>> fetchObjects(const FetchRequest &request);
    qint64 count(const FetchRequest &request);

    // Runs a batch delete in the store; the context itself is left as it is (merge the
    // result's identities to update it). Throws PersistenceError.
    BatchDeleteResult execute(const BatchDeleteRequest &request);

    // The object with that identity: the registered one, or one read from the store; null
    // when there is none.
    std::shared_ptr<ManagedObject> objectWithID(const ManagedObjectID &id);
    QList<std::shared_ptr<ManagedObject>> registeredObjects() const;

    // Applies changes saved elsewhere: the objects listed under deletedObjectsKey leave the
    // given contexts and every relationship there that held them. Other keys are ignored.
    static void mergeChangesFromRemoteContextSave(const QHash<QString, QList<ManagedObjectID>> &changes,
                                                  const QList<ManagedObjectContext *> &contexts);

private:
    friend class ManagedObject;

    std::shared_ptr<PersistentStore> requireStore() const;
    std::shared_ptr<ManagedObject> registerRow(const std::shared_ptr<const EntityDescription> &entity,
                                               const ManagedObjectID &id, const QHash<QString, QVariant> &values);
    QList<ManagedObjectID> &links(ManagedObject &object, const RelationshipDescription &relationship);
    void setLinks(ManagedObject &object, const RelationshipDescription &relationship, const QList<ManagedObjectID> &ids);
    void linkChanged(ManagedObject &object, const RelationshipDescription &relationship);
    void addInverse(const ManagedObjectID &target, const RelationshipDescription &relationship, const ManagedObjectID &source);
    void removeInverse(const ManagedObjectID &target, const RelationshipDescription &relationship, const ManagedObjectID &source);
    ManagedObjectID checkedMember(const ManagedObject &owner, const RelationshipDescription &relationship,
                                  const std::shared_ptr<ManagedObject> &object) const;
    void forget(const ManagedObjectID &id);

    std::shared_ptr<const ManagedObjectModel> m_model;
    std::function<std::shared_ptr<PersistentStore>()> m_store;
    QHash<ManagedObjectID, std::shared_ptr<ManagedObject>> m_registered;
};

template<class T>
std::shared_ptr<T> ManagedObject::make(std::shared_ptr<const EntityDescription> entity, ManagedObjectContext *context)
{
    auto object = std::make_shared<T>(std::move(entity));
    if (context)
        context->insertObject(object);
    return object;
}

template<class T>
QList<std::shared_ptr<T>> ManagedObjectContext::fetchObjects(const FetchRequest &request)
{
    QList<std::shared_ptr<T>> typed;
    for (const auto &object : fetch(request)) {
        if (auto cast = std::dynamic_pointer_cast<T>(object))
            typed.append(std::move(cast));
    }
    return typed;
}

} // namespace Core
