// The Content-Security-Policy header of an HTML page.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "asset_table.hpp"

namespace vantle::config {

struct PagePolicy {
    std::string html;    // the page text, nonce placeholders replaced, re-encoded as UTF-8
    std::string header;  // the value of "Content-Security-Policy"
};

// Placeholders a page may carry to ask for a fresh nonce on each response. Each occurrence
// is replaced by its own decimal number, and the policy admits it as "'nonce-<number>'":
//
//     <script nonce="{{vantle:script-nonce}}">...</script>
//     <style nonce="{{vantle:style-nonce}}">...</style>
//
// The placeholder is the attribute's whole value; the page writes the quotes around it.
inline constexpr std::string_view kScriptNoncePlaceholder = "{{vantle:script-nonce}}";
inline constexpr std::string_view kStyleNoncePlaceholder = "{{vantle:style-nonce}}";

// Source of nonces: 8 bytes of system randomness as an unsigned number.
using NonceSource = std::function<unsigned long long()>;
// Any thread. Never fails: the system's random source aborts the process if it cannot answer.
unsigned long long system_nonce();

// The page as it goes out and its policy header, built afresh for every response.
//
// `hashes` is everything that applies to the page (the whole script-hash list, then the
// page's own list). The policy text is cut at ";" into directives; blanks (ASCII white
// space) around and between words are dropped, so empty pieces such as a trailing ";"
// vanish. The first word names the directive, matched without regard to ASCII case and
// written in lower case; a later directive of the same name replaces the earlier one in
// its place. Directives keep the order in which their names first appear; "script-src" or
// "style-src", when a nonce or hash makes one necessary and the text has none, comes last.
// Within "script-src" ("style-src"), "'self'" is added once, then the nonces in page
// order, then the script (style) hashes in list order.
//
// Bytes of the page that are not UTF-8 become U+FFFD, each maximal ill-formed
// subsequence one replacement character. Any thread.
PagePolicy policy_for_page(std::string_view policy_text, std::span<const CspHash> hashes,
                           std::string_view page_bytes, const NonceSource& nonce = system_nonce);

// The page's bytes as UTF-8, ill-formed sequences replaced by U+FFFD as above.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace vantle::config
