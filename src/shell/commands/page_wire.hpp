// What the host reads from and writes to a page's carrier: the call a message holds, a
// command's answer, a callback's data, a channel's message, the scripts that reach the
// carrier, the texts of a failed call or command, and a text as a script's string literal.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "src/shell/bridge.hpp"

namespace vantle::shell::commands {

// What a message that is no text is answered with.
inline constexpr const char* kMalformedCall = "malformed call";
// What a message is answered with when the host failed before it could answer it otherwise.
inline constexpr const char* kUnreadableCall = "invalid call: the host could not read it";
// What a message sent on a channel of a document that is gone fails with.
inline constexpr const char* kChannelClosed = "channel closed: its page has gone";

// The call a carrier's message holds: the text after the document's token; none when the
// message is shorter than a token.
inline std::string_view call_after_token(std::string_view message) {
    return message.size() >= kDocumentTokenLength ? message.substr(kDocumentTokenLength) : std::string_view{};
}

// {id, ok, value}: the answer to the page's call `id`.
inline std::string answer_text(const Json& id, bool ok, Json value) {
    return json_text(Json{{"id", id}, {"ok", ok}, {"value", std::move(value)}});
}

// {id, data}: the page's callback `handler` with its data.
inline std::string callback_text(std::uint64_t handler, const Json& data) {
    return json_text(Json{{"id", handler}, {"data", data}});
}

// {id, data: {index, message}}: message number `index` of channel `channel`; `message` is
// JSON text and goes in as it was written, so its keys keep their order.
inline std::string channel_message_text(std::uint64_t channel, std::uint64_t index, const std::string& message) {
    return "{\"id\":" + std::to_string(channel) + ",\"data\":{\"index\":" + std::to_string(index) +
           ",\"message\":" + message + "}}";
}

// A command that threw: "the command failed[: <what>]".
inline std::string command_failure(const char* what = nullptr) {
    return what ? std::string("the command failed: ") + what : std::string("the command failed");
}

// Hands `call` on with `route` (which answers it, now or later); a command that throws is
// reported with `report(name, what)` and rejected with command_failure. A call is answered
// once: one that was answered before it threw stays as it was.
template <class Route, class Report>
void route_rejecting_throws(const std::shared_ptr<Invoke>& call, Route&& route, Report&& report) {
    try {
        route();
    } catch (const std::exception& e) {
        report(call->name().c_str(), e.what());
        call->reject(command_failure(e.what()));
    } catch (...) {
        report(call->name().c_str(), "unknown error");
        call->reject(command_failure());
    }
}

// A text as a script's string literal (ASCII, so any script encoding carries it).
inline std::string script_string(const std::string& text) { return Json(text).dump(-1, ' ', true); }

// Hands a committed document's token to its carrier; a carrier that has not run yet finds it
// where this leaves it.
inline std::string token_script(const std::string& token) {
    const std::string literal = script_string(token);
    return "window.__vantleDocument ? window.__vantleDocument(" + literal + ") : (window.__vantleToken = " + literal +
           ");";
}

// Hands a callback's {id, data} text to the carrier, which passes it on only while its page
// holds `token`.
inline std::string callback_script(const std::string& token, const std::string& detail) {
    return "window.__vantleCallback && window.__vantleCallback(" + script_string(token) + ", " + script_string(detail) +
           ");";
}

}  // namespace vantle::shell::commands
