// vantle_asset_check: checks a packed asset table against the web build folder it was packed
// from.
//
//   vantle_asset_check [web build folder]
//
// The table is the one this program links: the program's own (the front-end folder of the
// build) for vantle_asset_check, the benchmarks' for vantle_asset_check_bench. Without an
// argument the folder is the one the table was packed from.
//
// Checks, and reports every failure on stderr:
//   - every record decompresses to exactly the bytes of its file, both through the bare
//     decoder and through AssetTable::get (which also proves the perfect-hash lookup finds it);
//   - every stored stream declares a 22-bit window;
//   - every regular file of the folder has a record, and no record lacks a file or repeats a key;
//   - a key that is not in the folder is absent;
//   - the script-hash list has one entry per ".js" or ".mjs" file, of kind script, equal to
//     "'sha256-" + Base64 of the SHA-256 of the file + "'", and no other entry;
//   - every ".html" file has an entry in the per-page hash map, and no other key has one.
// Then prints the file count, the input bytes, the stored bytes and their ratio.
//
// Exit status: 0 when everything matches, 1 on a mismatch, 2 on bad usage or an unreadable folder.

#include <brotli/decode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.hpp"

#ifndef VANTLE_CHECKED_TABLE
#define VANTLE_CHECKED_TABLE embedded_assets
#endif
#ifndef VANTLE_CHECKED_DIST
#define VANTLE_CHECKED_DIST ""
#endif

namespace vantle::config {
const EmbeddedAssets& VANTLE_CHECKED_TABLE();
}  // namespace vantle::config

namespace fs = std::filesystem;

namespace {

constexpr int kWindowBits = 22;

class Checker {
public:
    template <class... Args>
    void fail(const char* format, Args... args) {
        ++failures_;
        if (failures_ <= kShown) {
            std::fprintf(stderr, "vantle_asset_check: ");
            std::fprintf(stderr, format, args...);
            std::fprintf(stderr, "\n");
        } else if (failures_ == kShown + 1) {
            std::fprintf(stderr, "vantle_asset_check: (further mismatches not shown)\n");
        }
    }
    std::size_t failures() const { return failures_; }

private:
    static constexpr std::size_t kShown = 40;
    std::size_t failures_ = 0;
};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_script(std::string_view key) { return ends_with(key, ".js") || ends_with(key, ".mjs"); }

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// key -> content of every regular file under the folder.
std::optional<std::map<std::string, std::string>> read_folder(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) {
        std::fprintf(stderr, "vantle_asset_check: cannot list %s: %s\n", root.c_str(), ec.message().c_str());
        return std::nullopt;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            std::fprintf(stderr, "vantle_asset_check: cannot list %s: %s\n", root.c_str(), ec.message().c_str());
            return std::nullopt;
        }
        if (!it->is_regular_file(ec)) continue;
        std::string key = "/" + it->path().lexically_relative(root).generic_string();
        auto content = read_file(it->path());
        if (!content) {
            std::fprintf(stderr, "vantle_asset_check: cannot read %s\n", it->path().c_str());
            return std::nullopt;
        }
        files.emplace(std::move(key), std::move(*content));
    }
    return files;
}

// The window size a brotli stream declares in its first bits (RFC 7932, 9.1); 0 when the
// header is malformed, -1 for the large-window extension.
int window_bits(std::span<const std::uint8_t> stream) {
    if (stream.empty()) return 0;
    const unsigned b = stream[0];
    if ((b & 1) == 0) return 16;
    const unsigned n = (b >> 1) & 7;
    if (n != 0) return 17 + static_cast<int>(n);
    const unsigned m = (b >> 4) & 7;
    if (m == 1) return -1;
    return m == 0 ? 17 : 8 + static_cast<int>(m);
}

