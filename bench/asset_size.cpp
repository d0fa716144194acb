// Stored bytes of the packed table against the bytes of the files it holds.
//
//   vantle_bench_asset_size
//
// Prints the file count, the input and stored bytes, the largest file's share and the ratio
// stored / input (goal: at most 0.28).

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_table.hpp"
#include "bench/harness.hpp"
#include "config/asset_table.hpp"

using vantle::bench::grouped;

int main() {
    const vantle::config::AssetTable table(vantle::config::bench_assets());
    std::uint64_t input = 0, stored = 0, largest_input = 0, largest_stored = 0;
    std::size_t files = 0;
    std::string largest_key;
    for (const auto& r : table.records()) {
        const auto bytes = table.get(r.key);
        if (!bytes) {
            std::fprintf(stderr, "vantle_bench_asset_size: %.*s does not decompress\n",
                         static_cast<int>(r.key.size()), r.key.data());
            return 1;
        }
        ++files;
        input += bytes->size();
        stored += r.stored.size();
        if (bytes->size() > largest_input) {
            largest_input = bytes->size();
            largest_stored = r.stored.size();
            largest_key = r.key;
        }
    }
    if (input == 0) {
        std::fprintf(stderr, "vantle_bench_asset_size: the table holds no bytes\n");
        return 1;
    }
    std::printf("%zu files, %s bytes stored in %s\n", files, grouped(input).c_str(), grouped(stored).c_str());
    std::printf("  largest %s: %s bytes stored in %s (%.1f %%)\n", largest_key.c_str(),
                grouped(largest_input).c_str(), grouped(largest_stored).c_str(),
                100.0 * static_cast<double>(largest_stored) / static_cast<double>(largest_input));
    vantle::bench::report("asset_stored_ratio", static_cast<double>(stored) / static_cast<double>(input),
                          "stored bytes / input bytes of " + std::to_string(files) + " files", "<= 0.28");
    return 0;
}
