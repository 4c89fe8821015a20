/*
 * Stores the entities of a model in one SQLite database and turns fetch requests into SQL. open()
 * creates or extends the tables, and the Statement wrapper prepares, binds, steps and reads every
 * query. A predicate becomes a WHERE clause whose values are collected into a bind list in the
 * order their placeholders appear. createSchema() and batchDelete() open their own transactions;
 * insert, update, remove and replaceLinks rely on the caller's begin() and commit(). Each SQLite
 * failure is turned into a thrown PersistenceError.
 */
#include "foundation/legacy/store/PersistentStore.h"

#include "foundation/legacy/store/PersistenceError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>
#include <vector>

namespace Core {

namespace {

using Binds = QList<QPair<QVariant, AttributeType>>;

QString quoted(const QString &identifier)
{
    // Names come from the model, which admits plain identifiers only; quoting keeps them names.
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// Numeric kinds are NOT NULL with a default of 0 because SQLite accepts ADD COLUMN NOT NULL only
// with a non-null default, and createSchema() adds such columns to older tables. Dates are
// nullable milliseconds since the epoch.
QString columnType(const AttributeDescription &attribute)
{
    switch (attribute.type) {
    case AttributeType::string:
    case AttributeType::uri: return QStringLiteral("TEXT");
    case AttributeType::binary: return QStringLiteral("BLOB");
    case AttributeType::double_: return QStringLiteral("REAL NOT NULL DEFAULT 0");
    case AttributeType::boolean:
    case AttributeType::integer64: return QStringLiteral("INTEGER NOT NULL DEFAULT 0");
    case AttributeType::date: return QStringLiteral("INTEGER");
    }
    // Reached only for an AttributeType value outside the enumerators.
    return QStringLiteral("TEXT");
}

QString sqlOperator(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::equalTo: return QStringLiteral("=");
    case Predicate::Operator::notEqualTo: return QStringLiteral("<>");
    case Predicate::Operator::lessThan: return QStringLiteral("<");
    case Predicate::Operator::lessThanOrEqualTo: return QStringLiteral("<=");
    case Predicate::Operator::greaterThan: return QStringLiteral(">");
    case Predicate::Operator::greaterThanOrEqualTo: return QStringLiteral(">=");
    }
    return QStringLiteral("=");
}

// A link row is (owner, member). A relationship that owns storage finds its own key in Z_OWNER;
// the other side of the pair finds its own key in Z_MEMBER of the same table.
QString selfColumn(const RelationshipDescription &relationship)
{
    return relationship.ownsStorage ? QStringLiteral("Z_OWNER") : QStringLiteral("Z_MEMBER");
}

QString otherColumn(const RelationshipDescription &relationship)
{
    return relationship.ownsStorage ? QStringLiteral("Z_MEMBER") : QStringLiteral("Z_OWNER");
}

[[noreturn]] void badPredicate(const QString &message)
{
    throw PersistenceError(PersistenceError::Code::invalidPredicate, message);
}

// Walks the key path one name at a time: every name but the last must be a relationship, and the
// last must be an attribute. On a Note, "author.name" with author owning the link becomes "Z_PK"
// IN (SELECT "Z_OWNER" FROM link WHERE "Z_MEMBER" IN (SELECT "Z_PK" FROM "Person" WHERE "name" =
// ?)).
QString keyPathCondition(const ManagedObjectModel &model, const EntityDescription &entity, const QStringList &path,
                         int index, const Predicate &predicate, Binds &binds)
{
    const QString &name = path.at(index);
    if (index == path.size() - 1) {
        const AttributeDescription *attribute = entity.attribute(name);
        if (!attribute)
            badPredicate(QStringLiteral("Keypath %1 not found in entity %2.").arg(predicate.keyPath(), entity.name));
        // A nullopt means the value cannot become the attribute's kind; an invalid QVariant means
        // a comparison with null.
        const std::optional<QVariant> value = attribute->coerce(predicate.value());
        if (!value)
            badPredicate(QStringLiteral("The value compared with %1 is of the wrong kind.").arg(predicate.keyPath()));
        // "= NULL" never matches in SQL, so equality uses IS NULL. Ordering against null yields
        // "0", which matches no row.
        if (!value->isValid()) {
            if (predicate.op() == Predicate::Operator::equalTo)
                return quoted(name) + QStringLiteral(" IS NULL");
            if (predicate.op() == Predicate::Operator::notEqualTo)
                return quoted(name) + QStringLiteral(" IS NOT NULL");
            return QStringLiteral("0");
        }
        // Only leaves append binds, and the parts are joined left to right, so the bind order
        // follows the '?' order in the text.
        binds.append({*value, attribute->type});
        return quoted(name) + QLatin1Char(' ') + sqlOperator(predicate.op()) + QStringLiteral(" ?");
    }
    const RelationshipDescription *relationship = entity.relationship(name);
    const auto destination = relationship ? model.entity(relationship->destination) : nullptr;
    if (!destination)
        badPredicate(QStringLiteral("Keypath %1 not found in entity %2.").arg(predicate.keyPath(), entity.name));
    const QString inner = keyPathCondition(model, *destination, path, index + 1, predicate, binds);
    return QStringLiteral("\"Z_PK\" IN (SELECT %1 FROM %2 WHERE %3 IN (SELECT \"Z_PK\" FROM %4 WHERE %5))")
        .arg(quoted(selfColumn(*relationship)), quoted(relationship->linkTable), quoted(otherColumn(*relationship)),
             quoted(destination->name), inner);
}

// Builds the clause recursively. An AND with no subpredicates is "1" (every row), and an OR with
// none is "0" (no row). NOT uses only the first subpredicate.
QString condition(const ManagedObjectModel &model, const EntityDescription &entity, const Predicate &predicate, Binds &binds)
{
    QStringList parts;
    switch (predicate.kind()) {
    case Predicate::Kind::comparison:
        return keyPathCondition(model, entity, predicate.keyPath().split(QLatin1Char('.')), 0, predicate, binds);
    case Predicate::Kind::notPredicate:
        return QStringLiteral("NOT (") + condition(model, entity, predicate.subpredicates().value(0), binds) + QLatin1Char(')');
    case Predicate::Kind::andPredicate:
    case Predicate::Kind::orPredicate:
        for (const Predicate &sub : predicate.subpredicates())
            parts.append(QLatin1Char('(') + condition(model, entity, sub, binds) + QLatin1Char(')'));
        if (parts.isEmpty())
            return predicate.kind() == Predicate::Kind::andPredicate ? QStringLiteral("1") : QStringLiteral("0");
        return parts.join(predicate.kind() == Predicate::Kind::andPredicate ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    return QStringLiteral("1");
}

} // namespace

// Owns one prepared statement and finalizes it on destruction. It keeps a reference to its store,
// so it must not outlive the store; each failure throws through the store's fail().
class PersistentStore::Statement
{
public:
    Statement(const PersistentStore &store, const QString &sql) : m_store(store)
    {
        if (sqlite3_prepare_v2(store.m_db, sql.toUtf8().constData(), -1, &m_statement, nullptr) != SQLITE_OK)
            store.fail(QStringLiteral("Preparing a statement failed"));
    }
    ~Statement() { sqlite3_finalize(m_statement); }

    void bind(int index, const QVariant &value, AttributeType type)
    {
        int rc = SQLITE_OK;
        // An invalid or null value binds NULL whatever the type.
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(m_statement, index);
        } else {
            switch (type) {
            case AttributeType::string:
            case AttributeType::uri: {
                const QByteArray text = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, because `text` is destroyed at the
                // end of this block, before the step.
                rc = sqlite3_bind_text64(m_statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case AttributeType::binary: {
                const QByteArray bytes = value.toByteArray();
                // A non-null empty array binds a zero-length blob rather than NULL, so column()
                // reads it back as empty, not invalid.
                rc = bytes.isEmpty() ? sqlite3_bind_zeroblob(m_statement, index, 0)
                                     : sqlite3_bind_blob64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case AttributeType::double_: rc = sqlite3_bind_double(m_statement, index, value.toDouble()); break;
            case AttributeType::boolean: rc = sqlite3_bind_int(m_statement, index, value.toBool() ? 1 : 0); break;
            case AttributeType::integer64: rc = sqlite3_bind_int64(m_statement, index, value.toLongLong()); break;
            // Dates are stored as milliseconds since the epoch: 1970-01-01T00:00:01Z becomes 1000.
            case AttributeType::date: rc = sqlite3_bind_int64(m_statement, index, value.toDateTime().toMSecsSinceEpoch()); break;
            }
        }
        if (rc != SQLITE_OK)
            m_store.fail(QStringLiteral("Binding a value failed"));
    }

    void bindKey(int index, qint64 key)
    {
        if (sqlite3_bind_int64(m_statement, index, key) != SQLITE_OK)
            m_store.fail(QStringLiteral("Binding a value failed"));
    }

    void bindAll(const Binds &binds)
    {
        // SQL parameters count from 1, so bind i goes to index i + 1.
        for (int i = 0; i < binds.size(); ++i)
            bind(i + 1, binds.at(i).first, binds.at(i).second);
    }

    // True while a row is there.
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // Every other result code throws, including SQLITE_BUSY once the busy timeout has run out.
        m_store.fail(QStringLiteral("Running a statement failed"));
    }

    // Lets deleteRows() and replaceLinks() reuse one prepared statement for each key in a loop.
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    qint64 key(int column) const { return sqlite3_column_int64(m_statement, column); }

    QVariant column(int column, AttributeType type) const
    {
        const int kind = sqlite3_column_type(m_statement, column);
        // NULL in a numeric column reads as 0 or false, as the column defaults would give; other
        // kinds read NULL as an invalid QVariant.
        if (kind == SQLITE_NULL) {
            if (type == AttributeType::double_)
                return 0.0;
            if (type == AttributeType::boolean)
                return false;
            if (type == AttributeType::integer64)
                return qint64(0);
            return {};
        }
        switch (type) {
        case AttributeType::string:
        case AttributeType::uri:
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                     sqlite3_column_bytes(m_statement, column));
        case AttributeType::binary: {
            const int size = sqlite3_column_bytes(m_statement, column);
            // A zero-length blob returns a non-null empty array, which keeps it apart from NULL.
            if (size == 0)
                return QByteArray("");
            return QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)), size);
        }
        case AttributeType::double_: return sqlite3_column_double(m_statement, column);
        case AttributeType::boolean: return sqlite3_column_int64(m_statement, column) != 0;
        case AttributeType::integer64: return qint64(sqlite3_column_int64(m_statement, column));
        case AttributeType::date: return QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(m_statement, column), Qt::UTC);
        }
        return {};
    }

