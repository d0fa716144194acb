// What the host writes to a page's carrier: a command's answer, a callback's data, the text
// of a failed command, and a text as a script's string literal.
#pragma once

#include <cstdint>
#include <string>

#include "src/shell/bridge.hpp"

namespace vantle::shell::commands {

// What a message that is no text is answered with.
inline constexpr const char* kMalformedCall = "malformed call";

// {id, ok, value}: the answer to the page's call `id`.
inline std::string answer_text(const Json& id, bool ok, Json value) {
    return json_text(Json{{"id", id}, {"ok", ok}, {"value", std::move(value)}});
}

// {id, data}: the page's callback `handler` with its data.
inline std::string callback_text(std::uint64_t handler, const Json& data) {
    return json_text(Json{{"id", handler}, {"data", data}});
}

// A command that threw: "the command failed[: <what>]".
inline std::string command_failure(const char* what = nullptr) {
    return what ? std::string("the command failed: ") + what : std::string("the command failed");
}

// A text as a script's string literal (ASCII, so any script encoding carries it).
inline std::string script_string(const std::string& text) { return Json(text).dump(-1, ' ', true); }

}  // namespace vantle::shell::commands
