// The packed asset table: every record is its file, the script hashes and the per-page map
// are what the folder holds, and a broken stream is absent.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/asset_table_data.hpp"
#include "tests/unit/asset_test_support.hpp"

namespace {

using namespace vantle::config;
using vantle_test::ends_with;
using vantle_test::files_under;

// The window size a brotli stream header announces (RFC 7932, 9.1); 0 for the large-window
// signature, which standard decoders refuse.
int window_bits(std::span<const std::uint8_t> stream) {
    // Empty gives -1, and a clear low bit gives 16. Otherwise a nonzero field in bits 1 to 3 gives
    // 17 plus that field: for first byte 0x0B, (0x0B >> 1) & 7 = 5 gives 22. Otherwise bits 4 to 6
    // decide: 1 gives 0, 0 gives 17, and any other value m gives 8 + m.
    if (stream.empty()) return -1;
    const unsigned b = stream[0];
    if ((b & 1) == 0) return 16;
    if (const unsigned n = (b >> 1) & 7; n != 0) return static_cast<int>(17 + n);
    const unsigned m = (b >> 4) & 7;
    if (m == 1) return 0;
    return m == 0 ? 17 : static_cast<int>(8 + m);
}

// A trace name, the packed tables, and the folder they were packed from, which the tests read back
// for comparison.
struct PackedFolder {
    const char* name;
    std::function<const EmbeddedAssets&()> tables;
    std::filesystem::path folder;
};

// The fixture, the fixture without an entry page, and the program's own frontend build.
std::vector<PackedFolder> packed_folders() {
    return {
        {"fixture", vantle_test::fixture_assets, vantle_test::fixture_dir("assets")},
        {"no_entry", vantle_test::no_entry_assets, vantle_test::fixture_dir("assets-no-entry")},
        {"program", embedded_assets, std::filesystem::path(VANTLE_FRONTEND_DIST)},
    };
}

// Sorted record keys must equal the file keys. std::map iterates in the same order std::sort
// produces, so expected_keys needs no sort of its own.
TEST(AssetTable, EveryRecordIsExactlyOneFileOfTheFolder) {
    for (const auto& packed : packed_folders()) {
        SCOPED_TRACE(packed.name);
        const AssetTable table(packed.tables());
        const auto files = files_under(packed.folder);

        std::vector<std::string> keys;
        for (std::size_t i = 0; i < table.records().size(); ++i) {
            const AssetRecord& r = table.records()[i];
            keys.emplace_back(r.key);
            // Every stream must announce a window of 22, as a first byte of 0x0B does.
            EXPECT_EQ(window_bits(r.stored), 22) << r.key;
            // records lie in position order: each is found where its own key hashes to
            EXPECT_EQ(packed.tables().map->index.position(r.key), i) << r.key;
        }
        std::vector<std::string> expected_keys;
        for (const auto& [key, content] : files) expected_keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, expected_keys);

        for (const auto& [key, content] : files) {
            const auto bytes = table.get(key);
            ASSERT_TRUE(bytes.has_value()) << key;
            EXPECT_EQ(bytes->view(), content) << key;
        }
    }
}

// Lookup does no case folding, slash trimming or prefix matching; the last key is ten bytes,
// ending in a zero byte.
TEST(AssetTable, KeysMatchByteForByte) {
    const AssetTable table(vantle_test::fixture_assets());
    ASSERT_TRUE(table.get("/logo.png"));
    for (const std::string& key : std::initializer_list<std::string>{"", "/", "logo.png", "/LOGO.PNG", "/logo.pnG", "/logo.pn", "/logo.png/", "/logo.pngx",
                                  "//logo.png", "/assets", "/assets/", "/guide", std::string("/logo.png\0", 10)}) {
        EXPECT_FALSE(table.get(key).has_value()) << key;
    }
}

// Encodes the SHA-256 digest in standard padded base64 and wraps it as 'sha256-…'. The encoded
// length includes the terminating zero, so b64 reads as a C string.
std::string sha256_source(const std::string& content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()), content.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// Hashes cover each .js and .mjs file's raw bytes. Both lists are sorted, so only the contents
// count, not their order.
TEST(AssetTable, OneScriptHashPerScriptFileOverItsUncompressedContent) {
    ASSERT_GE(sodium_init(), 0);
    for (const auto& packed : packed_folders()) {
        SCOPED_TRACE(packed.name);
        const AssetTable table(packed.tables());
        std::vector<std::string> expected;
        for (const auto& [key, content] : files_under(packed.folder))
            if (ends_with(key, ".js") || ends_with(key, ".mjs")) expected.push_back(sha256_source(content));
        std::vector<std::string> actual;
        for (const CspHash& h : table.script_hashes()) {
            EXPECT_EQ(h.kind, HashKind::Script) << h.source;
            actual.emplace_back(h.source);
        }
        std::sort(expected.begin(), expected.end());
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
    }
}

