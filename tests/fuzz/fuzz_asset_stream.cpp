// Arbitrary bytes as a record's stored stream: the lookup gives the stream's content when the
// bytes are exactly one complete brotli stream, and nothing otherwise; it never crashes.
#include <brotli/decode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "config/asset_table_data.hpp"

namespace {

using namespace vantle::config;

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr std::size_t kLargest = 16u << 20;

// An independent decoder, through the decoder's own output buffer. Sets *too_large for
// content past kLargest (a decompression bomb, not the question here).
std::optional<std::vector<std::uint8_t>> reference(const std::uint8_t* data, std::size_t size, bool* too_large) {
    BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> out;
    std::size_t avail_in = size;
    const std::uint8_t* next_in = data;
    BrotliDecoderResult r;
    do {
        std::size_t avail_out = 0;
        r = BrotliDecoderDecompressStream(s, &avail_in, &next_in, &avail_out, nullptr, nullptr);
        std::size_t n = 0;
        const std::uint8_t* chunk = BrotliDecoderTakeOutput(s, &n);
        out.insert(out.end(), chunk, chunk + n);
        if (out.size() > kLargest) {
            *too_large = true;
            break;
        }
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(s);
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::uint32_t displacement[] = {0};
    const AssetRecord record[] = {{"/fuzz.bin", {data, size}}};
    const AssetMapData map{PerfectHashIndex{1, displacement, 1}, record};
    const AssetTable table(EmbeddedAssets{&map, {}, nullptr});

    bool too_large = false;
    const auto expected = reference(data, size, &too_large);
    if (too_large) return 0;
    const auto got = table.get("/fuzz.bin");
    check(got.has_value() == expected.has_value());
    if (got)
        check(got->size() == expected->size() &&
              (got->size() == 0 || std::memcmp(got->data(), expected->data(), got->size()) == 0));
    return 0;
}
