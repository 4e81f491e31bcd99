/*
 * Expected holds either a value or an error in one variant, with the value at index 0 and the
 * error at index 1. Unexpected wraps an error so that construction picks the error side. Reading
 * the wrong side through value() or error() ends the program through fatal instead of throwing.
 * The void specialisation keeps only an error and a failed flag. TRY unpacks an Expected inside a
 * function that itself returns an Expected, and returns its error early.
 */
#pragma once

// A value or an error, shaped like C++23 std::expected so it can be swapped for it later.

#include <type_traits>
#include <utility>
#include <variant>

#include "common/fatal.hpp"

namespace brondal {

// Tags an error so that Expected's constructors can tell it from a value, even when T and E are
// the same type.
template <typename E>
class Unexpected {
  public:
    explicit Unexpected(E error) : error_(std::move(error)) {}
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_;
};

// Lets Unexpected(3) deduce Unexpected<int> from its argument.
template <typename E>
Unexpected(E) -> Unexpected<E>;

template <typename T, typename E>
class Expected;

// What may stand for the value of an `Expected<T, E>`: anything T is made from, but not another Expected or
// an error.
template <typename U, typename T, typename E>
concept ValueFor =
    std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Expected<T, E>> &&
    !std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>;

template <typename T, typename E>
class [[nodiscard]] Expected {
  public:
    using value_type = T;
    using error_type = E;

    // Holds a value-initialised T, and is offered only when T has a default constructor.
    Expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    // Takes anything T is built from; ValueFor keeps Expected and Unexpected themselves out, so
    // copies use the copy constructor and errors take the error path.
    template <ValueFor<T, E> U = T>
    Expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    // Accepts an Unexpected of any error type G and moves its error into E, so G must convert to
    // E.
    template <typename G>
    Expected(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error).error()) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // The comma operator runs the check first, so on an error fatal ends the program before
    // std::get is reached.
    T& value() & { return checked_value(), std::get<0>(state_); }
    const T& value() const& { return checked_value(), std::get<0>(state_); }
    T&& value() && { return checked_value(), std::move(std::get<0>(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return checked_error(), std::get<1>(state_); }
    E&& error() && { return checked_error(), std::move(std::get<1>(state_)); }

    // Copies the held value, or else converts the fallback to T; it never reads the error.
    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    void checked_value() const {
        if (!has_value()) fatal("value() called on an Expected that holds an error");
    }
    void checked_error() const {
        if (has_value()) fatal("error() called on an Expected that holds a value");
    }

    // Choosing sides by index, not by type, keeps the two sides distinct even when T and E are the
    // same type.
    std::variant<T, E> state_;
};

// E is stored even on success, default-constructed, so this form needs a default-constructible E.
template <typename E>
class [[nodiscard]] Expected<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Expected() = default;
    template <typename G>
    Expected(Unexpected<G> error) : error_(std::move(error).error()), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const {
        if (failed_) fatal("value() called on an Expected that holds an error");
    }
    const E& error() const& {
        if (!failed_) fatal("error() called on an Expected that holds a value");
        return error_;
    }
    E&& error() && {
        if (!failed_) fatal("error() called on an Expected that holds a value");
        return std::move(error_);
    }

  private:
    E error_{};
    bool failed_ = false;
};

}  // namespace brondal

// Evaluates a fallible expression; on error returns that error from the enclosing function, otherwise
// yields the value. `__extension__` keeps -Wpedantic quiet about the statement expression.
#define TRY(expression)                                                                                 \
    __extension__({                                                                                     \
        auto _brondal_try_result = (expression);                                                        \
        if (!_brondal_try_result) return ::brondal::Unexpected(std::move(_brondal_try_result).error()); \
        std::move(_brondal_try_result).value();                                                         \
    })
