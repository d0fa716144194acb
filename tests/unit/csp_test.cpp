/*
 * Tests policy_for_page, which takes a policy text, script and style hashes and a page, and
 * returns a response header and the rewritten page. Each nonce placeholder in the page is replaced
 * by a number drawn from a NonceSource, and that number is admitted as 'nonce-N' in script-src or
 * style-src, ahead of the hashes. split_header and counter let the expectations be written in
 * plain form. The last test uses the default nonce source from the system instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "config/csp.hpp"

namespace {

using namespace vantle::config;

using Directives = std::vector<std::pair<std::string, std::string>>;  // name, sources

// Splits a header value back into (name, "source source ...") in header order.
Directives split_header(const std::string& header) {
    // Pieces are cut at each "; " and split at their first blank into name and sources, so "a x y;
    // b" gives (a, "x y") and (b, ""). Because the loop runs while start <= size, an empty header
    // still yields one empty pair.
    Directives out;
    std::size_t start = 0;
    while (start <= header.size()) {
        std::size_t end = header.find("; ", start);
        if (end == std::string::npos) end = header.size();
        const std::string d = header.substr(start, end - start);
        const std::size_t blank = d.find(' ');
        out.emplace_back(d.substr(0, blank), blank == std::string::npos ? "" : d.substr(blank + 1));
        // Steps over the two-character separator; after the last piece start becomes size + 2,
        // which ends the loop.
        start = end + 2;
    }
    return out;
}

// Hands out 1, 2, 3, ... so that the expected texts are known.
NonceSource counter() {
    // Every call to counter makes its own count starting at 1, so the nonces in each
    // policy_for_page call read 'nonce-1', 'nonce-2' and so on.
    return [n = 0ull]() mutable { return ++n; };
}

// All sixty script hashes land in script-src after the written 'self' blob:, while the other
// directives come out exactly as written. The page has no placeholder, so it passes through
// unchanged.
TEST(Csp, BuildPolicyWithScriptHashes) {
    const std::string policy = security_policy_text("api.example.com", "cdn.example.net");
    std::vector<std::string> texts;
    for (int i = 0; i < 60; ++i) texts.push_back("'sha256-hash" + std::to_string(i) + "='");
    std::vector<CspHash> hashes;
    for (const auto& t : texts) hashes.push_back({HashKind::Script, t});
    const std::string page = "<!doctype html><html lang=\"zh-CN\"><div id=\"root\"></div></html>";

    const auto result = policy_for_page(policy, hashes, page, counter());
    EXPECT_EQ(result.html, page);

    const Directives got = split_header(result.header);
    // The written policy already holds seven directives including script-src, so adding hashes
    // adds no directive.
    ASSERT_EQ(got.size(), 7u) << result.header;
    const Directives written = split_header(policy);  // the text is already in header form
    ASSERT_EQ(written.size(), 7u);
    std::string script_src = "'self' blob:";
    for (const auto& t : texts) script_src += " " + t;
    for (const auto& directive : written) {
        const std::string& name = directive.first;
        // Directives are matched by name rather than position, so this test does not check header
        // order.
        const auto it = std::find_if(got.begin(), got.end(), [&](const auto& d) { return d.first == name; });
        ASSERT_NE(it, got.end()) << name;
        EXPECT_EQ(it->second, name == "script-src" ? script_src : directive.second) << name;
    }
}

// One row of the table: policy, hashes and page go in; header and html are expected out.
struct Case {
    const char* what;
    std::string policy;
    std::vector<CspHash> hashes;
    std::string page;
    std::string header;
    std::string html;  // empty: the page goes out unchanged
};

const std::vector<CspHash> kOneScriptHash{{HashKind::Script, "'sha256-A='"}};

// A later duplicate directive takes the earlier one's place, and names match regardless of case.
// 'self' is added to script-src only if that directive lacks it. script-src is created only when a
// nonce or script hash must be admitted. Nonces precede hashes, and script placeholders are
// numbered before style ones whatever their order in the page.
TEST(Csp, DirectivesNoncesAndHashes) {
    const std::string s = std::string(kScriptNoncePlaceholder);
    const std::string t = std::string(kStyleNoncePlaceholder);
    const std::vector<Case> cases{
        {"later piece replaces the earlier in its place",
         "default-src 'self'; img-src data:; default-src 'none' blob:", {}, "",
         "default-src 'none' blob:; img-src data:", ""},
        {"blanks trimmed, runs of blanks and empty pieces dropped",
         " ;  default-src   'self'\t;; ;\nimg-src  data:\r\n blob: ;  ", {}, "",
         "default-src 'self'; img-src data: blob:", ""},
        {"a directive without sources keeps its name", "upgrade-insecure-requests; default-src 'self'", {}, "",
         "upgrade-insecure-requests; default-src 'self'", ""},
        {"names match without regard to case", "Script-Src blob:; SCRIPT-SRC 'self'", kOneScriptHash, "",
         "script-src 'self' 'sha256-A='", ""},
        {"'self' is added once, after what the policy holds", "script-src blob: 'self'", kOneScriptHash, "",
         "script-src blob: 'self' 'sha256-A='", ""},
        {"'self' of another directive does not count", "default-src 'self'; script-src blob:", kOneScriptHash, "",
         "default-src 'self'; script-src blob: 'self' 'sha256-A='", ""},
        {"a policy without script-src gets one", "default-src 'self'", kOneScriptHash, "",
         "default-src 'self'; script-src 'self' 'sha256-A='", ""},
        {"an empty policy gets script-src alone", "", kOneScriptHash, "", "script-src 'self' 'sha256-A='", ""},
        {"a nonce alone makes a script-src", "default-src 'self'", {}, "<p>" + s + "x</p>",
         "default-src 'self'; script-src 'self' 'nonce-1'", "<p>1x</p>"},
        {"a near miss is no placeholder; nothing to admit, no script-src", "default-src 'self'", {}, "<p>{{vantle:script-nonce}</p>",
         "default-src 'self'", ""},
        {"every placeholder gets its own nonce, before the hashes", "script-src 'self' blob:",
         {{HashKind::Script, "'sha256-A='"}, {HashKind::Script, "'sha256-B='"}},
         "<script nonce=\"" + s + "\"></script><script nonce=\"" + s + "\"></script>" + s,
         "script-src 'self' blob: 'nonce-1' 'nonce-2' 'nonce-3' 'sha256-A=' 'sha256-B='",
         "<script nonce=\"1\"></script><script nonce=\"2\"></script>3"},
        {"hashes sorted by kind, order kept within each kind", "script-src 'self'; style-src 'self' 'unsafe-inline'",
         {{HashKind::Style, "'sha256-S1='"}, {HashKind::Script, "'sha256-A='"}, {HashKind::Style, "'sha256-S2='"}},
         "", "script-src 'self' 'sha256-A='; style-src 'self' 'unsafe-inline' 'sha256-S1=' 'sha256-S2='", ""},
        {"style nonces go to style-src, script nonces are drawn first", "default-src 'self'", {},
         "<style nonce=\"" + t + "\"></style><script nonce=\"" + s + "\"></script>",
         "default-src 'self'; script-src 'self' 'nonce-1'; style-src 'self' 'nonce-2'",
         "<style nonce=\"2\"></style><script nonce=\"1\"></script>"},
        {"a style hash alone leaves script-src untouched", "script-src blob:", {{HashKind::Style, "'sha256-S='"}},
         "", "script-src blob:; style-src 'self' 'sha256-S='", ""},
    };
    // A fresh counter per case restarts the numbering at 1.
    for (const auto& c : cases) {
        const auto result = policy_for_page(c.policy, c.hashes, c.page, counter());
        EXPECT_EQ(result.header, c.header) << c.what;
        EXPECT_EQ(result.html, c.html.empty() ? c.page : c.html) << c.what;
    }
}

// The page is rewritten as valid UTF-8: well-formed text and NUL bytes pass through, and broken
// bytes become the replacement text r. A sequence cut short yields one r, while each rejected form
// in the table yields one r per byte.
TEST(Csp, PageIsReencodedAsUtf8) {
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"砚澜助手 \xF0\x9F\x98\x80 ok", "砚澜助手 \xF0\x9F\x98\x80 ok"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xFF\xFE", r + r},
        {"\x80x", r + "x"},
        {"\xE7\xA0", r},                         // cut short at the end: one replacement
        {"\xE7\xA0<", r + "<"},                  // cut short before ASCII
        {"\xC0\xAF", r + r},                     // overlong
        {"\xE0\x80\x80", r + r + r},             // overlong three-byte form
        {"\xED\xA0\x80", r + r + r},             // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},     // above U+10FFFF
        {"\xF0\x9F\x98" "a\xF0\x9F\x98\x80", r + "a\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, out] : cases) {
        const auto result = policy_for_page("default-src 'self'", {}, in, counter());
        EXPECT_EQ(result.html, out) << testing::PrintToString(in);
    }
    // A placeholder that touches broken bytes is still found.
    const auto result = policy_for_page("", {}, "\xFF" + std::string(kScriptNoncePlaceholder) + "\xC3", counter());
    // The placeholder is still replaced with 1 even though invalid bytes surround it.
    EXPECT_EQ(result.html, r + "1" + r);
    EXPECT_EQ(result.header, "script-src 'self' 'nonce-1'");
}

// With no source given, the nonces come from the system. Each of the four placeholders must become
// a decimal number that is listed in the header, and all four must differ.
TEST(Csp, SystemNoncesAreFreshPerPlaceholder) {
    const std::string p(kScriptNoncePlaceholder);
    const auto result = policy_for_page("script-src 'self'", {}, p + " " + p + " " + p + " " + p);
    std::set<std::string> numbers;
    std::size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        // The page is walked blank by blank to pick out each substituted number; the last number
        // has no blank after it.
        const std::size_t end = result.html.find(' ', from);
        const std::string n = result.html.substr(from, end == std::string::npos ? std::string::npos : end - from);
        ASSERT_FALSE(n.empty());
        ASSERT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << n;
        EXPECT_NE(result.header.find("'nonce-" + n + "'"), std::string::npos) << result.header;
        numbers.insert(n);
        from = end + 1;
    }
    // Four 64-bit draws from the system collide with negligible probability.
    EXPECT_EQ(numbers.size(), 4u);
}

}  // namespace
