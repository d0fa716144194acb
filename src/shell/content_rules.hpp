// Content rules for the web view (WebKit's content-blocker JSON).
#pragma once

#include <string>
#include <string_view>

namespace vantle::shell {

// Blocks the page's http and https loads of the "raw" kind (fetch, XHR) except those to an
// origin that the policy's "connect-src" names explicitly.
std::string content_filter_rules(std::string_view security_policy);

}  // namespace vantle::shell
