#pragma once

#include <utility>
#include <variant>

namespace sleevebox {

// The result of an operation that returns a value or fails with an error value.
template <class T, class E> class ValueOrError {
public:
    ValueOrError(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    { }
    ValueOrError(E error)
        : m_data(std::in_place_index<1>, std::move(error))
    { }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_data); }

private:
    std::variant<T, E> m_data;
};

} // namespace sleevebox
