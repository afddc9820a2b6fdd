#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace sleevebox {

// A value or the error that prevented it; errors are values, never exceptions,
// once they leave the store.
template <typename T, typename E> class Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    { }
    template <typename U>
    requires(std::is_constructible_v<E, U &&> && !std::is_constructible_v<T, U &&>) Result(U &&error)
        : m_state(std::in_place_index<1>, E(std::forward<U>(error)))
    { }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_state); }
    const T &value() const & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

// Operations without a value report only a possible failure.
template <typename E> using Status = std::optional<E>;

} // namespace sleevebox
