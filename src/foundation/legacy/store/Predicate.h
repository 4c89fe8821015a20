#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace Core {

// A condition on the objects of a fetch: comparisons of a key path ("tokenId",
// "playlist.playlistId") with a value, joined by AND, OR and NOT. Values are always bound
// as parameters when the store runs the condition; key paths are checked against the model.
class Predicate
{
public:
    enum class Operator { equalTo, notEqualTo, lessThan, lessThanOrEqualTo, greaterThan, greaterThanOrEqualTo };
    enum class Kind { comparison, andPredicate, orPredicate, notPredicate };

    // Reads "<key path> <operator> %@" (operators ==, =, !=, <>, <, <=, >, >=), the %@ taking
    // the one argument. Throws PersistenceError (invalidPredicate) for any other text.
    static Predicate format(const QString &format, const QVariant &argument);
    static Predicate comparison(const QString &keyPath, Operator op, const QVariant &value);
    static Predicate andPredicate(const QList<Predicate> &subpredicates);
    static Predicate orPredicate(const QList<Predicate> &subpredicates);
    static Predicate notPredicate(const Predicate &subpredicate);

    Kind kind() const { return m_kind; }
    const QString &keyPath() const { return m_keyPath; }
    Operator op() const { return m_op; }
    const QVariant &value() const { return m_value; }
    const QList<Predicate> &subpredicates() const { return m_subpredicates; }

    // A readable form: playlist.playlistId == "p1" AND tokenId == "7".
    QString predicateFormat() const;

    bool operator==(const Predicate &other) const;
    bool operator!=(const Predicate &other) const { return !(*this == other); }

    static QString operatorText(Operator op);

private:
    Kind m_kind = Kind::comparison;
    QString m_keyPath;
    Operator m_op = Operator::equalTo;
    QVariant m_value;
    QList<Predicate> m_subpredicates;
};

} // namespace Core
