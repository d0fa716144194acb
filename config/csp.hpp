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

// Placeholders a page may carry to ask for a fresh nonce on each response.
inline constexpr std::string_view kScriptNoncePlaceholder = "{{vantle:script-nonce}}";
inline constexpr std::string_view kStyleNoncePlaceholder = "{{vantle:style-nonce}}";

// Source of nonces: 8 bytes of system randomness as an unsigned number.
using NonceSource = std::function<unsigned long long()>;
unsigned long long system_nonce();

PagePolicy policy_for_page(std::string_view policy_text, std::span<const CspHash> hashes,
                           std::string_view page_bytes, const NonceSource& nonce = system_nonce);

}  // namespace vantle::config
