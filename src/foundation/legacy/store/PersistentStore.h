#pragma once

#include "foundation/legacy/store/FetchRequest.h"
#include "foundation/legacy/store/ManagedObjectModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>

struct sqlite3;

namespace Core {

// One SQLite database holding the entities of a model: a table per entity (row key "Z_PK",
// a column per attribute) and a link table per relationship pair. Names reach SQL only from
// the model, which admits plain identifiers only, and only after a lookup in it; every value
// is a bound parameter. The store at the file URL of "/dev/null" is an in-memory database.
class PersistentStore
{
public:
    struct Row
    {
        qint64 primaryKey = 0;
        QHash<QString, QVariant> values;
    };

    // Opens (and creates or extends the tables of) the store; throws PersistenceError.
    static std::shared_ptr<PersistentStore> open(const QUrl &url, std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStore();

    PersistentStore(const PersistentStore &) = delete;
    PersistentStore &operator=(const PersistentStore &) = delete;

    const QString &identifier() const { return m_identifier; }
    const QUrl &url() const { return m_url; }
    bool isInMemory() const { return m_inMemory; }
    const std::shared_ptr<const ManagedObjectModel> &model() const { return m_model; }

    // The entity the request names; throws unknownEntity.
    std::shared_ptr<const EntityDescription> entityFor(const FetchRequest &request) const;

    QList<Row> fetch(const FetchRequest &request);
    qint64 count(const FetchRequest &request);
    std::optional<Row> row(const EntityDescription &entity, qint64 primaryKey);
    // The rows linked to `primaryKey` through the relationship, in the relationship's order.
    QList<qint64> linkedKeys(const EntityDescription &entity, const RelationshipDescription &relationship,
                             qint64 primaryKey);
    // Deletes the matching rows and their links in one transaction; the deleted row keys.
    QList<qint64> batchDelete(const FetchRequest &request);

    // Writing, between begin() and commit() (rollback() on failure).
    void begin();
    void commit();
    void rollback();
    qint64 insert(const EntityDescription &entity, const QHash<QString, QVariant> &values);
    void update(const EntityDescription &entity, qint64 primaryKey, const QHash<QString, QVariant> &values);
    // Deletes the row and every link of it.
    void remove(const EntityDescription &entity, qint64 primaryKey);
    // Rewrites the links of the owner side of a pair.
    void replaceLinks(const RelationshipDescription &owner, qint64 ownerKey, const QList<qint64> &memberKeys);

private:
    PersistentStore() = default;

    class Statement;
    void execute(const QString &sql);
    void createSchema();
    QString selectSql(const EntityDescription &entity, const FetchRequest &request, QList<QPair<QVariant, AttributeType>> &binds,
                      const QString &columns) const;
    void deleteRows(const EntityDescription &entity, const QList<qint64> &keys);
    [[noreturn]] void fail(const QString &what) const;

    sqlite3 *m_db = nullptr;
    QUrl m_url;
    bool m_inMemory = false;
    QString m_identifier;
    std::shared_ptr<const ManagedObjectModel> m_model;
};

} // namespace Core
