/*
 * Tracks the objects of one unit of work and writes their changes to a persistent store. Each live
 * object sits in m_registered under its identity; insertObject and loaded rows add to it, forget
 * takes from it, and save rebuilds it under the store's permanent identities. links() caches
 * relationship lists per object, loading them on first use; setLinks updates the forward list and,
 * through addInverse and removeInverse, the partners' inverse lists, with linkChanged marking what
 * save must write. save runs inserts, then removals and updates, then link rewrites in one
 * transaction, and changes in-memory state only after commit.
 */
#include "foundation/legacy/store/ManagedObjectContext.h"

#include "foundation/legacy/store/PersistentStore.h"

#include <QSet>
#include <algorithm>
#include <tuple>

namespace Core {

// The store comes from a function called on each use, so the context works before the store loads
// and throws storeNotLoaded wherever it needs one.
ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                           std::function<std::shared_ptr<PersistentStore>()> store)
    : m_model(std::move(model))
    , m_store(std::move(store))
{
}

ManagedObjectContext::~ManagedObjectContext()
{
    // Objects may outlive the context through their shared pointers; clearing m_context keeps them
    // from reaching it.
    for (const auto &object : std::as_const(m_registered))
        object->m_context = nullptr;
}

std::shared_ptr<PersistentStore> ManagedObjectContext::requireStore() const
{
    std::shared_ptr<PersistentStore> store = m_store ? m_store() : nullptr;
    if (!store)
        throw PersistenceError(PersistenceError::Code::storeNotLoaded, QStringLiteral("The persistent store is not loaded."));
    return store;
}

