// How the asset scheme answers the web view: request path -> table key -> response.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "src/shell/result.hpp"

namespace vantle::shell {

struct ResolvedAsset {
    std::string key;     // the key that answered, after the fallbacks
    config::Bytes bytes; // uncompressed
};

// Steps 1 to 5 of resolving a request path. On a miss, *tried_path (when given) holds the
// path the error names.
std::optional<ResolvedAsset> resolve_asset(const config::AssetTable& table, std::string_view request_path,
                                           std::string* tried_path = nullptr);

// Content type from the content and, where it does not tell, from the key's extension.
std::string content_type_for(std::string_view key, std::string_view content);

struct AssetResponse {
    std::string content_type;
    std::optional<std::string> content_security_policy;  // only for keys ending in ".html"
    config::Bytes body;
};

// The whole answer; fails with "asset not found: <path>".
Result<AssetResponse> serve_asset(const config::AppContext& context, std::string_view request_path);

}  // namespace vantle::shell
