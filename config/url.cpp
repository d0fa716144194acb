/*
 * Parses absolute URL text into a Url and turns a Url back into text. parse_url works left to
 * right: it checks and lower-cases the scheme, cuts the authority off at the first "/", "?" or
 * "#", splits off a port, checks and lower-cases the host, then drops the fragment and splits the
 * query from the path. Each rejection returns nothing and, through fail, sets the caller's message
 * if one was given. The fragment is never kept, so to_string does not rebuild it.
 */
#include "url.hpp"

#include <charconv>

namespace vantle::config {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The message is written only when the caller passed somewhere to put it; the return value is
// always false.
bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

}  // namespace

std::string Url::to_string() const {
    std::string s = scheme + "://" + host;
    // The port appears only when one was parsed; "host:" with nothing after the colon leaves it
    // unset.
    if (port) s += ":" + std::to_string(*port);
    s += path;
    if (!query.empty()) s += "?" + query;
    return s;
}

std::optional<Url> parse_url(std::string_view text, std::string* error) {
    Url u;
    auto colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) {
        fail(error, "relative URL without a base");
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            fail(error, "invalid scheme");
            return std::nullopt;
        }
        u.scheme += lower(c);
    }
    std::string_view rest = text.substr(colon + 3);
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (authority.find('@') != std::string_view::npos) {
        fail(error, "credentials are not supported");
        return std::nullopt;
    }
    std::string_view host = authority;
    // If the authority contains "]", no port is split off at all and the whole authority is
    // checked as the host.
    if (auto p = authority.rfind(':'); p != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        host = authority.substr(0, p);
        std::string_view port = authority.substr(p + 1);
        if (!port.empty()) {
            unsigned value = 0;
            auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            // from_chars rejects a sign or no digits, and the end-pointer check rejects trailing
            // characters such as "80x".
            if (ec != std::errc() || ptr != port.data() + port.size() || value > 65535) {
                fail(error, "invalid port number");
                return std::nullopt;
            }
            u.port = static_cast<std::uint16_t>(value);
        }
    }
    if (host.empty()) {
        fail(error, "empty host");
        return std::nullopt;
    }
    for (char c : host) {
        if (c <= ' ' || c == '<' || c == '>' || c == '\\' || c == '%' || c == '"' || c == 127) {
            fail(error, "invalid domain character");
            return std::nullopt;
        }
        u.host += lower(c);
    }
    // The fragment is cut first, so in "?a#b" the query is "a", not "a#b".
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        u.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    u.path = rest.empty() ? "/" : std::string(rest);
    return u;
}

}  // namespace vantle::config
