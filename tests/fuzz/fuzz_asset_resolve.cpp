// Request paths the web view could hand over: resolving never fails while the entry page is
// there, always answers with one of the table's keys, and serves exactly that record's file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/asset_table.hpp"
#include "src/shell/asset_protocol.hpp"

namespace vantle_fuzz {
const vantle::config::EmbeddedAssets& fixture_assets();
}

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vantle::config::AssetTable table(vantle_fuzz::fixture_assets());
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    std::string tried;
    auto asset = vantle::shell::resolve_asset(table, path, &tried);
    check(asset.has_value());  // the fixture has its entry page
    bool known = false;
    for (const auto& record : table.records()) known = known || record.key == asset->key;
    check(known);
    const auto again = table.get(asset->key);
    check(again.has_value() && again->view() == asset->bytes.view());

    const std::string type = vantle::shell::content_type_for(asset->key, asset->bytes.view());
    check(!type.empty());
    // the content type of an arbitrary key and content, too
    check(!vantle::shell::content_type_for(path, path).empty());
    return 0;
}
