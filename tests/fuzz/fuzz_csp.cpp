// Policy header for arbitrary policy texts and pages. Input: the policy text, one NUL byte,
// then the page bytes (no NUL: the whole input is the policy and the page is empty).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/csp.hpp"

namespace {

using namespace vantle::config;

void check(bool ok) {
    if (!ok) std::abort();
}

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

const CspHash kHashes[] = {
    {HashKind::Script, "'sha256-one='"},
    {HashKind::Style, "'sha256-two='"},
    {HashKind::Script, "'sha256-three='"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string_view policy = input.substr(0, cut);
    const std::string_view page = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);
    // The hashes in use follow from the input length, so every subset gets exercised.
    const std::size_t used = size % 4;

    const std::string clean = sanitize_utf8(page);
    const std::size_t script_marks = count(clean, kScriptNoncePlaceholder);
    const std::size_t style_marks = count(clean, kStyleNoncePlaceholder);

    unsigned long long drawn = 0;
    const auto result = policy_for_page(policy, std::span(kHashes, used), page, [&] { return ++drawn; });

    // The page: valid UTF-8, every placeholder filled, one nonce each.
    check(valid_utf8(result.html));
    check(count(result.html, kScriptNoncePlaceholder) == 0 && count(result.html, kStyleNoncePlaceholder) == 0);
    check(drawn == script_marks + style_marks);

    // The header: directives joined by "; ", each a name and sources joined by one blank.
    const std::string& h = result.header;
    for (char c : h) check(c != '\r' && c != '\n' && c != '\t' && c != '\f');
    check(h.find(";;") == std::string::npos && h.find("  ") == std::string::npos);
    if (h.empty()) {
        check(drawn == 0 && used == 0);
        return 0;
    }
    check(h.front() != ' ' && h.back() != ' ' && h.front() != ';' && h.back() != ';');

    std::set<std::string> names;
    std::size_t nonces = 0, hashes = 0;
    bool script_self = false, style_self = false;
    std::size_t start = 0;
    while (start <= h.size()) {
        std::size_t end = h.find("; ", start);
        if (end == std::string::npos) end = h.size();
        const std::string_view d = std::string_view(h).substr(start, end - start);
        check(!d.empty() && d.find(';') == std::string_view::npos);
        const std::string name(d.substr(0, d.find(' ')));
        check(!name.empty());
        for (char c : name) check(!(c >= 'A' && c <= 'Z'));
        check(names.insert(name).second);
        nonces += count(d, "'nonce-");
        hashes += count(d, "'sha256-");
        bool has_self = false;
        for (std::size_t at = name.size(); at < d.size();) {
            const std::size_t next = std::min(d.find(' ', at + 1), d.size());
            const std::string_view source = d.substr(at + 1, next - at - 1);
            check(!source.empty());
            has_self = has_self || source == "'self'";
            at = next;
        }
        if (name == "script-src") script_self = has_self;
        if (name == "style-src") style_self = has_self;
        start = end + 2;
    }
    // Names are written in lower case, so count in the lower-cased policy; replaced
    // directives may drop some of the policy's own sources.
    std::string lower(policy);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    check(nonces >= drawn && nonces <= count(lower, "'nonce-") + drawn);
    check(hashes >= used && hashes <= count(lower, "'sha256-") + used);
    bool script_admits = script_marks > 0, style_admits = style_marks > 0;
    for (std::size_t i = 0; i < used; ++i) (kHashes[i].kind == HashKind::Script ? script_admits : style_admits) = true;
    if (script_admits) check(script_self);
    if (style_admits) check(style_self);
    return 0;
}
