/*
 * Holds either a value or an error in one variant, whose index tells which. Implicit constructors
 * let a function return either directly, so T and E must be different types.
 */
#pragma once
// A value or an error, returned across layers instead of throwing.

#include <utility>
#include <variant>

namespace brim {

struct Ok {};

template <typename T, typename E>
class Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(E error) { return Result(std::move(error)); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Check ok() first: reading the side that is not held throws std::bad_variant_access.
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

}  // namespace brim
