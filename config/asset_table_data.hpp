// The layout of the constant tables that the asset packer generates, shared by the packer
// (which builds them), the generated source (which defines them) and the run-time lookup.
//
// Both maps are minimal perfect-hash maps of the "hash and displace" kind: a seeded 64-bit
// hash of the key picks a bucket; the bucket's displacement, chosen by the packer, moves
// every key of that bucket to a slot of its own. There are exactly as many slots as keys, so
// the records lie in slot (position) order with no holes. A lookup costs one hash of the key
// and one key comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/asset_table.hpp"

namespace vantle::config {

namespace phash {

// The finaliser of splitmix64: a bijective 64-bit mixer with full avalanche.
constexpr std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

inline constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

// Seeded hash of a key's bytes, eight little-endian bytes at a time. The same on every host,
// so the packer's tables hold wherever the program runs.
constexpr std::uint64_t key_hash(std::string_view key, std::uint64_t seed) noexcept {
    std::uint64_t h = mix(seed ^ (kGolden * (static_cast<std::uint64_t>(key.size()) + 1)));
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        std::uint64_t w = 0;
        for (std::size_t b = 0; b < 8; ++b)
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i + b])) << (8 * b);
        h = mix(h ^ w);
    }
    if (i < key.size()) {
        std::uint64_t w = 0;
        for (std::size_t b = 0; i + b < key.size(); ++b)
            w |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i + b])) << (8 * b);
        h = mix(h ^ w);
    }
    return h;
}

// x in [0, 2^32) scaled onto [0, n) without a division.
constexpr std::uint32_t scale(std::uint32_t x, std::uint32_t n) noexcept {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * n) >> 32);
}

constexpr std::uint32_t bucket_of(std::uint64_t hash, std::uint32_t buckets) noexcept {
    return scale(static_cast<std::uint32_t>(hash >> 32), buckets);
}

constexpr std::uint32_t slot_of(std::uint64_t hash, std::uint32_t displacement, std::uint32_t size) noexcept {
    return scale(static_cast<std::uint32_t>(mix(hash ^ (kGolden * (static_cast<std::uint64_t>(displacement) + 1)))),
                 size);
}

}  // namespace phash

// The index of one map: seed, one displacement per bucket, and the number of slots (= keys).
struct PerfectHashIndex {
    std::uint64_t seed = 0;
    std::span<const std::uint32_t> displacements;
    std::uint32_t size = 0;

    // The only slot the key can occupy; meaningful only when size > 0. Allocation-free.
    constexpr std::uint32_t position(std::string_view key) const noexcept {
        const std::uint64_t h = phash::key_hash(key, seed);
        const auto buckets = static_cast<std::uint32_t>(displacements.size());
        return phash::slot_of(h, displacements[phash::bucket_of(h, buckets)], size);
    }
};

struct AssetMapData {
    PerfectHashIndex index;
    std::span<const AssetRecord> records;  // index.size records, in position order
};

struct PageHashEntry {
    std::string_view key;               // an HTML file's key
    std::span<const CspHash> hashes;    // the hashes that apply to that page alone
};

struct PageHashMapData {
    PerfectHashIndex index;
    std::span<const PageHashEntry> entries;  // index.size entries, in position order
};

}  // namespace vantle::config
