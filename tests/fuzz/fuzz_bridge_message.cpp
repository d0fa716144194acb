// Messages a page's carrier could hand over: reading one never crashes and never takes longer
// than the text is long; what it accepts is within the limits and has the call's shape, and
// what it refuses it refuses with a text. The first byte picks a depth limit, so that small
// inputs reach the limit's edge too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/shell/bridge.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    vantle::shell::MessageLimits limits;
    limits.max_depth = 1 + data[0] % 16;
    limits.max_bytes = 4096;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    auto parsed = vantle::shell::parse_bridge_message(text, limits);
    if (!parsed) {
        check(parsed.error().message.starts_with("invalid call: "));
        return 0;
    }
    check(text.size() <= limits.max_bytes);
    check(vantle::shell::json_depth(text, limits.max_depth) <= limits.max_depth);
    check(parsed->id.is_number() || parsed->id.is_string());
    check(parsed->args.is_object());
    // The answer to it can always be written, whatever bytes its texts hold.
    const std::string answer = vantle::shell::json_text(
        vantle::shell::Json{{"id", parsed->id}, {"ok", true}, {"value", parsed->args}});
    check(!answer.empty());

    // A document's token in front decides nothing about the reading, and a wrong one calls as nobody.
    vantle::shell::DocumentTrust trust;
    const std::string token = trust.commit("app://localhost/index.html", "text/html");
    check(trust.caller(token + std::string(text)).has_value());
    if (text.size() >= vantle::shell::kDocumentTokenLength && text.substr(0, vantle::shell::kDocumentTokenLength) != token)
        check(!trust.caller(text).has_value());
    return 0;
}