private:
    const PersistentStore &m_store;
    sqlite3_stmt *m_statement = nullptr;
};

void PersistentStore::fail(const QString &what) const
{
    // Appends SQLite's last message for the connection to the failing step.
    const QString detail = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
    throw PersistenceError(PersistenceError::Code::database, what + QStringLiteral(": ") + detail);
}

std::shared_ptr<PersistentStore> PersistentStore::open(const QUrl &url, std::shared_ptr<const ManagedObjectModel> model)
{
    // Built with new because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<PersistentStore> store(new PersistentStore);
    store->m_url = url;
    store->m_model = std::move(model);
    QString path;
    // The file URL of "/dev/null" selects SQLite's ":memory:" database, so nothing is written to
    // disk.
    if (url == QUrl::fromLocalFile(QStringLiteral("/dev/null"))) {
        store->m_inMemory = true;
        path = QStringLiteral(":memory:");
    } else if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
        path = url.toLocalFile();
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw PersistenceError(PersistenceError::Code::storeOpenFailed,
                                   QStringLiteral("The folder of the store %1 could not be created.").arg(path));
    } else {
        throw PersistenceError(PersistenceError::Code::storeOpenFailed,
                               QStringLiteral("The store address %1 is not a file.").arg(url.toString()));
    }
    // FULLMUTEX serializes use of the connection across threads.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &store->m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and then its message is more
        // specific. The shared pointer still owns the store, so the destructor closes that handle.
        const QString detail = store->m_db ? QString::fromUtf8(sqlite3_errmsg(store->m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        throw PersistenceError(PersistenceError::Code::storeOpenFailed,
                               QStringLiteral("The store %1 could not be opened: %2").arg(path, detail));
    }
    // Waits up to 2000 ms for a lock held by another connection before a step reports busy.
    sqlite3_busy_timeout(store->m_db, 2000);
    try {
        store->createSchema();
    } catch (const PersistenceError &error) {
        // Schema errors are reported as storeOpenFailed, so callers of open() see one code for
        // every failure to open.
        throw PersistenceError(PersistenceError::Code::storeOpenFailed,
                               QStringLiteral("The store %1 could not be opened: %2").arg(path, error.message()));
    }
    return store;
}

