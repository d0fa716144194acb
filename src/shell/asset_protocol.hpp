// How the asset scheme answers the web view: request path -> table key -> response.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/app_config.hpp"
#include "src/shell/result.hpp"

namespace vantle::shell {

// The parts of a request address the asset scheme reads. Read leniently, the way the web view
// wrote it: a "%" that is not followed by two hex digits is a character like any other and
// is left to the path's resolution.
struct RequestAddress {
    std::string host;  // between "//" and the path; empty when there is none
    std::string path;  // from the first "/" after the host up to "?" or "#", as written
};
RequestAddress split_request_address(std::string_view address);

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

// Whether a response of this content type is a document that can run script (HTML, XHTML,
// SVG, XML): each such response carries the policy.
bool is_script_document(std::string_view content_type);

struct AssetResponse {
    std::string content_type;
    std::optional<std::string> content_security_policy;  // documents that can run script
    config::Bytes body;
};

// The whole answer; fails with "asset not found: <path>".
Result<AssetResponse> serve_asset(const config::AppContext& context, std::string_view request_path);

// The host every address of the app's own content names.
inline constexpr std::string_view kAssetHost = "localhost";

// The answer to a request address as the web view hands it over: an address of another host
// fails with "unknown host: <host>", any other is served as its path says (serve_asset).
Result<AssetResponse> serve_asset_address(const config::AppContext& context, std::string_view address);

// What a request fails with when no answer could be made at all.
inline constexpr const char* kUnansweredRequest = "the request could not be answered";

}  // namespace vantle::shell
