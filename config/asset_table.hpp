// The embedded web interface: every file of the web build, brotli-compressed under its
// path key, with the script hashes the security policy admits beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantle::config {

enum class HashKind : std::uint8_t { Script, Style };

// One source of the security policy: "'sha256-<base64>'" with its kind.
struct CspHash {
    HashKind kind;
    std::string_view source;
};

struct AssetRecord {
    std::string_view key;                // "/index.html", "/assets/main.js", ...
    std::span<const std::uint8_t> stored; // a brotli stream of the whole file
};

// Bytes owned by the caller. malloc-backed so that a web view can take them without a copy.
class Bytes {
public:
    Bytes() = default;
    Bytes(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}
    const std::uint8_t* data() const noexcept { return data_.get(); }
    std::uint8_t* data() noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(data_.get()), size_};
    }
    // Gives up ownership; the pointer is freed with std::free.
    std::uint8_t* release() noexcept { size_ = 0; return data_.release(); }

private:
    struct Free { void operator()(std::uint8_t* p) const noexcept { std::free(p); } };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
};

// The constant tables the build step generates (see the generated assets source).
struct AssetMapData;      // static perfect-hash map of AssetRecord
struct PageHashMapData;   // static perfect-hash map from an HTML key to its own hashes

struct EmbeddedAssets {
    const AssetMapData* map;
    std::span<const CspHash> script_hashes;
    const PageHashMapData* pages;
};

// The tables of this build, defined by the generated assets source the program links.
const EmbeddedAssets& embedded_assets();

// Keeps blocks of the size of a decompressed asset on the heap once freed, so that serving a
// file again reuses memory instead of mapping and faulting in fresh pages each time. The
// context constructor calls it once; it changes the allocator of the whole process.
void keep_asset_buffers_on_heap();

class AssetTable {
public:
    explicit AssetTable(const EmbeddedAssets& tables) noexcept : tables_(tables) {}

    // The file's uncompressed bytes, or nothing for a missing key or a broken stream.
    // One hash and one key comparison; nothing is allocated before decompression.
    std::optional<Bytes> get(std::string_view key) const;

    // The (key, stored bytes) records in position order.
    std::span<const AssetRecord> records() const noexcept;

    // The whole script-hash list followed by the page's own list, when the map holds the key.
    std::vector<CspHash> hashes_for_page(std::string_view key) const;

    std::span<const CspHash> script_hashes() const noexcept { return tables_.script_hashes; }
    // The page's own list, or nothing when the per-page map does not hold the key.
    std::optional<std::span<const CspHash>> page_hashes(std::string_view key) const noexcept;

private:
    EmbeddedAssets tables_;
};

}  // namespace vantle::config
