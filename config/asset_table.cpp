#include "config/asset_table.hpp"

namespace vantle::config {

std::optional<Bytes> AssetTable::get(std::string_view) const { return std::nullopt; }
std::span<const AssetRecord> AssetTable::records() const noexcept { return {}; }
std::vector<CspHash> AssetTable::hashes_for_page(std::string_view) const { return {}; }
std::optional<std::span<const CspHash>> AssetTable::page_hashes(std::string_view) const noexcept { return std::nullopt; }

}  // namespace vantle::config
