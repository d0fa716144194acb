/*
 * Parses semantic-version text into a SemVer, turns it back into text, and orders two versions by
 * precedence. parse_semver first splits off the build metadata after the first '+'. It then splits
 * off the pre-release after the first '-' of the rest, checks each as dot-separated identifiers,
 * and requires exactly three numeric core parts. compare looks at major, minor and patch in turn,
 * then at the pre-release identifiers, and ignores build metadata.
 */
#include "semver.hpp"

#include <charconv>
#include <vector>

namespace vantle::config {
namespace {

// Always returns false, so callers can return the call directly; with a null pointer the text is
// simply dropped.
bool set_error(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

bool is_alnum_dash(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // An empty string counts as not all digits, so an empty identifier is never taken as numeric.
    return !s.empty();
}

bool parse_number(std::string_view part, std::uint64_t& out, std::string* error, const char* what) {
    if (part.empty()) return set_error(error, std::string("empty ") + what + " version number");
    if (!all_digits(part)) return set_error(error, std::string("invalid character in ") + what + " version number");
    // A lone "0" passes, while "01" is rejected.
    if (part.size() > 1 && part[0] == '0')
        return set_error(error, std::string("leading zero in ") + what + " version number");
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
    // from_chars reports out of range above 2^64-1, so "18446744073709551616" ends up here.
    if (ec != std::errc() || p != part.data() + part.size())
        return set_error(error, std::string(what) + " version number too large");
    return true;
}

bool valid_identifiers(std::string_view s, bool numeric_rule, std::string* error, const char* what) {
    if (s.empty()) return set_error(error, std::string("empty ") + what);
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (id.empty()) return set_error(error, std::string("empty identifier in ") + what);
        for (char c : id)
            if (!is_alnum_dash(c)) return set_error(error, std::string("invalid character in ") + what);
        // Only the pre-release applies this rule: build metadata "001" is accepted, pre-release
        // "001" is rejected, and "0a" passes because it is not all digits.
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
            return set_error(error, std::string("leading zero in numeric ") + what + " identifier");
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        out.push_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
        if (dot == std::string_view::npos) return out;
        start = dot + 1;
    }
}

}  // namespace

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

std::optional<SemVer> parse_semver(std::string_view text, std::string* error) {
    SemVer v;
    std::string_view core = text;
    // The build part is cut first, so in "1.0.0+a-b" the dash stays inside the build metadata
    // instead of starting a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build, false, error, "build metadata")) return std::nullopt;
        core = core.substr(0, plus);
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        if (!valid_identifiers(v.pre, true, error, "pre-release")) return std::nullopt;
        core = core.substr(0, dash);
    }
    auto parts = split_dots(core);
    if (parts.size() != 3) {
        set_error(error, parts.size() < 3 ? "unexpected end of input while parsing version"
                                          : "unexpected character after patch version number");
        return std::nullopt;
    }
    if (!parse_number(parts[0], v.major, error, "major") ||
        !parse_number(parts[1], v.minor, error, "minor") ||
        !parse_number(parts[2], v.patch, error, "patch"))
        return std::nullopt;
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A release and a pre-release of the same core never tie; two releases compare equal.
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() == b.pre.empty()) return 0;
        return a.pre.empty() ? 1 : -1;  // a release ranks above its pre-releases
    }
    auto x = split_dots(a.pre), y = split_dots(b.pre);
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        bool nx = all_digits(x[i]), ny = all_digits(y[i]);
        if (nx && ny) {
            // Numeric identifiers without leading zeros are ordered by length first, so "10" beats
            // "9" without parsing any number of any size.
            if (x[i].size() != y[i].size()) return x[i].size() < y[i].size() ? -1 : 1;
            if (int c = x[i].compare(y[i])) return c < 0 ? -1 : 1;
        } else if (nx != ny) {
            // A numeric identifier ranks below an alphanumeric one, so "1" < "alpha".
            return nx ? -1 : 1;
        } else if (int c = x[i].compare(y[i])) {
            return c < 0 ? -1 : 1;
        }
    }
    if (x.size() == y.size()) return 0;
    // When all shared identifiers are equal, the longer list wins: "alpha" < "alpha.1".
    return x.size() < y.size() ? -1 : 1;
}

}  // namespace vantle::config
