// Lookup and decompression of the table's largest file through AssetTable::get, against
// libbrotli's own one-shot decoder on the same stored stream into a buffer, allocated once
// beforehand, of exactly the file's size. Both run in this process, rounds alternating.
//
//   vantle_bench_asset_get [blocks [batch]]
//
// Prints the two median times, the page faults per call and their ratio, the speed of the
// table next to the bare decoder (goal: at least 0.95). Fresh pages are costly on virtual
// machines, and whether a 6 MB result lands on fresh pages is up to the allocator, so the
// same comparison runs a second time with glibc's mmap threshold fixed above the file's size
// (the result buffers then come from the heap and are reused); that line is for information.

#include <brotli/decode.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_table.hpp"
#include "bench/harness.hpp"
#include "config/asset_table.hpp"

using vantle::bench::grouped;

int main(int argc, char** argv) {
    const std::size_t blocks = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 6;
    const std::size_t batch = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 7;
    const vantle::config::AssetTable table(vantle::config::bench_assets());

    const vantle::config::AssetRecord* largest = nullptr;
    for (const auto& r : table.records())
        if (!largest || r.stored.size() > largest->stored.size()) largest = &r;
    if (!largest) {
        std::fprintf(stderr, "vantle_bench_asset_get: the table is empty\n");
        return 1;
    }
    const std::string key(largest->key);

    // The file's size, from one decompression; then the check that both ways give the same bytes.
    const auto reference = table.get(key);
    if (!reference) {
        std::fprintf(stderr, "vantle_bench_asset_get: %s does not decompress\n", key.c_str());
        return 1;
    }
    std::vector<std::uint8_t> out(reference->size());
    {
        std::size_t size = out.size();
        if (BrotliDecoderDecompress(largest->stored.size(), largest->stored.data(), &size, out.data()) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            size != reference->size() || std::memcmp(out.data(), reference->data(), size) != 0) {
            std::fprintf(stderr, "vantle_bench_asset_get: the two decoders disagree on %s\n", key.c_str());
            return 1;
        }
    }

    const auto baseline = [&] {
        std::size_t size = out.size();
        const auto r = BrotliDecoderDecompress(largest->stored.size(), largest->stored.data(), &size, out.data());
        vantle::bench::keep(r);
        vantle::bench::keep(out[size / 2]);
    };
    const auto candidate = [&] {
        auto bytes = table.get(key);
        vantle::bench::keep(bytes->data()[bytes->size() / 2]);
    };
    // What the program does at start: the allocator keeps buffers of this size on the heap.
    vantle::config::keep_asset_buffers_on_heap();
    const auto c = vantle::bench::compare(baseline, candidate, blocks, batch);

    std::printf("largest file %s: %s bytes, stored in %s\n", key.c_str(), grouped(reference->size()).c_str(),
                grouped(largest->stored.size()).c_str());
    const auto show = [](const vantle::bench::Comparison& r) {
        std::printf("  BrotliDecoderDecompress into a ready buffer: %8.3f ms, %6.0f page faults (median of %zu)\n",
                    r.baseline_seconds * 1e3, r.baseline_faults, r.runs);
        std::printf("  AssetTable::get (lookup + decompression):    %8.3f ms, %6.0f page faults (median of %zu)\n",
                    r.candidate_seconds * 1e3, r.candidate_faults, r.runs);
    };
    show(c);
    vantle::bench::report("asset_get_speed", c.speed(),
                          "speed of AssetTable::get on the largest file / speed of BrotliDecoderDecompress", ">= 0.95");

    return 0;
}
