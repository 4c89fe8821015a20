#pragma once

#include "foundation/legacy/store/Predicate.h"

#include <QList>
#include <QString>
#include <optional>

namespace Core {

class ManagedObjectID;

struct SortDescriptor
{
    QString key;   // an attribute of the fetched entity
    bool ascending = true;
    bool operator==(const SortDescriptor &) const = default;
};

// What to fetch: the objects of one entity, optionally narrowed by a predicate, sorted
// (then in the order they were stored) and limited (0: no limit).
class FetchRequest
{
public:
    explicit FetchRequest(QString entityName) : m_entityName(std::move(entityName)) {}

    const QString &entityName() const { return m_entityName; }

    const std::optional<Predicate> &predicate() const { return m_predicate; }
    void setPredicate(std::optional<Predicate> predicate) { m_predicate = std::move(predicate); }

    int fetchLimit() const { return m_fetchLimit; }
    void setFetchLimit(int limit) { m_fetchLimit = limit < 0 ? 0 : limit; }

    const QList<SortDescriptor> &sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(QList<SortDescriptor> descriptors) { m_sortDescriptors = std::move(descriptors); }

private:
    QString m_entityName;
    std::optional<Predicate> m_predicate;
    int m_fetchLimit = 0;
    QList<SortDescriptor> m_sortDescriptors;
};

// Deletes the objects that a fetch request matches directly in the store, without loading
// them into a context.
class BatchDeleteRequest
{
public:
    enum class ResultType { statusOnly = 0, objectIDs = 1, count = 2 };

    explicit BatchDeleteRequest(FetchRequest fetchRequest) : m_fetchRequest(std::move(fetchRequest)) {}

    const FetchRequest &fetchRequest() const { return m_fetchRequest; }
    ResultType resultType() const { return m_resultType; }
    void setResultType(ResultType type) { m_resultType = type; }

private:
    FetchRequest m_fetchRequest;
    ResultType m_resultType = ResultType::statusOnly;
};

} // namespace Core
