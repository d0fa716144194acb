/*
 * Builds each HTML response and its Content-Security-Policy header. The page is re-encoded as
 * UTF-8 and the policy text is parsed into an ordered directive map. Script nonce placeholders,
 * then style nonce placeholders, are replaced with fresh random numbers. Then admit adds 'self',
 * those nonces and the matching hashes to script-src and style-src, and the map is written back
 * out as the header. All state is local to one call.
 */
#include "config/csp.hpp"
#include "config/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <sodium/randombytes.h>

namespace vantle::config {

namespace {

// admit compares sources by exact text, so a policy that spells it "'SELF'" gains a second,
// lower-case "'self'".
constexpr std::string_view kSelf = "'self'";

// ASCII white space as the policy grammar knows it.
bool is_blank(char c) noexcept {
    // Vertical tab is not a blank here, so it stays inside a word.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Only A to Z change; bytes of 0x80 and above pass through unchanged.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Directives in first-appearance order; a later one of the same name replaces the earlier.
class DirectiveMap {
public:
    // A replacement keeps the first occurrence's place. For example, "a x; b y; a z" yields "a z;
    // b y".
    void set(std::string name, std::vector<std::string> sources) {
        if (auto* d = find(name)) {
            d->sources = std::move(sources);
        } else {
            directives_.push_back({std::move(name), std::move(sources)});
        }
    }

    // The directive's sources, created empty (at the end) when absent.
    std::vector<std::string>& sources_of(std::string_view name) {
        // A new directive is appended, so it is written last. The returned reference is into the
        // vector and is valid only until the next insertion.
        if (auto* d = find(name)) return d->sources;
        directives_.push_back({std::string(name), {}});
        return directives_.back().sources;
    }

    // A directive with no sources is written as its bare name.
    std::string header() const {
        std::string out;
        for (const auto& d : directives_) {
            if (!out.empty()) out += "; ";
            out += d.name;
            for (const auto& s : d.sources) {
                out += ' ';
                out += s;
            }
        }
        return out;
    }

private:
    // A linear search by exact name. Names from parse_policy are already lower case, and admit
    // passes lower-case literals.
    Directive* find(std::string_view name) {
        for (auto& d : directives_) {
            if (d.name == name) return &d;
        }
        return nullptr;
    }

    std::vector<Directive> directives_;
};

// Runs of blanks collapse. For example, "  a  b " gives {"a", "b"}, and an all-blank piece gives
// nothing.
std::vector<std::string> words(std::string_view piece) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < piece.size()) {
        while (i < piece.size() && is_blank(piece[i])) ++i;
        const std::size_t start = i;
        while (i < piece.size() && !is_blank(piece[i])) ++i;
        if (i > start) out.emplace_back(piece.substr(start, i - start));
    }
    return out;
}

DirectiveMap parse_policy(std::string_view text) {
    DirectiveMap map;
    std::size_t start = 0;
    // The <= lets the piece after the last ";" be read. For example, with "a; b;" the pieces are
    // "a", " b" and "", the empty one is skipped, and start becomes size + 1 to end the loop.
    // Empty text takes one pass and yields an empty map.
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        auto parts = words(text.substr(start, end - start));
        if (!parts.empty()) {
            std::string name = std::move(parts.front());
            // Only the directive name is lowered; sources keep their case.
            std::transform(name.begin(), name.end(), name.begin(), ascii_lower);
            parts.erase(parts.begin());
            map.set(std::move(name), std::move(parts));
        }
        start = end + 1;
    }
    return map;
}

// Replaces every placeholder with a fresh nonce; returns the nonces in page order.
std::vector<std::string> fill_nonces(std::string& page, std::string_view placeholder, const NonceSource& nonce) {
    std::vector<std::string> numbers;
    std::string out;
    std::size_t from = 0;
    // Each search resumes after the placeholder just replaced, in the unchanged page, so inserted
    // numbers are never rescanned. For example, "a{{P}}b{{P}}" becomes "a7b9" with nonces {"7",
    // "9"}, one nonce() call per occurrence.
    for (std::size_t at = page.find(placeholder); at != std::string::npos; at = page.find(placeholder, from)) {
        out.append(page, from, at - from);
        numbers.push_back(std::to_string(nonce()));
        out += numbers.back();
        from = at + placeholder.size();
    }
    // With no placeholder the page is left as it was and the partial copy is dropped.
    if (numbers.empty()) return numbers;
    out.append(page, from, std::string::npos);
    page = std::move(out);
    return numbers;
}

void admit(DirectiveMap& map, std::string_view directive, const std::vector<std::string>& nonces,
           const std::vector<std::string_view>& hashes) {
    // This keeps a policy without script-src or style-src from gaining an empty one when there is
    // nothing to admit.
    if (nonces.empty() && hashes.empty()) return;
    auto& sources = map.sources_of(directive);
    if (std::find(sources.begin(), sources.end(), kSelf) == sources.end()) sources.emplace_back(kSelf);
    for (const auto& n : nonces) sources.push_back("'nonce-" + n + "'");
    for (auto h : hashes) sources.emplace_back(h);
}

}  // namespace

// Fills all 8 bytes of the value; written in decimal, a nonce is 1 to 20 digits.
unsigned long long system_nonce() {
    std::uint64_t value = 0;
    randombytes_buf(&value, sizeof value);
    return value;
}

std::string sanitize_utf8(std::string_view s) { return utf8::to_valid(s); }

PagePolicy policy_for_page(std::string_view policy_text, std::span<const CspHash> hashes, std::string_view page_bytes,
                           const NonceSource& nonce) {
    PagePolicy result;
    // Sanitizing first means the placeholder searches run on the text that is sent.
    result.html = sanitize_utf8(page_bytes);
    DirectiveMap map = parse_policy(policy_text);

    // Each kind keeps its input order, which becomes the order in the header.
    std::vector<std::string_view> script_hashes, style_hashes;
    for (const auto& h : hashes) {
        (h.kind == HashKind::Script ? script_hashes : style_hashes).push_back(h.source);
    }

    // Script placeholders are filled before style ones, so nonce() is called for every script
    // nonce first.
    const auto script_nonces = fill_nonces(result.html, kScriptNoncePlaceholder, nonce);
    admit(map, "script-src", script_nonces, script_hashes);
    const auto style_nonces = fill_nonces(result.html, kStyleNoncePlaceholder, nonce);
    admit(map, "style-src", style_nonces, style_hashes);

    result.header = map.header();
    return result;
}

}  // namespace vantle::config