void ManagedObjectContext::insertObject(const std::shared_ptr<ManagedObject> &object)
{
    if (!object)
        throw PersistenceError(PersistenceError::Code::invalidObject, QStringLiteral("No object to insert."));
    // Inserting an object again into its own context does nothing.
    if (object->m_context == this)
        return;
    if (object->m_context || object->m_deleted)
        throw PersistenceError(PersistenceError::Code::invalidObject,
                               QStringLiteral("The object belongs to another context or was deleted."));
    // Compares description pointers, so an entity of the same name from another model instance is
    // refused.
    if (m_model->entity(object->entity().name) != object->entityDescription())
        throw PersistenceError(PersistenceError::Code::unknownEntity,
                               QStringLiteral("Entity %1 is not one of this context's model.").arg(object->entity().name));
    object->m_objectID = ManagedObjectID::temporary(object->entity().name);
    object->m_context = this;
    object->m_inserted = true;
    // Preset empty lists make every relationship of a new object read as empty until it is set.
    for (const RelationshipDescription &relationship : object->entity().relationships)
        object->m_links.insert(relationship.name, {});
    // Keyed by the temporary identity until save renames it.
    m_registered.insert(object->m_objectID, object);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(const QString &entityName)
{
    const auto entity = m_model->entity(entityName);
    if (!entity)
        throw PersistenceError(PersistenceError::Code::unknownEntity,
                               QStringLiteral("The model has no entity named \"%1\".").arg(entityName));
    auto object = EntityClassRegistry::make(entity);
    insertObject(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject> &object)
{
    if (!object || object->m_context != this)
        throw PersistenceError(PersistenceError::Code::invalidObject, QStringLiteral("The object is not in this context."));
    if (object->m_deleted)
        return;
    // Every partner loses its inverse link to this object before the object's own lists are
    // emptied, so no live object still points at it.
    for (const RelationshipDescription &relationship : object->entity().relationships) {
        const QList<ManagedObjectID> related = links(*object, relationship);
        for (const ManagedObjectID &id : related)
            removeInverse(id, relationship, object->m_objectID);
        object->m_links.insert(relationship.name, {});
    }
    object->m_dirtyLinks.clear();
    object->m_deleted = true;
    // A never-saved object has no row, so it leaves the context at once; a saved one stays
    // registered and flagged until save removes its row.
    if (object->m_inserted)
        forget(object->m_objectID);
}

bool ManagedObjectContext::hasChanges() const
{
    return std::any_of(m_registered.cbegin(), m_registered.cend(), [](const auto &object) {
        return object->m_inserted || object->m_updated || object->m_deleted || !object->m_dirtyLinks.isEmpty();
    });
}

void ManagedObjectContext::save()
{
    // With nothing changed, the store is never asked for, so saving a clean context works even
    // with no store loaded.
    if (!hasChanges())
        return;
    const std::shared_ptr<PersistentStore> store = requireStore();

    QList<std::shared_ptr<ManagedObject>> objects = m_registered.values();
    // New rows in the order their objects were made.
    std::sort(objects.begin(), objects.end(), [](const auto &a, const auto &b) {
        const ManagedObjectID &x = a->m_objectID;
        const ManagedObjectID &y = b->m_objectID;
        // Temporary identities sort first (false before true) by creation counter, then saved ones
        // by key; e.g. t3, p5, t1 becomes t1, t3, p5.
        return std::tuple(!x.isTemporaryID(), x.m_temporary, x.m_primaryKey) < std::tuple(!y.isTemporaryID(), y.m_temporary, y.m_primaryKey);
    });

    QHash<ManagedObjectID, qint64> newKeys;
    // A temporary identity with no new key gives 0, which the link pass leaves out.
    const auto keyOf = [&](const ManagedObjectID &id) -> qint64 {
        return id.isTemporaryID() ? newKeys.value(id, 0) : id.primaryKey();
    };
    store->begin();
    try {
        for (const auto &object : objects) {
            // All inserts come first so that the link pass can use the keys of the new rows.
            if (object->m_inserted && !object->m_deleted)
                newKeys.insert(object->m_objectID, store->insert(object->entity(), object->m_values));
        }
        for (const auto &object : objects) {
            // Inserted objects need no row work here: live ones were written whole above, and
            // deleted new ones were already forgotten.
            if (object->m_deleted && !object->m_inserted)
                store->remove(object->entity(), object->m_objectID.primaryKey());
            else if (object->m_updated && !object->m_inserted)
                store->update(object->entity(), object->m_objectID.primaryKey(), object->m_values);
        }
        for (const auto &object : objects) {
            if (object->m_deleted)
                continue;
            for (const QString &name : object->m_dirtyLinks) {
                const RelationshipDescription *relationship = object->entity().relationship(name);
                QList<qint64> members;
                for (const ManagedObjectID &id : object->m_links.value(name)) {
                    const auto member = m_registered.value(id);
                    // Members deleted in this context are left out; members not registered here
                    // are written by key as they are.
                    if (member && member->m_deleted)
                        continue;
                    if (const qint64 key = keyOf(id); key > 0)
                        members.append(key);
                }
                store->replaceLinks(*relationship, keyOf(object->m_objectID), members);
            }
        }
        store->commit();
    } catch (...) {
        // On failure the store rolls back and the in-memory flags stay as they were, so a later
        // save repeats the whole write.
        store->rollback();
        throw;
    }

    // The transaction holds: new objects take their stored identities.
    QHash<ManagedObjectID, ManagedObjectID> renamed;
    for (auto it = newKeys.cbegin(); it != newKeys.cend(); ++it)
        renamed.insert(it.key(), ManagedObjectID::permanent(it.key().entityName(), store->identifier(), it.value()));
    QHash<ManagedObjectID, std::shared_ptr<ManagedObject>> registered;
    for (const auto &object : objects) {
        if (object->m_deleted) {
            // Deleted objects leave the context and are not carried into the new registry.
            object->m_context = nullptr;
            object->m_inserted = object->m_updated = false;
            continue;
        }
        object->m_objectID = renamed.value(object->m_objectID, object->m_objectID);
        object->m_inserted = object->m_updated = false;
        object->m_dirtyLinks.clear();
        // Cached links may still name temporary identities of objects saved in this pass; they are
        // rewritten too.
        for (QList<ManagedObjectID> &ids : object->m_links) {
            for (ManagedObjectID &id : ids)
                id = renamed.value(id, id);
        }
        registered.insert(object->m_objectID, object);
    }
    m_registered = std::move(registered);
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::fetch(const FetchRequest &request)
{
    const std::shared_ptr<PersistentStore> store = requireStore();
    const auto entity = m_model->entity(request.entityName());
    const QList<PersistentStore::Row> rows = store->fetch(request);
    QList<std::shared_ptr<ManagedObject>> objects;
    for (const PersistentStore::Row &row : rows) {
        const ManagedObjectID id = ManagedObjectID::permanent(entity->name, store->identifier(), row.primaryKey);
        // A registered object wins over the fetched row, so unsaved edits stay visible, and rows
        // of objects deleted here are left out. Unsaved new objects have no row and are not
        // returned.
        if (const auto known = m_registered.value(id)) {
            if (!known->m_deleted)
                objects.append(known);
            continue;
        }
        objects.append(registerRow(entity, id, row.values));
    }
    return objects;
}

qint64 ManagedObjectContext::count(const FetchRequest &request)
{
    // Counts by fetching the full result, registering any objects not yet known.
    return fetch(request).size();
}

BatchDeleteResult ManagedObjectContext::execute(const BatchDeleteRequest &request)
{
    const std::shared_ptr<PersistentStore> store = requireStore();
    // Registered objects of the deleted rows are not touched; passing the identities to
    // mergeChangesFromRemoteContextSave under deletedObjectsKey forgets them.
    const QString entity = store->entityFor(request.fetchRequest())->name;
    QList<ManagedObjectID> ids;
    for (const qint64 key : store->batchDelete(request.fetchRequest()))
        ids.append(ManagedObjectID::permanent(entity, store->identifier(), key));
    // The enum's values 0, 1 and 2 are the result types that BatchDeleteResult reads.
    return BatchDeleteResult(int(request.resultType()), ids);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ManagedObjectID &id)
{
    // Registered objects, including new and deleted ones, are found by identity first.
    if (const auto known = m_registered.value(id))
        return known;
    if (id.isNull() || id.isTemporaryID())
        return nullptr;
    const std::shared_ptr<PersistentStore> store = m_store ? m_store() : nullptr;
    const auto entity = m_model->entity(id.entityName());
    // An identity of another store, an unknown entity or no loaded store gives null rather than an
    // exception.
    if (!store || !entity || store->identifier() != id.storeIdentifier())
        return nullptr;
    const std::optional<PersistentStore::Row> row = store->row(*entity, id.primaryKey());
    if (!row)
        return nullptr;
    return registerRow(entity, id, row->values);
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::registeredObjects() const
{
    return m_registered.values();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::registerRow(const std::shared_ptr<const EntityDescription> &entity,
                                                                 const ManagedObjectID &id, const QHash<QString, QVariant> &values)
{
    auto object = EntityClassRegistry::make(entity);
    // Row values overwrite the defaults set when the object was made; relationships are left to
    // load on first use.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object->m_values.insert(it.key(), it.value());
    object->m_objectID = id;
    object->m_context = this;
    m_registered.insert(id, object);
    return object;
}

QList<ManagedObjectID> &ManagedObjectContext::links(ManagedObject &object, const RelationshipDescription &relationship)
{
    // The returned reference points into the object's cache, so callers can edit the list in
    // place.
    auto it = object.m_links.find(relationship.name);
    if (it != object.m_links.end())
        return it.value();
    QList<ManagedObjectID> ids;
    // Temporary objects have no row, so their list starts empty without asking the store.
    if (!object.m_objectID.isTemporaryID()) {
        const std::shared_ptr<PersistentStore> store = requireStore();
        for (const qint64 key : store->linkedKeys(object.entity(), relationship, object.m_objectID.primaryKey()))
            ids.append(ManagedObjectID::permanent(relationship.destination, store->identifier(), key));
    }
    return object.m_links.insert(relationship.name, ids).value();
}

void ManagedObjectContext::linkChanged(ManagedObject &object, const RelationshipDescription &relationship)
{
    // A saved object is marked for a row update even when only its links changed; only
    // relationships flagged ownsStorage are queued for rewriting at save.
    if (!object.m_inserted)
        object.m_updated = true;
    if (relationship.ownsStorage)
        object.m_dirtyLinks.insert(relationship.name);
}

void ManagedObjectContext::setLinks(ManagedObject &object, const RelationshipDescription &relationship,
                                    const QList<ManagedObjectID> &ids)
{
    // A copy, since the cached list is replaced on the next line.
    const QList<ManagedObjectID> old = links(object, relationship);
    object.m_links.insert(relationship.name, ids);
    linkChanged(object, relationship);
    // Only the difference moves inverses: old {A, B} and new {B, C} take this object out of A's
    // inverse and add it to C's.
    for (const ManagedObjectID &id : old) {
        if (!ids.contains(id))
            removeInverse(id, relationship, object.m_objectID);
    }
    for (const ManagedObjectID &id : ids) {
        if (!old.contains(id))
            addInverse(id, relationship, object.m_objectID);
    }
}

void ManagedObjectContext::addInverse(const ManagedObjectID &target, const RelationshipDescription &relationship,
                                      const ManagedObjectID &source)
{
    const auto other = objectWithID(target);
    // A partner that is neither registered nor in the store is skipped.
    if (!other)
        return;
    const RelationshipDescription *inverse = other->entity().relationship(relationship.inverse);
    QList<ManagedObjectID> &list = links(*other, *inverse);
    if (inverse->toMany) {
        if (!list.contains(source))
            list.append(source);
    } else {
        // If book B's author was X and Y now adds B to its books, X's books drop B before B's
        // author becomes Y.
        if (!list.isEmpty() && list.first() != source) {
            // A to-one side moves: its previous partner lets go of it.
            if (const auto previous = objectWithID(list.first())) {
                QList<ManagedObjectID> &theirs = links(*previous, relationship);
                if (theirs.removeAll(target) > 0)
                    linkChanged(*previous, relationship);
            }
        }
        QList<ManagedObjectID> &current = links(*other, *inverse);
        current = {source};
    }
    // The partner is marked changed in every case, even when the source was already listed.
    linkChanged(*other, *inverse);
}

void ManagedObjectContext::removeInverse(const ManagedObjectID &target, const RelationshipDescription &relationship,
                                         const ManagedObjectID &source)
{
    const auto other = objectWithID(target);
    if (!other)
        return;
    const RelationshipDescription *inverse = other->entity().relationship(relationship.inverse);
    // Only an actual removal marks the partner changed.
    if (links(*other, *inverse).removeAll(source) > 0)
        linkChanged(*other, *inverse);
}

ManagedObjectID ManagedObjectContext::checkedMember(const ManagedObject &owner, const RelationshipDescription &relationship,
                                                    const std::shared_ptr<ManagedObject> &object) const
{
    Q_UNUSED(owner);
    if (!object || object->m_context != this || object->m_deleted)
        throw PersistenceError(PersistenceError::Code::invalidObject,
                               QStringLiteral("Related objects must belong to the same context."));
    // Names must match exactly: the destination must be the object's own entity.
    if (object->entity().name != relationship.destination)
        throw PersistenceError(PersistenceError::Code::invalidObject,
                               QStringLiteral("Relationship \"%1\" holds %2 objects, not %3.")
                                   .arg(relationship.name, relationship.destination, object->entity().name));
    return object->m_objectID;
}

void ManagedObjectContext::forget(const ManagedObjectID &id)
{
    // An unknown identity does nothing, so forgetting twice or forgetting one never registered is
    // a no-op.
    const auto object = m_registered.take(id);
    if (!object)
        return;
    object->m_context = nullptr;
    object->m_deleted = true;
    // The detached object reads as deleted to anyone still holding it.
    object->m_inserted = object->m_updated = false;
    object->m_dirtyLinks.clear();
}

void ManagedObjectContext::mergeChangesFromRemoteContextSave(const QHash<QString, QList<ManagedObjectID>> &changes,
                                                             const QList<ManagedObjectContext *> &contexts)
{
    // Only the deletedObjectsKey list is read; any other entries of changes are ignored.
    const QList<ManagedObjectID> deleted = changes.value(deletedObjectsKey);
    const QSet<ManagedObjectID> gone(deleted.cbegin(), deleted.cend());
    for (ManagedObjectContext *context : contexts) {
        if (!context)
            continue;
        for (const ManagedObjectID &id : deleted)
            context->forget(id);
        // After forgetting, every remaining object drops the gone identities from its cached
        // links, so relationship reads no longer return them.
        for (const auto &object : std::as_const(context->m_registered)) {
            for (QList<ManagedObjectID> &ids : object->m_links)
                ids.removeIf([&](const ManagedObjectID &id) { return gone.contains(id); });
        }
    }
}

} // namespace Core
