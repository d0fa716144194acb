#include "src/shell/asset_protocol.hpp"

namespace vantle::shell {

std::optional<ResolvedAsset> resolve_asset(const config::AssetTable&, std::string_view, std::string*) {
    return std::nullopt;
}

std::string content_type_for(std::string_view, std::string_view) { return "application/octet-stream"; }

Result<AssetResponse> serve_asset(const config::AppContext&, std::string_view request_path) {
    return Error{"asset not found: " + std::string(request_path)};
}

}  // namespace vantle::shell
