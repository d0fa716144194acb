#include "config/csp.hpp"

namespace vantle::config {

unsigned long long system_nonce() { return 0; }

PagePolicy policy_for_page(std::string_view policy_text, std::span<const CspHash>, std::string_view page_bytes,
                           const NonceSource&) {
    return {std::string(page_bytes), std::string(policy_text)};
}

}  // namespace vantle::config
