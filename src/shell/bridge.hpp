// The command bridge's rules, above every backend: who may call what, where each call goes,
// and the texts of its refusals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/permissions.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell {

// What the web view itself reports about the calling page; never a value the page sends.
struct CallSite {
    std::string window_label;
    std::string webview_label;
    config::Origin origin;
};

// A core or plug-in command; it receives the call and the scope its grants carry.
using FacilityCommand = std::function<void(const std::shared_ptr<Invoke>&, const config::AccessScope&)>;

class Facilities {
public:
    void add(std::string full_name, FacilityCommand command);
    const FacilityCommand* find(std::string_view full_name) const;

private:
    std::map<std::string, FacilityCommand, std::less<>> commands_;
};

// "Command <name> not found".
std::string not_found_message(std::string_view name);

// Whether an address is the app's own content: served by the asset scheme.
bool is_app_content(std::string_view url);

// ---- the messages of the page's carrier ----

// Every document of a page gets a token of its own when it is committed; its carrier puts the
// token in front of each message it hands to the host. A message is the page's call only when
// its token is that of the document the web view shows now: a page that is being replaced, or
// one whose load was redirected elsewhere, keeps its own token and is judged by its own address.
inline constexpr std::size_t kDocumentTokenLength = 32;  // lower-case hex digits

// The calling document as the host knows it from the web view.
struct DocumentCaller {
    std::uint64_t document;  // numbered from 1, one per committed document
    config::Origin origin;
};

// Who calls: which document is current and what it is. Not thread-safe: the GTK backend
// commits and asks on the main thread.
class DocumentTrust {
public:
    // A new document was committed with this address and MIME type; answers its token. Only
    // an HTML page of the app's own content is local, so that a picture or a data file of the
    // table shown on its own (SVG, XML) gets no more than a remote page.
    const std::string& commit(std::string_view address, std::string_view mime_type);
    // The caller of a message that begins with a token; none for any other token, among them
    // those of documents that are gone.
    std::optional<DocumentCaller> caller(std::string_view message) const;
    // The document the web view shows now (0 before the first commit).
    std::uint64_t current() const noexcept { return document_; }
    const std::string& token() const noexcept { return token_; }

private:
    std::uint64_t document_ = 0;
    std::string token_;
    config::Origin origin_ = config::Origin::remote("");
};

// A document is the app's own page when it is served by the asset scheme and is HTML.
bool is_app_page(std::string_view address, std::string_view mime_type);

// What a message may be at most, checked while it is read and before any of it is copied:
// deep enough for any argument a page writes, large enough for a file of the file-system
// facility's largest size sent as Base64.
struct MessageLimits {
    std::size_t max_bytes = std::size_t(96) << 20;
    std::size_t max_depth = 128;  // nested arrays and objects, the message's own object included
};

// One call as the page's side of the bridge writes it: {"id": number or text, "cmd": text,
// "args": object (optional)}.
struct BridgeMessage {
    Json id;
    std::string cmd;
    Json args;  // an object; {} when the page sent none
};

// Reads one message (the text after the token). Refuses, with a text that says why, a message
// over the limits, one that is not JSON, and one without the call's shape.
Result<BridgeMessage> parse_bridge_message(std::string_view text, const MessageLimits& limits = {});

// How deep the arrays and objects of JSON text nest (outside strings), counted up to `stop`:
// any depth above it is reported as stop + 1. Reads the text once and allocates nothing.
std::size_t json_depth(std::string_view text, std::size_t stop);

// JSON text of a value for the page. Texts whose bytes are not UTF-8 (a file name, say) are
// first made valid the one way the program does it everywhere (utf8::to_valid), so that
// writing never fails.
std::string json_text(const Json& value);

// Routes one call: host commands from the app's own content to the host's dispatcher, admitted
// core and plug-in commands to their facility, everything else refused. `call` is answered
// exactly once, now or later.
void route_call(const config::CommandPermissions& permissions, const CommandHandler& host,
                const Facilities& facilities, const CallSite& site, const std::shared_ptr<Invoke>& call);

}  // namespace vantle::shell
