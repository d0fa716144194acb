/*
 * Gives each committed document a random token and accepts a bridge message only when it starts
 * with the current document's token. It reads messages within size and nesting limits and writes
 * JSON for the page, repairing ill-formed UTF-8 so that writing succeeds. Each call goes where
 * config::decide sends it: refused, to the host's dispatcher, or to a registered facility command.
 * It also reads "__CHANNEL__:<id>" arguments into channels. DocumentTrust holds the only state:
 * `commit` must run before `caller` can match anything.
 */
#include "src/shell/bridge.hpp"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "config/utf8.hpp"

namespace vantle::shell {
namespace {

// 16 bytes of system randomness as 32 lower-case hex digits.
std::string new_token() {
    // Half the token length, because each byte becomes two hex digits: 16 bytes give 32
    // characters.
    unsigned char bytes[kDocumentTokenLength / 2];
    std::size_t have = 0;
    while (have < sizeof bytes) {
        // Short reads add up in `have`; an interrupted call is retried, and any other error leaves
        // the loop for the fallback below.
        const ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
        if (n > 0) have += std::size_t(n);
        else if (n < 0 && errno != EINTR) break;
    }
    if (have < sizeof bytes) {
        // The fallback reads all 16 bytes again from the start, so whatever getrandom had already
        // filled is overwritten.
        std::ifstream urandom("/dev/urandom", std::ios::binary);
        if (!urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
            // Without randomness no document can be told from another: none is trusted.
            std::fprintf(stderr, "no system randomness for the page's document token\n");
            // The empty token is shorter than kDocumentTokenLength, so `caller` answers nothing
            // for every message of this document.
            return {};
        }
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(kDocumentTokenLength);
    for (unsigned char b : bytes) {
        // High nibble first: the byte 0xa7 becomes "a7".
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

std::string refusal(std::string_view why) { return "invalid call: " + std::string(why); }

}  // namespace

namespace {

// Rebuilds the value recursively, repairing object keys as well as string values; numbers,
// booleans and null come back unchanged.
Json with_valid_texts(const Json& value) {
    if (value.is_string()) return utf8::to_valid(value.get_ref<const std::string&>());
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(with_valid_texts(item));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items()) out[utf8::to_valid(key)] = with_valid_texts(item);
        return out;
    }
    return value;
}

}  // namespace

std::string json_text(const Json& value) {
    try {
        return value.dump(-1, ' ', true);
    } catch (const Json::type_error&) {
        return with_valid_texts(value).dump(-1, ' ', true);
    }
}

bool is_app_page(std::string_view address, std::string_view mime_type) {
    return is_app_content(address) && mime_type == "text/html";
}

const std::string& DocumentTrust::commit(std::string_view address, std::string_view mime_type) {
    // The first commit numbers its document 1, which is why `current()` reads 0 before any commit.
    ++document_;
    token_ = new_token();
    // Anything other than an HTML page of the asset scheme, the app's own SVG or XML included, is
    // remote and carries its own address.
    origin_ = is_app_page(address, mime_type) ? config::Origin::local() : config::Origin::remote(std::string(address));
    return token_;
}

std::optional<DocumentCaller> DocumentTrust::caller(std::string_view message) const {
    // The length check also turns down every message while the token is empty after randomness
    // failed. Only the first 32 bytes of the message are compared; the rest is the call.
    if (token_.size() != kDocumentTokenLength || message.size() < kDocumentTokenLength) return std::nullopt;
    // Every byte is compared, whatever the first difference: the time tells nothing.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < kDocumentTokenLength; ++i)
        difference |= static_cast<unsigned char>(message[i] ^ token_[i]);
    if (difference != 0) return std::nullopt;
    return DocumentCaller{document_, origin_};
}

// Inside a string a backslash skips the next character, so \" does not end it. With stop 1,
// "[[1]]" returns 2 at its second '[' without reading further.
std::size_t json_depth(std::string_view text, std::size_t stop) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > stop) return stop + 1;
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket at depth 0 is ignored instead of wrapping the unsigned
                // counter.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

Result<BridgeMessage> parse_bridge_message(std::string_view text, const MessageLimits& limits) {
    // Both limits are checked on the raw text before the parser builds anything.
    if (text.size() > limits.max_bytes)
        return Error{refusal("the message is larger than " + std::to_string(limits.max_bytes) + " bytes")};
    if (json_depth(text, limits.max_depth) > limits.max_depth)
        return Error{refusal("its arguments nest deeper than " + std::to_string(limits.max_depth) + " levels")};
    // Parsing without exceptions: text that is not JSON becomes a discarded value instead of a
    // throw.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded()) return Error{refusal("the message is not JSON")};
    if (!message.is_object()) return Error{refusal("the message is not an object")};
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    // An id that is null, a boolean, an array or an object is refused like a missing one.
    if (id == message.end() || !(id->is_number() || id->is_string()))
        return Error{refusal("the message has no id")};
    if (cmd == message.end() || !cmd->is_string()) return Error{refusal("the message names no command")};
    BridgeMessage out;
    out.id = std::move(*id);
    out.cmd = std::move(cmd->get_ref<std::string&>());
    auto args = message.find("args");
    // An `args` that is present but not an object is replaced by {} without a refusal.
    if (args != message.end() && args->is_object()) out.args = std::move(*args);
    else out.args = Json::object();
    return out;
}

void Facilities::add(std::string full_name, FacilityCommand command) {
    // Adding a name that is already present replaces its command.
    commands_[std::move(full_name)] = std::move(command);
}

const FacilityCommand* Facilities::find(std::string_view full_name) const {
    // The transparent comparator lets a string_view be looked up without building a std::string.
    auto it = commands_.find(full_name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::string not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool is_app_content(std::string_view url) { return url.starts_with("app://localhost/"); }

void route_call(const config::CommandPermissions& permissions, const CommandHandler& host,
                const Facilities& facilities, const CallSite& site, const std::shared_ptr<Invoke>& call) {
    auto decision = config::decide(permissions, call->name(), site.window_label, site.webview_label, site.origin);
    switch (decision.route) {
        case config::Route::Refused:
            call->reject(decision.refusal);
            return;
        case config::Route::Dispatcher:
            // A missing dispatcher and one that returns false both answer "not found", so the page
            // sees the same reply for either.
            if (!host || !host(call)) call->reject(not_found_message(call->name()));
            return;
        case config::Route::Internal:
        case config::Route::Facility: {
            // Internal and Facility routes both go through the registered commands; an admitted
            // name without a registration is answered "not found".
            const FacilityCommand* command = facilities.find(call->name());
            if (!command) {
                call->reject(not_found_message(call->name()));
                return;
            }
            auto name = config::classify_command(call->name());
            (*command)(call, config::call_scope(permissions, decision, name.group));
            return;
        }
    }
}

}  // namespace vantle::shell

namespace vantle::shell {

// Going through json_text means text that is not UTF-8 in the message does not make sending throw.
Status Channel::send(const Json& message) const { return send_text(json_text(message)); }

std::optional<Channel> Invoke::channel(std::string_view key) const {
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(key);
    if (it == args_.end() || !it->is_string()) return std::nullopt;
    std::string_view text = it->get_ref<const std::string&>();
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    // Checking for digits only turns away signs, spaces and an empty id before parsing;
    // "__CHANNEL__:42" gives channel 42.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // A run of digits too large for uint64 fails here with result_out_of_range.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;  // out of range
    return Channel(id, channels_);
}

}  // namespace vantle::shell
