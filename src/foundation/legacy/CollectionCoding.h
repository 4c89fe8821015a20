#pragma once

#include "foundation/legacy/Coding.h"

#include <QJsonDocument>
#include <QList>
#include <QSet>
#include <optional>

// The text form of lists and sets of JSON-codable values, for storing a whole collection
// wherever one text is stored: the collection as a compact JSON array.
namespace Core {

namespace detail {

template<class Collection>
QString rawValueOf(const Collection &collection)
{
    using T = typename Collection::value_type;
    QJsonArray array;
    try {
        for (const T &element : collection)
            array.append(JsonCoding<T>::encode(element));
    } catch (const Platform::Error &) {
        return QStringLiteral("[]");
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

template<class T, class Insert>
bool decodeArray(const QString &rawValue, Insert insert)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(rawValue.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return false;
    const QJsonArray array = document.array();
    try {
        for (qsizetype i = 0; i < array.size(); ++i)
            insert(JsonCoding<T>::decode(array.at(i), Json::appendingIndex({}, i)));
    } catch (const Platform::Error &) {
        return false;
    }
    return true;
}

} // namespace detail

// "[]" when an element cannot be encoded (a NaN, say).
template<class T>
QString rawValue(const QList<T> &list)
{
    return detail::rawValueOf(list);
}

// A set in its own iteration order, which may differ from run to run.
template<class T>
QString rawValue(const QSet<T> &set)
{
    return detail::rawValueOf(set);
}

// None unless the text is a JSON array whose every element decodes as T.
template<class T>
std::optional<QList<T>> listFromRawValue(const QString &rawValue)
{
    QList<T> list;
    if (!detail::decodeArray<T>(rawValue, [&](T &&value) { list.append(std::move(value)); }))
        return std::nullopt;
    return list;
}

// As listFromRawValue; duplicates collapse.
template<class T>
std::optional<QSet<T>> setFromRawValue(const QString &rawValue)
{
    QSet<T> set;
    if (!detail::decodeArray<T>(rawValue, [&](T &&value) { set.insert(std::move(value)); }))
        return std::nullopt;
    return set;
}

} // namespace Core
