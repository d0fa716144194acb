// Errors as values across the shell API.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vantle::shell {

struct Error {
    std::string message;  // the display text
};

// Holds either a value (index 0) or an Error (index 1). value() on an error, or error() on a
// value, throws std::bad_variant_access from std::get.
template <class T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function can simply return a T or an Error.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    T& value() & { return std::get<0>(v_); }
    // On an rvalue this moves the value out, as in std::move(r).value().
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// A default-constructed Result<void> is a success. Only an Error makes it fail, and error() on a
// success returns an empty message.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}
    bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

using Status = Result<void>;

}  // namespace vantle::shell