// The stream decompressed with the bare decoder, allowing for one byte more than expected so
// that a longer result shows; nothing when the stream is broken.
std::optional<std::string> bare_decompress(std::span<const std::uint8_t> stream, std::size_t expected) {
    std::string out(expected + 1, '\0');
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
        BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::string script_hash(std::string_view content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with("-"))) {
        std::fprintf(stderr, "usage: %s [web build folder]\n", argv[0]);
        return 2;
    }
    const fs::path root = argc == 2 ? fs::path(argv[1]) : fs::path(VANTLE_CHECKED_DIST);
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) {
        std::fprintf(stderr, "vantle_asset_check: not a folder: %s\n", root.c_str());
        return 2;
    }
    if (sodium_init() < 0) {
        std::fprintf(stderr, "vantle_asset_check: libsodium failed to initialise\n");
        return 2;
    }
    const auto files = read_folder(root);
    if (!files) return 2;

    const vantle::config::AssetTable table(vantle::config::VANTLE_CHECKED_TABLE());
    Checker check;
    std::set<std::string, std::less<>> seen;
    std::uint64_t input = 0, stored = 0;

    // Records against files.
    for (const auto& record : table.records()) {
        const std::string key(record.key);
        stored += record.stored.size();
        if (!seen.insert(key).second) {
            check.fail("record %s appears twice", key.c_str());
            continue;
        }
        const auto file = files->find(key);
        if (file == files->end()) {
            check.fail("record %s has no file in the folder", key.c_str());
            continue;
        }
        if (const int w = window_bits(record.stored); w != kWindowBits)
            check.fail("record %s declares a window of %d bits, not %d", key.c_str(), w, kWindowBits);
        const auto bare = bare_decompress(record.stored, file->second.size());
        if (!bare)
            check.fail("record %s does not decompress", key.c_str());
        else if (*bare != file->second)
            check.fail("record %s decompresses to %zu bytes that differ from the file's %zu", key.c_str(),
                       bare->size(), file->second.size());
        const auto got = table.get(key);
        if (!got)
            check.fail("lookup of %s finds nothing", key.c_str());
        else if (got->view() != file->second)
            check.fail("lookup of %s gives %zu bytes that differ from the file's %zu", key.c_str(), got->size(),
                       file->second.size());
    }

    // Files against records.
    for (const auto& [key, content] : *files) {
        input += content.size();
        if (!seen.contains(key)) check.fail("file %s has no record", key.c_str());
    }
    for (const std::string_view absent : {"/no such file", "/index.html/", ""}) {
        if (!files->contains(std::string(absent)) && table.get(absent))
            check.fail("lookup of \"%s\" finds a record, though no such file exists", std::string(absent).c_str());
    }

    // Script hashes.
    std::multiset<std::string> expected_hashes, listed_hashes;
    for (const auto& [key, content] : *files)
        if (is_script(key)) expected_hashes.insert(script_hash(content));
    for (const auto& h : table.script_hashes()) {
        if (h.kind != vantle::config::HashKind::Script)
            check.fail("script-hash entry %.*s is not of kind script", static_cast<int>(h.source.size()),
                       h.source.data());
        listed_hashes.emplace(h.source);
    }
    if (listed_hashes.size() != expected_hashes.size())
        check.fail("the script-hash list has %zu entries for %zu script files", listed_hashes.size(),
                   expected_hashes.size());
    for (const auto& [key, content] : *files) {
        if (!is_script(key)) continue;
        const std::string h = script_hash(content);
        if (listed_hashes.count(h) < expected_hashes.count(h))
            check.fail("the script-hash list lacks %s of %s", h.c_str(), key.c_str());
    }
    for (const auto& h : listed_hashes)
        if (!expected_hashes.contains(h)) check.fail("the script-hash list holds %s, which is no script's", h.c_str());

    // Per-page hash map.
    std::size_t pages = 0;
    for (const auto& [key, content] : *files) {
        const bool html = ends_with(key, ".html");
        const auto own = table.page_hashes(key);
        if (html && !own) check.fail("page %s has no entry in the per-page hash map", key.c_str());
        if (!html && own) check.fail("%s is no page but has an entry in the per-page hash map", key.c_str());
        pages += html;
    }

    std::printf("%s: %zu files (%zu scripts, %zu pages), %zu records, %s bytes stored in %s (%.1f %%)\n",
                root.c_str(), files->size(), expected_hashes.size(), pages, table.records().size(), grouped(input).c_str(), grouped(stored).c_str(),
                input ? 100.0 * static_cast<double>(stored) / static_cast<double>(input) : 0.0);
    if (check.failures()) {
        std::printf("MISMATCH: %zu problems\n", check.failures());
        return 1;
    }
    std::printf("OK: the table matches the folder\n");
    return 0;
}