// Each .html file has a present but empty list, while non-pages and absent keys get none.
TEST(AssetTable, EveryPageHasAnEmptyListAndNothingElseHasOne) {
    for (const auto& packed : packed_folders()) {
        SCOPED_TRACE(packed.name);
        const AssetTable table(packed.tables());
        for (const auto& [key, content] : files_under(packed.folder)) {
            const auto own = table.page_hashes(key);
            if (ends_with(key, ".html")) {
                ASSERT_TRUE(own.has_value()) << key;
                EXPECT_TRUE(own->empty()) << key;
            } else {
                EXPECT_FALSE(own.has_value()) << key;
            }
        }
        for (const char* absent : {"/chat", "/chat.html", "/INDEX.HTML", "index.html", "/index.html/", ""})
            EXPECT_FALSE(table.page_hashes(absent).has_value()) << absent;
    }
}

// A one-entry page map gives /index.html its own script and style hashes. A page without an entry
// gets just the shared script list, while /index.html gets that list followed by its own hashes,
// in order.
TEST(AssetTable, HashesForAPageAreTheScriptListThenThePagesOwn) {
    const EmbeddedAssets& fixture = vantle_test::fixture_assets();
    static constexpr CspHash own[] = {{HashKind::Script, "'sha256-inline-script'"},
                                      {HashKind::Style, "'sha256-inline-style'"}};
    static constexpr std::uint32_t displacement[] = {0};
    static constexpr PageHashEntry entry[] = {{"/index.html", own}};
    static constexpr PageHashMapData pages{PerfectHashIndex{1, displacement, 1}, entry};
    const AssetTable table(EmbeddedAssets{fixture.map, fixture.script_hashes, &pages});
    ASSERT_FALSE(fixture.script_hashes.empty());

    auto sources = [](const std::vector<CspHash>& hashes) {
        std::vector<std::string_view> out;
        for (const auto& h : hashes) out.push_back(h.source);
        return out;
    };
    std::vector<std::string_view> expected;
    for (const auto& h : fixture.script_hashes) expected.push_back(h.source);
    EXPECT_EQ(sources(table.hashes_for_page("/about.html")), expected);
    expected.push_back(own[0].source);
    expected.push_back(own[1].source);
    EXPECT_EQ(sources(table.hashes_for_page("/index.html")), expected);
}

// The fixture's records with one stream replaced.
class BrokenStreamTable {
public:
    // The matching record is pointed at stream_, which this object holds, so the replaced bytes
    // stay alive for every table made from it.
    BrokenStreamTable(std::string_view key, std::vector<std::uint8_t> stream) : stream_(std::move(stream)) {
        const EmbeddedAssets& fixture = vantle_test::fixture_assets();
        records_.assign(fixture.map->records.begin(), fixture.map->records.end());
        for (auto& r : records_)
            if (r.key == key) r.stored = stream_;
        map_ = AssetMapData{fixture.map->index, records_};
        tables_ = EmbeddedAssets{&map_, fixture.script_hashes, fixture.pages};
    }
    AssetTable table() const { return AssetTable(tables_); }

private:
    std::vector<std::uint8_t> stream_;
    std::vector<AssetRecord> records_;
    AssetMapData map_;
    EmbeddedAssets tables_{};
};

// Returns a copy of a record's stored bytes, or records a test failure and returns nothing when
// the key is absent.
std::vector<std::uint8_t> stored_of(std::string_view key) {
    for (const auto& r : vantle_test::fixture_assets().map->records)
        if (r.key == key) return {r.stored.begin(), r.stored.end()};
    ADD_FAILURE() << "no record " << key;
    return {};
}

// Each damaged stream makes get return nothing for that key, while other keys stay readable. The
// large-window case sets the first byte to 0x11, for which window_bits gives 0.
TEST(AssetTable, AStreamThatDoesNotDecompressExactlyIsAbsent) {
    const std::string key = "/assets/grammars.js";
    const auto good = stored_of(key);
    ASSERT_GT(good.size(), 16u);
    // Copies the good stream, then applies the change to the copy.
    auto with = [&](auto change) {
        auto s = good;
        change(s);
        return s;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> stream;
    } cases[] = {
        {"empty", {}},
        {"cut short by one byte", with([](auto& s) { s.pop_back(); })},
        {"cut in half", with([](auto& s) { s.resize(s.size() / 2); })},
        {"one byte after the end", with([](auto& s) { s.push_back(0); })},
        {"followed by a second stream", with([&](auto& s) { s.insert(s.end(), good.begin(), good.end()); })},
        {"large-window header", with([](auto& s) { s[0] = 0x11; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BrokenStreamTable broken(key, c.stream);
        EXPECT_FALSE(broken.table().get(key).has_value());
        EXPECT_TRUE(broken.table().get("/logo.png").has_value());
    }
}

}  // namespace
