/*
 * Builds condition trees for fetches and renders them as readable text. format() parses a single
 * "<key path> <operator> %@" string and passes it to comparison(), which checks each dot-separated
 * component of the key path before storing it. andPredicate(), orPredicate() and notPredicate()
 * wrap child conditions without flattening or reordering them. predicateFormat() walks the tree
 * recursively, using valueText() for comparison values and joined() for compound children.
 * operator== compares the whole tree field by field.
 */
#include "foundation/legacy/store/Predicate.h"

#include "foundation/legacy/store/ManagedObjectModel.h"
#include "foundation/legacy/store/PersistenceError.h"

#include <QDateTime>
#include <QJsonValue>
#include <QRegularExpression>

namespace Core {

namespace {

QString valueText(const QVariant &value)
{
    // Invalid and null values both print as nil.
    if (!value.isValid() || value.isNull())
        return QStringLiteral("nil");
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        QString escaped = value.toString();
        // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes
        // are not doubled again: a"b prints as "a\"b".
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Milliseconds become seconds with three decimals: 1500 ms prints as CAST(1.500, "NSDate").
    case QMetaType::QDateTime: return QStringLiteral("CAST(%1, \"NSDate\")").arg(value.toDateTime().toMSecsSinceEpoch() / 1000.0, 0, 'f', 3);
    // Bytes print as hex between angle brackets: the bytes 0x01 0xAB print as <01ab>.
    case QMetaType::QByteArray: return QStringLiteral("<%1>").arg(QString::fromLatin1(value.toByteArray().toHex()));
    default: return value.toString();
    }
}

QString joined(const QList<Predicate> &list, const QString &separator)
{
    QStringList parts;
    for (const Predicate &p : list) {
        // A compound child with two or more children is parenthesized so it keeps its grouping
        // inside the parent. For example, an OR of a and b inside an AND prints as (a == 1 OR b ==
        // 2) AND c == 3. A compound child with zero or one child prints bare, and NOT already
        // brings its own parentheses.
        const bool compound = p.kind() == Predicate::Kind::andPredicate || p.kind() == Predicate::Kind::orPredicate;
        parts.append(compound && p.subpredicates().size() > 1 ? QLatin1Char('(') + p.predicateFormat() + QLatin1Char(')')
                                                              : p.predicateFormat());
    }
    return parts.join(separator);
}

} // namespace

Predicate Predicate::format(const QString &format, const QVariant &argument)
{
    // The pattern is static, so it is compiled once. The whole text must match, whitespace may
    // surround each part, and %@ must end it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9_]*(?:\\.[A-Za-z][A-Za-z0-9_]*)*)\\s*(==|=|!=|<>|<=|>=|<|>)\\s*%@\\s*$"));
    const QRegularExpressionMatch match = pattern.match(format);
    if (!match.hasMatch())
        throw PersistenceError(PersistenceError::Code::invalidPredicate,
                               QStringLiteral("Unable to parse the format string \"%1\".").arg(format));
    // Both == and = keep the equalTo default; both != and <> mean notEqualTo.
    const QString op = match.captured(2);
    Operator parsed = Operator::equalTo;
    if (op == QLatin1String("!=") || op == QLatin1String("<>"))
        parsed = Operator::notEqualTo;
    else if (op == QLatin1String("<"))
        parsed = Operator::lessThan;
    else if (op == QLatin1String("<="))
        parsed = Operator::lessThanOrEqualTo;
    else if (op == QLatin1String(">"))
        parsed = Operator::greaterThan;
    else if (op == QLatin1String(">="))
        parsed = Operator::greaterThanOrEqualTo;
    // comparison() checks the key path again and may throw as well.
    return comparison(match.captured(1), parsed, argument);
}

Predicate Predicate::comparison(const QString &keyPath, Operator op, const QVariant &value)
{
    // Leading, trailing or doubled dots produce empty components, which must also pass
    // isPlainIdentifier().
    for (const QString &component : keyPath.split(QLatin1Char('.'))) {
        if (!isPlainIdentifier(component))
            throw PersistenceError(PersistenceError::Code::invalidPredicate,
                                   QStringLiteral("Invalid key path \"%1\".").arg(keyPath));
    }
    Predicate predicate;
    predicate.m_kind = Kind::comparison;
    predicate.m_keyPath = keyPath;
    predicate.m_op = op;
    predicate.m_value = value;
    return predicate;
}

Predicate Predicate::andPredicate(const QList<Predicate> &subpredicates)
{
    Predicate predicate;
    predicate.m_kind = Kind::andPredicate;
    // Children are kept as given; an empty list is allowed and prints as TRUEPREDICATE.
    predicate.m_subpredicates = subpredicates;
    return predicate;
}

Predicate Predicate::orPredicate(const QList<Predicate> &subpredicates)
{
    Predicate predicate;
    predicate.m_kind = Kind::orPredicate;
    // Children are kept as given; an empty list is allowed and prints as FALSEPREDICATE.
    predicate.m_subpredicates = subpredicates;
    return predicate;
}

Predicate Predicate::notPredicate(const Predicate &subpredicate)
{
    Predicate predicate;
    predicate.m_kind = Kind::notPredicate;
    // Always exactly one child, which predicateFormat() reads at index 0.
    predicate.m_subpredicates = {subpredicate};
    return predicate;
}

QString Predicate::operatorText(Operator op)
{
    switch (op) {
    case Operator::equalTo: return QStringLiteral("==");
    case Operator::notEqualTo: return QStringLiteral("!=");
    case Operator::lessThan: return QStringLiteral("<");
    case Operator::lessThanOrEqualTo: return QStringLiteral("<=");
    case Operator::greaterThan: return QStringLiteral(">");
    case Operator::greaterThanOrEqualTo: return QStringLiteral(">=");
    }
    // Reached only for a value outside the enum.
    return QStringLiteral("==");
}

QString Predicate::predicateFormat() const
{
    switch (m_kind) {
    case Kind::comparison: return m_keyPath + QLatin1Char(' ') + operatorText(m_op) + QLatin1Char(' ') + valueText(m_value);
    case Kind::andPredicate: return m_subpredicates.isEmpty() ? QStringLiteral("TRUEPREDICATE") : joined(m_subpredicates, QStringLiteral(" AND "));
    case Kind::orPredicate: return m_subpredicates.isEmpty() ? QStringLiteral("FALSEPREDICATE") : joined(m_subpredicates, QStringLiteral(" OR "));
    // value(0) yields a default comparison if the list were empty, so this never indexes out of
    // range.
    case Kind::notPredicate: return QStringLiteral("NOT (") + m_subpredicates.value(0).predicateFormat() + QLatin1Char(')');
    }
    return {};
}

bool Predicate::operator==(const Predicate &other) const
{
    // Equality is structural: the order of children counts, so an AND of a, b differs from an AND
    // of b, a. For compound kinds, keyPath, op and value keep their defaults and so compare equal.
    return m_kind == other.m_kind && m_keyPath == other.m_keyPath && m_op == other.m_op && m_value == other.m_value
        && m_subpredicates == other.m_subpredicates;
}

} // namespace Core
