#pragma once

#include <utility>
#include <variant>

namespace Authentication {

// The outcome of a pairing operation: a value on success or the operation's error.
// Pairing operations hand failures back this way and never throw.
template<typename T, typename E>
class Result
{
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return m_value.index() == 0; }
    bool isFailure() const { return m_value.index() == 1; }

    // Only valid for the matching case.
    const T &value() const { return std::get<0>(m_value); }
    T &value() { return std::get<0>(m_value); }
    const E &error() const { return std::get<1>(m_value); }

private:
    template<std::size_t I, typename V>
    Result(std::in_place_index_t<I> tag, V &&v) : m_value(tag, std::forward<V>(v)) {}

    std::variant<T, E> m_value;
};

} // namespace Authentication
