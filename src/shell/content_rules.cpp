#include <nlohmann/json.hpp>

#include "src/shell/content_rules.hpp"

#include <vector>

namespace vantle::shell {
namespace {

// Escapes a literal for the filter's regular-expression subset.
std::string regex_literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view("\\^$.*+?()[]{}|").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Under the policy's "ws:" and "wss:" sources, "connect-src" would also admit every http and
// https address; the engine's content rules refuse those loads unless they go to an origin the
// directive names explicitly. WebSocket addresses are not touched.
std::string content_filter_rules(std::string_view policy) {
    std::vector<std::string> origins;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        std::string_view piece = policy.substr(start, end == std::string_view::npos ? policy.npos : end - start);
        std::size_t pos = 0;
        std::vector<std::string_view> words;
        while (pos < piece.size()) {
            while (pos < piece.size() && piece[pos] == ' ') ++pos;
            std::size_t w = piece.find(' ', pos);
            if (pos < piece.size()) words.push_back(piece.substr(pos, w == std::string_view::npos ? piece.npos : w - pos));
            pos = w == std::string_view::npos ? piece.size() : w;
        }
        if (!words.empty() && words[0] == "connect-src") {
            origins.clear();
            for (std::size_t i = 1; i < words.size(); ++i) {
                auto s = words[i];
                if (s.starts_with("https://") || s.starts_with("http://")) origins.emplace_back(s);
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    nlohmann::json rules = nlohmann::json::array();
    rules.push_back({{"trigger", {{"url-filter", "^https?://"}, {"resource-type", {"raw"}}}},
                     {"action", {{"type", "block"}}}});
    for (const auto& origin : origins) {
        std::string o = origin;
        while (!o.empty() && o.back() == '/') o.pop_back();
        rules.push_back({{"trigger", {{"url-filter", "^" + regex_literal(o) + "/"}, {"resource-type", {"raw"}}}},
                         {"action", {{"type", "ignore-previous-rules"}}}});
    }
    return rules.dump();
}

}  // namespace vantle::shell
