// The asset table the benchmarks measure: the realistic web build when the build names one
// (VANTLE_BENCH_DIST), else the program's own front-end folder, packed under an accessor of
// its own so that it links beside the program's table.
#pragma once

#include "config/asset_table.hpp"

namespace vantle::config {
const EmbeddedAssets& bench_assets();
}  // namespace vantle::config
