#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <exception>
#include <utility>
#include <variant>

namespace Platform {

// The outcome of decoding one element: the element, or the error its decoder threw.
// Making one never fails, so a list read element by element survives the elements
// that do not decode; the caller keeps the values it wants.
//
//     auto items = Platform::Throwable<Item>::values(array, [](const QJsonValue &v) { return Item::decode(v); });
template <typename T>
class Throwable
{
public:
    // Runs `decode(value)`; any exception it throws is kept in place of the element.
    template <typename Decode>
    static Throwable decode(const QJsonValue &value, Decode &&decode)
    {
        try {
            return Throwable(std::variant<T, std::exception_ptr>(std::in_place_index<0>, decode(value)));
        } catch (...) {
            return Throwable(std::variant<T, std::exception_ptr>(std::in_place_index<1>, std::current_exception()));
        }
    }

    // One wrapper per element of the array, in order.
    template <typename Decode>
    static QList<Throwable> decodeAll(const QJsonArray &array, Decode &&decode)
    {
        QList<Throwable> results;
        results.reserve(array.size());
        for (const QJsonValue &element : array)
            results.append(Throwable::decode(element, decode));
        return results;
    }

    // The elements that decoded, in array order; the others are dropped.
    template <typename Decode>
    static QList<T> values(const QJsonArray &array, Decode &&decode)
    {
        QList<T> kept;
        for (const QJsonValue &element : array) {
            Throwable one = Throwable::decode(element, decode);
            if (one.hasValue())
                kept.append(std::move(std::get<0>(one.result)));
        }
        return kept;
    }

    bool hasValue() const { return result.index() == 0; }
    const T &value() const { return std::get<0>(result); }
    std::exception_ptr error() const { return hasValue() ? std::exception_ptr() : std::get<1>(result); }

    // The error's what() text ("" for a value, or for an error that is no std::exception).
    QString errorMessage() const
    {
        if (hasValue())
            return {};
        try {
            std::rethrow_exception(std::get<1>(result));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        } catch (...) {
            return {};
        }
    }

    std::variant<T, std::exception_ptr> result;

private:
    explicit Throwable(std::variant<T, std::exception_ptr> r) : result(std::move(r)) {}
};

} // namespace Platform