PersistentStore::~PersistentStore()
{
    // sqlite3_close_v2 accepts a null handle as a no-op, which covers a store whose open failed
    // early.
    sqlite3_close_v2(m_db);
}

// Steps until SQLite reports done and ignores any rows; used for DDL and transaction control.
void PersistentStore::execute(const QString &sql)
{
    Statement statement(*this, sql);
    while (statement.step()) {
    }
}

// All schema work runs in one transaction, and every statement is IF NOT EXISTS, so opening an
// existing store again only adds what is missing.
void PersistentStore::createSchema()
{
    begin();
    try {
        execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"Z_METADATA\" (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)"));
        for (const auto &entity : m_model->entities()) {
            // AUTOINCREMENT keeps row keys from being reused after deletes.
            QStringList columns{QStringLiteral("\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT")};
            for (const AttributeDescription &attribute : entity->attributes)
                columns.append(quoted(attribute.name) + QLatin1Char(' ') + columnType(attribute));
            execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(quoted(entity->name), columns.join(QStringLiteral(", "))));
            // A store made by an earlier model gains the attributes it lacks.
            QSet<QString> existing;
            Statement info(*this, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(entity->name)));
            while (info.step())
                existing.insert(info.column(1, AttributeType::string).toString());
            for (const AttributeDescription &attribute : entity->attributes) {
                if (!existing.contains(attribute.name))
                    execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(quoted(entity->name), quoted(attribute.name), columnType(attribute)));
            }
            for (const RelationshipDescription &relationship : entity->relationships) {
                // Only the owning side creates the link table, so each pair has one table; the
                // other side reads the table its own description names.
                if (!relationship.ownsStorage)
                    continue;
                // The (owner, member) primary key makes a repeated member in replaceLinks() an
                // ignored insert.
                execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"Z_OWNER\" INTEGER NOT NULL, \"Z_MEMBER\" INTEGER NOT NULL, "
                                       "\"Z_POSITION\" INTEGER NOT NULL, PRIMARY KEY (\"Z_OWNER\", \"Z_MEMBER\"))")
                            .arg(quoted(relationship.linkTable)));
                // The member index serves lookups from the non-owning side in linkedKeys() and
                // deleteRows().
                execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (\"Z_MEMBER\")")
                            .arg(quoted(relationship.linkTable + QStringLiteral("_MEMBER")), quoted(relationship.linkTable)));
            }
        }
        Statement read(*this, QStringLiteral("SELECT \"value\" FROM \"Z_METADATA\" WHERE \"key\" = 'identifier'"));
        // The identifier is made once, as an upper-case UUID, and read back on every later open.
        if (read.step()) {
            m_identifier = read.column(0, AttributeType::string).toString();
        } else {
            m_identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            Statement write(*this, QStringLiteral("INSERT INTO \"Z_METADATA\" (\"key\", \"value\") VALUES ('identifier', ?)"));
            write.bind(1, m_identifier, AttributeType::string);
            write.step();
        }
        // The model hash is replaced on every open, so it always names the model that last opened
        // the store.
        Statement version(*this, QStringLiteral("INSERT OR REPLACE INTO \"Z_METADATA\" (\"key\", \"value\") VALUES ('model', ?)"));
        version.bind(1, m_model->versionHash(), AttributeType::string);
        version.step();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

