// Glob patterns over labels, and the path and address scopes of the file-system and opener
// facilities.
#include <mutex>

#include "permissions.hpp"

namespace vantle::config {
namespace {

// Stores the text only when the caller passed a place for it, and returns false so a caller can
// return its result directly.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Splits a normalised absolute path into its components ("/" has none).
std::vector<std::string_view> components(std::string_view path) {
    // Expects a normalised absolute path, so it has no empty components. The scan starts at 1 to
    // skip the leading "/": "/a/b" gives {"a", "b"}, and "/" gives an empty list because the loop
    // never runs.
    std::vector<std::string_view> out;
    std::size_t i = 1;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// An empty component never counts as hidden.
bool hidden(std::string_view component) { return !component.empty() && component[0] == '.'; }

// A path pattern: components, where nullopt stands for "**".
using PathPattern = std::vector<std::optional<Glob>>;

std::optional<PathPattern> parse_path_pattern(std::string_view text) {
    // Only absolute patterns and patterns that begin with "**" are accepted. "**" alone gives the
    // one-element pattern [**], and "/" gives an empty pattern, which matches only the root.
    std::string_view rest = text;
    if (!rest.empty() && rest[0] == '/') {
        rest.remove_prefix(1);
    } else if (!(rest == "**" || rest.starts_with("**/"))) {
        return std::nullopt;  // relative patterns would depend on the working folder
    }
    PathPattern pattern;
    while (!rest.empty()) {
        std::size_t j = rest.find('/');
        std::string_view part = rest.substr(0, j);
        rest = j == std::string_view::npos ? std::string_view{} : rest.substr(j + 1);
        // Doubled or trailing slashes produce empty parts, and these are skipped.
        if (part.empty()) continue;
        // "." and ".." would let a pattern step outside the literal components it names, so the
        // whole pattern is refused.
        if (part == "." || part == "..") return std::nullopt;
        if (part == "**") {
            if (pattern.empty() || pattern.back().has_value()) pattern.emplace_back(std::nullopt);
            continue;
        }
        auto glob = Glob::parse(part);
        if (!glob) return std::nullopt;
        pattern.emplace_back(std::move(*glob));
    }
    return pattern;
}

// Whether the components from `s` on match the pattern from `p` on. With `hidden_ok`, "**"
// and wildcards also match components that begin with ".".
bool match_components(const PathPattern& pattern, std::size_t p,
                      const std::vector<std::string_view>& comps, std::size_t s, bool hidden_ok) {
    // An exhausted pattern matches only if every component has been used.
    if (p == pattern.size()) return s == comps.size();
    // A "**" tries to swallow 0, 1, 2, … components, backtracking through the rest of the pattern
    // each time. It stops before a hidden component unless hidden_ok is set. For example, [**]
    // against "/home/u/.ssh/key" fails at ".ssh", but with hidden_ok it reaches k == 4 and
    // matches.
    if (!pattern[p]) {
        for (std::size_t k = s;; ++k) {
            if (match_components(pattern, p + 1, comps, k, hidden_ok)) return true;
            if (k == comps.size() || (!hidden_ok && hidden(comps[k]))) return false;
        }
    }
    if (s == comps.size()) return false;
    // literal_leading_dot is the inverse of hidden_ok. Deny checks therefore let "*" match ".ssh",
    // while allow checks do not.
    return pattern[p]->matches(comps[s], !hidden_ok) &&
           match_components(pattern, p + 1, comps, s + 1, hidden_ok);
}

// The text of `key` in a scope value that is a map holding it as a text.
const std::string* entry_text(const ScopeValue& value, const char* key) {
    // Returns a pointer into `value`, valid only while `value` lives. A non-map value, a missing
    // key or a non-text entry gives null, and callers skip it.
    if (!value.is_object()) return nullptr;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// This is greedy matching with one backtrack point, the most recent "*". On a mismatch, the star
// absorbs one more text character and matching resumes just after it. For "a*b" against "acb", 'b'
// fails on 'c', the star takes 'c', and 'b' then matches 'b'.
bool star_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, s = 0, star = std::string_view::npos, resume = 0;
    while (s < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = s;
        } else if (p < pattern.size() && pattern[p] == text[s]) {
            ++p;
            ++s;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The address with its scheme in lower case; unchanged when it has no valid scheme.
std::string lower_scheme(std::string_view address) {
    std::string out(address);
    std::size_t colon = address.find(':');
    // With no colon, or a colon in first place, there is no scheme, and the address is compared
    // exactly as given.
    if (colon == std::string_view::npos || colon == 0) return out;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = address[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        // The first character must be a letter. Later ones may also be a digit, "+", "-" or ".".
        // Any other character leaves the address unchanged.
        if (!alpha && (i == 0 || !other)) return out;
    }
    for (std::size_t i = 0; i < colon; ++i)
        if (out[i] >= 'A' && out[i] <= 'Z') out[i] = char(out[i] - 'A' + 'a');
    return out;
}

}  // namespace

// ---- Glob ----

std::optional<Glob> Glob::parse(std::string_view pattern, std::string* error) {
    Glob g;
    // The raw text is kept for pattern() and for error messages.
    g.pattern_ = std::string(pattern);
    // Records the reason through fail and yields nullopt, so each error exit is a single return.
    auto bad = [&](const char* why) {
        fail(error, std::string(why) + " in glob pattern \"" + g.pattern_ + "\"");
        return std::nullopt;
    };
    std::size_t i = 0;
    // One character at i, "\" escaping the next; false at a trailing "\".
    auto take_char = [&](unsigned char& out) {
        // Precondition: i is in range. A "\" makes the next character a literal, so "\*" gives a
        // Literal '*' token.
        if (pattern[i] == '\\' && ++i == pattern.size()) return false;
        out = static_cast<unsigned char>(pattern[i++]);
        return true;
    };
    while (i < pattern.size()) {
        Token t;
        char c = pattern[i];
        if (c == '*') {
            t.kind = Token::Kind::Star;
            ++i;
        } else if (c == '?') {
            t.kind = Token::Kind::AnyOne;
            ++i;
        } else if (c == '[') {
            t.kind = Token::Kind::Class;
            ++i;
            // Either "!" or "^" right after "[" negates the class.
            if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
                t.negated = true;
                ++i;
            }
            bool first = true;  // a "]" right after the opening stands for itself
            for (;;) {
                // Reaching the end inside a class, as in "[ab", is an error rather than being read
                // as literal text.
                if (i == pattern.size()) return bad("unterminated \"[\"");
                if (pattern[i] == ']' && !first) {
                    ++i;
                    break;
                }
                first = false;
                unsigned char lo = 0;
                if (!take_char(lo)) return bad("trailing \"\\\"");
                unsigned char hi = lo;
                // A "-" forms a range only when a character other than "]" follows it. So "[a-]"
                // holds 'a' and '-', while "[a-z]" holds the single range (a, z).
                if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
                    ++i;
                    if (!take_char(hi)) return bad("trailing \"\\\"");
                    // "[z-a]" is refused instead of silently matching nothing.
                    if (hi < lo) return bad("reversed range");
                }
                t.ranges.emplace_back(lo, hi);
            }
        } else {
            // This branch covers every other character, including a lone "]" outside a class.
            t.kind = Token::Kind::Literal;
            if (!take_char(t.c)) return bad("trailing \"\\\"");
        }
        g.tokens_.push_back(std::move(t));
    }
    return g;
}

// Star tokens are never matched here; matches() handles them by backtracking, so this returns
// false for them.
bool Glob::matches_one(const Token& t, unsigned char c) {
    switch (t.kind) {
        case Token::Kind::Literal: return c == t.c;
        case Token::Kind::AnyOne: return true;
        case Token::Kind::Class: {
            bool in = false;
            // The ranges are ORed together, and negation flips the result. A class always holds at
            // least one range, because its first character is always taken.
            for (auto [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
            return in != t.negated;
        }
        case Token::Kind::Star: break;
    }
    return false;
}

bool Glob::matches(std::string_view text, bool literal_leading_dot) const {
    // A hidden text such as ".x" needs a literal "." as the first token. "*", "?" and "[.]" all
    // refuse it.
    if (literal_leading_dot && !text.empty() && text[0] == '.') {
        if (tokens_.empty() || tokens_[0].kind != Token::Kind::Literal || tokens_[0].c != '.')
            return false;
    }
    const std::size_t n = tokens_.size();
    // `star == n` means no star has been seen yet. The loop is the same backtracking as
    // star_match, applied to tokens.
    std::size_t t = 0, s = 0, star = n, resume = 0;
    while (s < text.size()) {
        if (t < n && tokens_[t].kind == Token::Kind::Star) {
            star = t++;
            resume = s;
        } else if (t < n && matches_one(tokens_[t], static_cast<unsigned char>(text[s]))) {
            ++t;
            ++s;
        } else if (star != n) {
            t = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    while (t < n && tokens_[t].kind == Token::Kind::Star) ++t;
    return t == n;
}

// ---- paths ----

std::optional<std::string> normalize_path(std::string_view path) {
    // Empty paths, relative paths and paths with an embedded NUL byte are refused before any
    // parsing.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        // A ".." at the root is dropped. So "/../etc" becomes "/etc", and "/a/./b//../c/" becomes
        // "/a/c".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    if (parts.empty()) return std::string("/");
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    return out;
}

bool ScopeExtensions::allow(std::string_view path, Kind kind) {
    // The path is stored in normal form so that covers(), which also normalises, compares like
    // with like.
    auto normal = normalize_path(path);
    if (!normal) return false;
    // An exclusive lock, because this call writes while covers() may be reading from another
    // thread.
    std::unique_lock lock(mutex_);
    (kind == Kind::Folder ? folders_ : files_).insert(std::move(*normal));
    return true;
}

namespace {

// Whether one of the folders `is_folder` names is the normalised path `p` or lies above it with
// no hidden component between them.
template <class IsFolder>
bool covered_by_folder(std::string_view p, IsFolder is_folder) {
    // The path itself being a recorded folder admits it, even when the path is hidden.
    if (is_folder(p)) return true;
    // Walk up the folders above the path; a folder covers it only when nothing between them
    // is hidden.
    while (p.size() > 1) {
        std::size_t slash = p.rfind('/');
        if (hidden(p.substr(slash + 1))) return false;
        // Dropping the last component of "/a" leaves the root. For folders {"/home/u"}, the path
        // "/home/u/docs/a.txt" climbs to "/home/u" and is admitted. "/home/u/.git/x" stops at
        // ".git" and is refused.
        p = slash == 0 ? std::string_view("/") : p.substr(0, slash);
        if (is_folder(p)) return true;
    }
    return false;
}

}  // namespace

bool ScopeExtensions::covers(std::string_view path) const {
    auto normal = normalize_path(path);
    if (!normal) return false;
    // A shared lock, so concurrent checks do not block one another and block only while allow()
    // writes.
    std::shared_lock lock(mutex_);
    // A recorded file admits only its exact normal form, never anything below it.
    if (files_.contains(*normal)) return true;
    return covered_by_folder(*normal, [this](std::string_view p) { return folders_.contains(p); });
}

bool folder_covers(std::string_view folder, std::string_view path) {
    auto normal_folder = normalize_path(folder);
    auto normal = normalize_path(path);
    if (!normal_folder || !normal) return false;
    // The folder is normalised, but its own components are never tested for being hidden. The walk
    // ends as soon as it reaches the folder.
    return covered_by_folder(*normal, [&](std::string_view p) { return p == *normal_folder; });
}

std::optional<std::string> admitted_path(const AccessScope& scope, std::string_view path,
                                         const ScopeExtensions& picked_or_dropped,
                                         std::span<const std::string> own_folders) {
    auto normal = normalize_path(path);
    if (!normal) return std::nullopt;
    // Matching runs on the normalised components, so "/a/../b" is judged, and returned, as "/b".
    const auto comps = components(*normal);
    // Deny entries are checked first and win over every kind of admission below. Entries that have
    // no "path" text are ignored.
    for (const auto& value : scope.deny) {
        const std::string* text = entry_text(value, "path");
        if (!text) continue;
        auto pattern = parse_path_pattern(*text);
        if (!pattern) return std::nullopt;  // a deny entry that cannot be read refuses all
        if (match_components(*pattern, 0, comps, 0, true)) return std::nullopt;
    }
    // Unlike a deny entry, an allow entry that does not parse is simply skipped, so it admits
    // nothing.
    for (const auto& value : scope.allow) {
        const std::string* text = entry_text(value, "path");
        if (!text) continue;
        auto pattern = parse_path_pattern(*text);
        if (pattern && match_components(*pattern, 0, comps, 0, false)) return normal;
    }
    // Picked or dropped paths, and then the program's own folders, can admit a path that no allow
    // entry matches, but only after the deny list has passed it.
    if (picked_or_dropped.covers(*normal)) return normal;
    for (const auto& folder : own_folders)
        if (folder_covers(folder, *normal)) return normal;
    return std::nullopt;
}

bool path_allowed(const AccessScope& scope, std::string_view path,
                  const ScopeExtensions& picked_or_dropped, std::span<const std::string> own_folders) {
    return admitted_path(scope, path, picked_or_dropped, own_folders).has_value();
}

// ---- addresses ----

bool url_pattern_matches(std::string_view pattern, std::string_view address) {
    // Any byte below 0x20, or DEL, rejects the address before any pattern is tried.
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    // The pattern is used as given; only the address's scheme is lowered before comparison.
    return star_match(pattern, lower_scheme(address));
}

bool url_allowed(const AccessScope& scope, std::string_view address) {
    // An empty address is refused, whatever the patterns say.
    if (address.empty()) return false;
    // Deny entries are checked before allow entries. Entries without a "url" text are skipped, and
    // if no allow entry matches, the address is refused.
    for (const auto& value : scope.deny) {
        const std::string* pattern = entry_text(value, "url");
        if (pattern && url_pattern_matches(*pattern, address)) return false;
    }
    for (const auto& value : scope.allow) {
        const std::string* pattern = entry_text(value, "url");
        if (pattern && url_pattern_matches(*pattern, address)) return true;
    }
    return false;
}

std::string path_refused_message(std::string_view path) {
    return "forbidden path: " + std::string(path) + " is outside the allowed scope";
}

std::string url_refused_message(std::string_view address) {
    return "forbidden address: " + std::string(address) + " is outside the allowed scope";
}

}  // namespace vantle::config
