#include "config/asset_table.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <brotli/decode.h>

#include <cstring>
#include <memory>

#include "config/asset_table_data.hpp"

namespace vantle::config {

void keep_asset_buffers_on_heap() {
#if defined(__GLIBC__)
    // Large enough for the biggest bundle a web build makes; freed memory up to twice that
    // stays with the process instead of going back to the system at once.
    constexpr int kThreshold = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kThreshold);
#endif
    // Other C libraries have no such setting; their own heuristics decide.
}

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const noexcept { BrotliDecoderDestroyInstance(s); }
};

struct FreeDeleter {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};

constexpr std::size_t kShrinkSlack = 64 * 1024;

// The whole stream decompressed into a malloc buffer, or nothing when the stream is broken,
// truncated or followed by further bytes. The buffer starts at the stored length and doubles
// with realloc, which for large blocks moves pages instead of copying bytes.
std::optional<Bytes> decompress(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;
    // The whole window at once, as the one-shot decoder does: growing the ring buffer step by
    // step as the content turns out longer costs copies.
    BrotliDecoderSetParameter(decoder.get(), BROTLI_DECODER_PARAM_DISABLE_RING_BUFFER_REALLOCATION, 1);
    std::size_t capacity = stored.empty() ? 1 : stored.size();
    std::unique_ptr<std::uint8_t, FreeDeleter> buffer(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!buffer) return std::nullopt;

    const std::uint8_t* next_in = stored.data();
    std::size_t avail_in = stored.size();
    std::size_t size = 0;
    while (true) {
        std::uint8_t* next_out = buffer.get() + size;
        std::size_t avail_out = capacity - size;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        size = capacity - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;  // broken or truncated
        if (capacity > SIZE_MAX / 2) return std::nullopt;
        capacity *= 2;
        auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer.get(), capacity));
        if (!grown) return std::nullopt;
        (void)buffer.release();
        buffer.reset(grown);
    }
    if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
    if (size != 0 && capacity - size > kShrinkSlack) {
        // Give back the unused tail of the last doubling (shrinking in place is cheap).
        if (auto* fitted = static_cast<std::uint8_t*>(std::realloc(buffer.get(), size))) {
            (void)buffer.release();
            buffer.reset(fitted);
        }
    }
    return Bytes(buffer.release(), size);
}

template <class Entry>
const Entry* find(const PerfectHashIndex& index, std::span<const Entry> entries, std::string_view key) noexcept {
    if (index.size == 0 || entries.size() != index.size || index.displacements.empty()) return nullptr;
    const Entry& e = entries[index.position(key)];
    if (e.key.size() != key.size() || std::memcmp(e.key.data(), key.data(), key.size()) != 0) return nullptr;
    return &e;
}

}  // namespace

std::optional<Bytes> AssetTable::get(std::string_view key) const {
    if (!tables_.map) return std::nullopt;
    const AssetRecord* record = find(tables_.map->index, tables_.map->records, key);
    if (!record) return std::nullopt;
    return decompress(record->stored);
}

std::span<const AssetRecord> AssetTable::records() const noexcept {
    return tables_.map ? tables_.map->records : std::span<const AssetRecord>{};
}

std::vector<CspHash> AssetTable::hashes_for_page(std::string_view key) const {
    std::vector<CspHash> hashes(tables_.script_hashes.begin(), tables_.script_hashes.end());
    if (auto own = page_hashes(key)) hashes.insert(hashes.end(), own->begin(), own->end());
    return hashes;
}

std::optional<std::span<const CspHash>> AssetTable::page_hashes(std::string_view key) const noexcept {
    if (!tables_.pages) return std::nullopt;
    const PageHashEntry* entry = find(tables_.pages->index, tables_.pages->entries, key);
    if (!entry) return std::nullopt;
    return entry->hashes;
}

}  // namespace vantle::config