std::shared_ptr<const EntityDescription> PersistentStore::entityFor(const FetchRequest &request) const
{
    const auto entity = m_model->entity(request.entityName());
    if (!entity)
        throw PersistenceError(PersistenceError::Code::unknownEntity,
                               QStringLiteral("The model has no entity named \"%1\".").arg(request.entityName()));
    return entity;
}

// Sort keys must be attributes of the entity. Z_PK ASC is always the last sort key, so rows with
// equal sort values come back in a fixed order. A fetch limit of 0 or less adds no LIMIT.
QString PersistentStore::selectSql(const EntityDescription &entity, const FetchRequest &request, Binds &binds,
                                   const QString &columns) const
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns, quoted(entity.name));
    if (request.predicate())
        sql += QStringLiteral(" WHERE ") + condition(*m_model, entity, *request.predicate(), binds);
    QStringList order;
    for (const SortDescriptor &sort : request.sortDescriptors()) {
        if (!entity.attribute(sort.key))
            throw PersistenceError(PersistenceError::Code::unknownKey,
                                   QStringLiteral("Entity %1 has no attribute \"%2\" to sort by.").arg(entity.name, sort.key));
        order.append(quoted(sort.key) + (sort.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    }
    order.append(QStringLiteral("\"Z_PK\" ASC"));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    if (request.fetchLimit() > 0)
        sql += QStringLiteral(" LIMIT %1").arg(request.fetchLimit());
    return sql;
}

QList<PersistentStore::Row> PersistentStore::fetch(const FetchRequest &request)
{
    const auto entity = entityFor(request);
    QStringList columns{QStringLiteral("\"Z_PK\"")};
    for (const AttributeDescription &attribute : entity->attributes)
        columns.append(quoted(attribute.name));
    Binds binds;
    Statement statement(*this, selectSql(*entity, request, binds, columns.join(QStringLiteral(", "))));
    statement.bindAll(binds);
    QList<Row> rows;
    while (statement.step()) {
        Row row;
        row.primaryKey = statement.key(0);
        for (int i = 0; i < entity->attributes.size(); ++i)
            row.values.insert(entity->attributes.at(i).name, statement.column(i + 1, entity->attributes.at(i).type));
        rows.append(std::move(row));
    }
    return rows;
}

qint64 PersistentStore::count(const FetchRequest &request)
{
    const auto entity = entityFor(request);
    Binds binds;
    // Counting over the full select as a subquery makes the fetch limit apply: a limit of 10 with
    // 25 matches counts 10.
    Statement statement(*this, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(selectSql(*entity, request, binds, QStringLiteral("\"Z_PK\""))));
    statement.bindAll(binds);
    // COUNT(*) always yields one row; the 0 covers only a step that returns no row.
    return statement.step() ? statement.key(0) : 0;
}

// Returns nullopt when no row has the key.
std::optional<PersistentStore::Row> PersistentStore::row(const EntityDescription &entity, qint64 primaryKey)
{
    QStringList columns{QStringLiteral("\"Z_PK\"")};
    for (const AttributeDescription &attribute : entity.attributes)
        columns.append(quoted(attribute.name));
    Statement statement(*this, QStringLiteral("SELECT %1 FROM %2 WHERE \"Z_PK\" = ?").arg(columns.join(QStringLiteral(", ")), quoted(entity.name)));
    statement.bindKey(1, primaryKey);
    if (!statement.step())
        return std::nullopt;
    Row row;
    row.primaryKey = primaryKey;
    for (int i = 0; i < entity.attributes.size(); ++i)
        row.values.insert(entity.attributes.at(i).name, statement.column(i + 1, entity.attributes.at(i).type));
    return row;
}

QList<qint64> PersistentStore::linkedKeys(const EntityDescription &entity, const RelationshipDescription &relationship,
                                          qint64 primaryKey)
{
    Q_UNUSED(entity);
    // The owning side reads members in their stored Z_POSITION order. The other side has no stored
    // order, so its owners come back in key order.
    const QString order = relationship.ownsStorage ? QStringLiteral("\"Z_POSITION\"") : QStringLiteral("\"Z_OWNER\"");
    Statement statement(*this, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4")
                                   .arg(quoted(otherColumn(relationship)), quoted(relationship.linkTable),
                                        quoted(selfColumn(relationship)), order));
    statement.bindKey(1, primaryKey);
    QList<qint64> keys;
    while (statement.step())
        keys.append(statement.key(0));
    return keys;
}

// Prepares one row delete plus one link delete per relationship, then reuses them for each key.
// Each link delete removes the rows where this entity sits on its own side. It opens no
// transaction of its own.
void PersistentStore::deleteRows(const EntityDescription &entity, const QList<qint64> &keys)
{
    Statement row(*this, QStringLiteral("DELETE FROM %1 WHERE \"Z_PK\" = ?").arg(quoted(entity.name)));
    std::vector<std::unique_ptr<Statement>> links;
    for (const RelationshipDescription &relationship : entity.relationships) {
        links.push_back(std::make_unique<Statement>(*this, QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                                            .arg(quoted(relationship.linkTable), quoted(selfColumn(relationship)))));
    }
    for (const qint64 key : keys) {
        row.reset();
        row.bindKey(1, key);
        row.step();
        for (const auto &link : links) {
            link->reset();
            link->bindKey(1, key);
            link->step();
        }
    }
}

QList<qint64> PersistentStore::batchDelete(const FetchRequest &request)
{
    // The entity is looked up before begin(), so an unknown entity throws without opening a
    // transaction.
    const auto entity = entityFor(request);
    begin();
    try {
        Binds binds;
        Statement select(*this, selectSql(*entity, request, binds, QStringLiteral("\"Z_PK\"")));
        select.bindAll(binds);
        QList<qint64> keys;
        // All keys are read before the first delete, so no delete runs while the select is still
        // stepping.
        while (select.step())
            keys.append(select.key(0));
        deleteRows(*entity, keys);
        commit();
        return keys;
    } catch (...) {
        rollback();
        throw;
    }
}

void PersistentStore::begin()
{
    // IMMEDIATE takes the write lock at the start of the transaction, not at its first write.
    execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void PersistentStore::commit()
{
    execute(QStringLiteral("COMMIT"));
}

// Called from catch blocks, so it rolls back only while a transaction is open and ignores the
// result, leaving the original exception to propagate.
void PersistentStore::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// An attribute missing from `values` takes its default value. An entity without attributes uses
// DEFAULT VALUES, because an empty column list is not valid SQL. Z_PK is the rowid, so the last
// insert rowid is the new key.
qint64 PersistentStore::insert(const EntityDescription &entity, const QHash<QString, QVariant> &values)
{
    QStringList names;
    QStringList marks;
    for (const AttributeDescription &attribute : entity.attributes) {
        names.append(quoted(attribute.name));
        marks.append(QStringLiteral("?"));
    }
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(entity.name))
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(quoted(entity.name), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    Statement statement(*this, sql);
    for (int i = 0; i < entity.attributes.size(); ++i) {
        const AttributeDescription &attribute = entity.attributes.at(i);
        statement.bind(i + 1, values.value(attribute.name, attribute.defaultValue()), attribute.type);
    }
    statement.step();
    return sqlite3_last_insert_rowid(m_db);
}

// Writes every column, so an attribute missing from `values` is reset to its default rather than
// kept. With no attributes there is nothing to SET, so it returns early.
void PersistentStore::update(const EntityDescription &entity, qint64 primaryKey, const QHash<QString, QVariant> &values)
{
    if (entity.attributes.isEmpty())
        return;
    QStringList assignments;
    for (const AttributeDescription &attribute : entity.attributes)
        assignments.append(quoted(attribute.name) + QStringLiteral(" = ?"));
    Statement statement(*this, QStringLiteral("UPDATE %1 SET %2 WHERE \"Z_PK\" = ?").arg(quoted(entity.name), assignments.join(QStringLiteral(", "))));
    int index = 1;
    for (const AttributeDescription &attribute : entity.attributes)
        statement.bind(index++, values.value(attribute.name, attribute.defaultValue()), attribute.type);
    // The key follows the n attribute binds, at index n + 1.
    statement.bindKey(index, primaryKey);
    statement.step();
}

void PersistentStore::remove(const EntityDescription &entity, qint64 primaryKey)
{
    deleteRows(entity, {primaryKey});
}

// Deletes all links of the owner, then inserts the members with positions counting from 0. Because
// of INSERT OR IGNORE, a repeated member keeps its first position: [7, 9, 7] stores (7, 0) and (9,
// 1).
void PersistentStore::replaceLinks(const RelationshipDescription &owner, qint64 ownerKey, const QList<qint64> &memberKeys)
{
    Statement clear(*this, QStringLiteral("DELETE FROM %1 WHERE \"Z_OWNER\" = ?").arg(quoted(owner.linkTable)));
    clear.bindKey(1, ownerKey);
    clear.step();
    Statement add(*this, QStringLiteral("INSERT OR IGNORE INTO %1 (\"Z_OWNER\", \"Z_MEMBER\", \"Z_POSITION\") VALUES (?, ?, ?)")
                             .arg(quoted(owner.linkTable)));
    qint64 position = 0;
    for (const qint64 member : memberKeys) {
        add.reset();
        add.bindKey(1, ownerKey);
        add.bindKey(2, member);
        add.bindKey(3, position++);
        add.step();
    }
}

} // namespace Core
