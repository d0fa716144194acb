// What the facility groups share: reading the page's arguments, the text of argument errors,
// and running a command's body on the asynchronous runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/shell.hpp"

namespace vantle::shell::facilities::detail {

// The member `key` of the call's arguments, or null when absent (or the arguments are no object).
inline const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A required text argument; rejects the call and answers nothing when it is missing.
inline std::optional<std::string> text_arg(Invoke& call, std::string_view key) {
    const Json* value = member(call.args(), key);
    if (!value || !value->is_string()) {
        call.reject(invalid_args_message(call.name(), key, "expected a string"));
        return std::nullopt;
    }
    return value->get<std::string>();
}

// An optional flag of the object `options` (absent: `fallback`); false when it is no bool.
inline bool flag(Invoke& call, const Json* options, std::string_view key, bool fallback, bool& out) {
    const Json* value = options ? member(*options, key) : nullptr;
    if (!value) {
        out = fallback;
        return true;
    }
    if (!value->is_boolean()) {
        call.reject(invalid_args_message(call.name(), "options." + std::string(key), "expected a boolean"));
        return false;
    }
    out = value->get<bool>();
    return true;
}

// The optional object `options`; false (the call rejected) when it is there but no object.
inline bool options_arg(Invoke& call, const Json*& out) {
    out = member(call.args(), "options");
    if (out && !out->is_object()) {
        call.reject(invalid_args_message(call.name(), "options", "expected an object"));
        return false;
    }
    return true;
}

// A non-negative integer (the page's numbers arrive unsigned; values built in C++ may be signed).
inline std::optional<std::uint64_t> uint_value(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return std::uint64_t(value.get<std::int64_t>());
    return std::nullopt;
}

// A list of byte values 0 to 255 (the page's byte arrays); nothing when it is anything else.
inline std::optional<std::vector<std::uint8_t>> byte_array_arg(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const Json& b : value) {
        auto v = uint_value(b);
        if (!v || *v > 255) return std::nullopt;
        bytes.push_back(std::uint8_t(*v));
    }
    return bytes;
}

// A resource id argument.
inline std::optional<std::uint32_t> rid_arg(Invoke& call, std::string_view key = "rid") {
    const Json* value = member(call.args(), key);
    auto rid = value ? uint_value(*value) : std::nullopt;
    if (!rid || *rid > UINT32_MAX) {
        call.reject(invalid_args_message(call.name(), key, "expected a resource id"));
        return std::nullopt;
    }
    return std::uint32_t(*rid);
}

// Runs `body` as a task of the call's application (inline when the call has none). An
// exception that escapes the body rejects the call instead of reaching the pool. The task
// lets go of the call (and so of the application) before it ends, so the last reference to
// the application is never dropped on one of its own workers.
inline void run_async(const std::shared_ptr<Invoke>& call, std::function<void()> body) {
    auto guarded = [call = std::shared_ptr<Invoke>(call), body = std::move(body)]() mutable {
        try {
            body();
        } catch (const std::exception& e) {
            call->reject(std::string("command ") + call->name() + " failed: " + e.what());
        } catch (...) {
            call->reject(std::string("command ") + call->name() + " failed");
        }
        body = nullptr;
        call.reset();
    };
    if (call->app()) call->app()->spawn(std::move(guarded));
    else guarded();
}

}  // namespace vantle::shell::facilities::detail
