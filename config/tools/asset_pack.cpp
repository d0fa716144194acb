// vantle_asset_pack: packs a web build folder into the host's constant asset table.
//
// Usage:
//   vantle_asset_pack [options] <web build folder> <output folder>
//
// Options:
//   --entry NAME     qualified C++ name of the generated accessor
//                    (default vantle::config::embedded_assets); a program may link several
//                    tables as long as each has its own accessor
//   --quality N      brotli quality, 0 to 11 (default 11)
//   --jobs N         compression threads (default: every core)
//   --depfile PATH   where to write the Ninja depfile (default <output folder>/assets.d)
//   --depfile-target NAME
//                    the output the depfile speaks for, as the build file names it
//                    (default: the absolute path of assets_index.cpp)
//
// Writes into the output folder:
//   assets_index.cpp  the two perfect-hash maps, the script-hash list and the accessor; it
//                     pulls the compressed bytes in with an assembler .incbin
//   assets_blob.bin   every record's brotli stream, back to back in position order
//   assets.d          depfile naming every file and every folder of the web build, so that
//                     adding, removing or changing a file packs again
// and prints one summary line (files, input bytes, stored bytes, ratio, seconds) on stdout.
//
// Every regular file of the folder (hidden ones and links to files included; links to
// folders are not followed) becomes a record under "/" + its relative path, stored as one
// brotli stream with a 22-bit window. That path must be UTF-8 text, as every request's path
// is: a file whose name is not fails the pack with a message naming it. Every ".js" and ".mjs" file adds
// "'sha256-<Base64 of its SHA-256>'" to the script-hash list; every ".html" file gets an
// (empty) list of its own in the per-page map. The output depends on the input only: not on
// the thread count, the scheduling or the order in which the folder lists its entries.
//
// Exit status: 0 on success, 1 on any failure (with a message on stderr), 2 on bad usage.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/asset_table_data.hpp"
#include "config/utf8.hpp"

namespace fs = std::filesystem;
using vantle::config::phash::bucket_of;
using vantle::config::phash::key_hash;
using vantle::config::phash::slot_of;

namespace {

constexpr int kWindowBits = 22;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Options {
    fs::path dist;
    fs::path out;
    std::string entry = "vantle::config::embedded_assets";
    int quality = 11;
    unsigned jobs = 0;
    std::optional<fs::path> depfile;
    std::optional<std::string> depfile_target;
};

struct InputFile {
    std::string key;  // "/" + relative path with "/" separators
    fs::path path;
    std::vector<std::uint8_t> content;
    std::vector<std::uint8_t> stored;  // brotli stream
};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr,
                 "vantle_asset_pack: %s\n"
                 "usage: vantle_asset_pack [--entry NAME] [--quality 0-11] [--jobs N] [--depfile PATH] "
                 "[--depfile-target NAME] <web build folder> <output folder>\n",
                 message);
    std::exit(2);
}

unsigned parse_unsigned(std::string_view text, const char* what) {
    unsigned value = 0;
    if (text.empty()) usage(what);
    for (char c : text) {
        if (c < '0' || c > '9' || value > 100000) usage(what);
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

bool is_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// "a::b::f" -> {"a", "b", "f"}; empty when the text is not a qualified C++ name.
std::vector<std::string> split_qualified(std::string_view name) {
    std::vector<std::string> parts;
    if (name.starts_with("::")) name.remove_prefix(2);
    while (true) {
        const auto cut = name.find("::");
        const auto part = name.substr(0, cut);
        if (!is_identifier(part)) return {};
        parts.emplace_back(part);
        if (cut == std::string_view::npos) break;
        name.remove_prefix(cut + 2);
    }
    return parts;
}

Options parse_options(int argc, char** argv) {
    Options o;
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](const char* what) -> std::string_view {
            if (i + 1 >= argc) usage(what);
            return argv[++i];
        };
        if (arg == "--entry") {
            o.entry = value("--entry needs a name");
        } else if (arg == "--quality") {
            o.quality = static_cast<int>(parse_unsigned(value("--quality needs a number"), "bad --quality"));
            if (o.quality > BROTLI_MAX_QUALITY) usage("--quality must be 0 to 11");
        } else if (arg == "--jobs") {
            o.jobs = parse_unsigned(value("--jobs needs a number"), "bad --jobs");
        } else if (arg == "--depfile") {
            o.depfile = fs::path(value("--depfile needs a path"));
        } else if (arg == "--depfile-target") {
            o.depfile_target = std::string(value("--depfile-target needs a name"));
        } else if (arg.starts_with("--")) {
            usage("unknown option");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) usage("expected a web build folder and an output folder");
    o.dist = fs::path(positional[0]);
    o.out = fs::path(positional[1]);
    if (split_qualified(o.entry).empty()) usage("--entry must be a qualified C++ name");
    return o;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw Failure("cannot read " + path.string());
    return bytes;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw Failure("cannot write " + path.string());
}

// The bytes as printable text: what is UTF-8 stays, each other byte (and each control
// character) is shown as "\\xNN".
std::string shown_bytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t n = 0;
        if (c >= 0x20 && c < 0x7F && c != '\\') n = 1;
        for (std::size_t len = 2; c >= 0x80 && n == 0 && len <= 4 && i + len <= bytes.size(); ++len)
            if (vantle::utf8::is_valid(bytes.substr(i, len))) n = len;
        if (n > 0) {
            out += bytes.substr(i, n);
            i += n;
            continue;
        }
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        ++i;
    }
    return out;
}

// Every regular file under the folder (keys sorted byte-wise) and every folder, the root
// included, for the depfile. A file whose name (or folder's name) is not UTF-8 fails.
void walk(const fs::path& root, std::vector<InputFile>& files, std::vector<fs::path>& folders) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        if (fs::exists(root, ec)) throw Failure("web build folder is not a folder: " + root.string());
        throw Failure("web build folder not found: " + root.string());
    }
    folders.push_back(root);
    const std::string prefix = root.native();
    fs::recursive_directory_iterator it(root, ec), end;
    if (ec) throw Failure("cannot list " + root.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw Failure("cannot list " + root.string() + ": " + ec.message());
        const fs::directory_entry& entry = *it;
        if (entry.is_directory(ec)) {
            folders.push_back(entry.path());
            continue;
        }
        if (!entry.is_regular_file(ec)) continue;  // sockets, fifos, dangling links
        std::string rel = entry.path().native().substr(prefix.size());
        if (!rel.starts_with('/')) rel.insert(rel.begin(), '/');
        // A request's path is text: a key that is not UTF-8 could never be asked for.
        if (!vantle::utf8::is_valid(rel))
            throw Failure("file name is not UTF-8 text, so no request could reach it: " + shown_bytes(entry.path().native()));
        files.push_back(InputFile{std::move(rel), entry.path(), {}, {}});
    }
    std::sort(files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.key < b.key; });
    std::sort(folders.begin(), folders.end());
}

// One stream for the whole file. The streaming encoder is used because the one-shot call
// writes the minimal 16-bit-window stream for an empty file; this one always announces the
// 22-bit window.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& input, int quality) {
    struct Deleter {
        void operator()(BrotliEncoderState* s) const noexcept { BrotliEncoderDestroyInstance(s); }
    };
    std::unique_ptr<BrotliEncoderState, Deleter> enc(BrotliEncoderCreateInstance(nullptr, nullptr, nullptr));
    if (!enc || !BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(quality)) ||
        !BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_LGWIN, kWindowBits) ||
        !BrotliEncoderSetParameter(enc.get(), BROTLI_PARAM_SIZE_HINT,
                                   static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), 1u << 30))))
        throw Failure("brotli encoder set-up failed");
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(input.size()) + 64);
    const std::uint8_t* next_in = input.data();
    std::size_t avail_in = input.size();
    std::size_t written = 0;
    while (true) {
        std::uint8_t* next_out = out.data() + written;
        std::size_t avail_out = out.size() - written;
        if (!BrotliEncoderCompressStream(enc.get(), BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out,
                                         &next_out, nullptr))
            throw Failure("brotli compression failed");
        written = out.size() - avail_out;
        if (BrotliEncoderIsFinished(enc.get())) break;
        out.resize(out.size() * 2);
    }
    out.resize(written);
    return out;
}

// Compresses every file on `jobs` threads, largest first; each result goes to its own file's
// slot, so the outcome does not depend on which thread did what.
void compress_all(std::vector<InputFile>& files, int quality, unsigned jobs) {
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return files[a].content.size() > files[b].content.size();
    });
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < order.size() && !failed;) {
            try {
                InputFile& f = files[order[i]];
                f.stored = compress(f.content, quality);
            } catch (...) {
                failed = true;
            }
        }
    };
    jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(std::max<std::size_t>(files.size(), 1))));
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(worker);
    worker();
    for (auto& t : threads) t.join();
    if (failed) throw Failure("brotli compression failed");
}

std::string script_hash(const std::vector<std::uint8_t>& content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, content.data(), content.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// A minimal perfect hash over distinct keys: seed, displacements, and each key's slot.
struct PerfectHash {
    std::uint64_t seed = 0;
    std::vector<std::uint32_t> displacements;
    std::vector<std::uint32_t> slot_of_key;
};

PerfectHash build_perfect_hash(const std::vector<std::string_view>& keys) {
    PerfectHash ph;
    const auto n = static_cast<std::uint32_t>(keys.size());
    if (n == 0) return ph;
    const std::uint32_t buckets = std::max<std::uint32_t>(1, (n + 3) / 4);
    constexpr std::uint32_t kMaxDisplacement = 1u << 22;
    for (std::uint64_t attempt = 0;; ++attempt) {
        if (attempt == 64) throw Failure("no perfect hash found for the keys");
        const std::uint64_t seed = vantle::config::phash::mix(0x7661'6e74'6c65'0001ULL + attempt);
        std::vector<std::uint64_t> hashes(n);
        std::vector<std::vector<std::uint32_t>> members(buckets);
        for (std::uint32_t k = 0; k < n; ++k) {
            hashes[k] = key_hash(keys[k], seed);
            members[bucket_of(hashes[k], buckets)].push_back(k);
        }
        std::vector<std::uint32_t> by_size(buckets);
        std::iota(by_size.begin(), by_size.end(), 0u);
        std::stable_sort(by_size.begin(), by_size.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return members[a].size() > members[b].size(); });
        std::vector<bool> taken(n, false);
        std::vector<std::uint32_t> displacements(buckets, 0);
        std::vector<std::uint32_t> slots(n, 0);
        std::vector<std::uint32_t> trial;
        bool ok = true;
        for (std::uint32_t b : by_size) {
            if (members[b].empty()) break;
            bool placed = false;
            for (std::uint32_t d = 0; d < kMaxDisplacement && !placed; ++d) {
                trial.clear();
                for (std::uint32_t k : members[b]) {
                    const std::uint32_t s = slot_of(hashes[k], d, n);
                    if (taken[s] || std::find(trial.begin(), trial.end(), s) != trial.end()) break;
                    trial.push_back(s);
                }
                if (trial.size() != members[b].size()) continue;
                for (std::size_t j = 0; j < trial.size(); ++j) {
                    taken[trial[j]] = true;
                    slots[members[b][j]] = trial[j];
                }
                displacements[b] = d;
                placed = true;
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (!ok) continue;
        ph.seed = seed;
        ph.displacements = std::move(displacements);
        ph.slot_of_key = std::move(slots);
        return ph;
    }
}

// A C++ string literal holding exactly these bytes.
std::string cxx_literal(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
        }
    }
    out += '"';
    return out;
}

std::string string_view_expr(std::string_view bytes) {
    return "std::string_view{" + cxx_literal(bytes) + ", " + std::to_string(bytes.size()) + "}";
}

// An assembler string naming the path.
std::string asm_string(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::string displacement_array(const char* name, const PerfectHash& ph) {
    std::ostringstream s;
    if (ph.displacements.empty()) return {};
    s << "constexpr std::uint32_t " << name << "[] = {";
    for (std::size_t i = 0; i < ph.displacements.size(); ++i) s << (i % 12 ? " " : "\n    ") << ph.displacements[i] << ",";
    s << "\n};\n";
    return s.str();
}

std::string index_expr(const char* array, const PerfectHash& ph, std::size_t size) {
    std::ostringstream s;
    s << "PerfectHashIndex{" << ph.seed << "ULL, ";
    if (ph.displacements.empty())
        s << "{}";
    else
        s << "std::span<const std::uint32_t>{" << array << "}";
    s << ", " << size << "}";
    return s.str();
}

struct Generated {
    std::string index_source;
    std::string blob;
};

Generated generate(const std::vector<InputFile>& files, const std::string& entry, const fs::path& blob_path) {
    const auto entry_parts = split_qualified(entry);
    std::string symbol;
    for (const auto& p : entry_parts) symbol += p + "_";
    symbol += "packed_blob";

    // asset map in position order
    std::vector<std::string_view> keys;
    for (const auto& f : files) keys.push_back(f.key);
    const PerfectHash assets = build_perfect_hash(keys);
    std::vector<const InputFile*> by_slot(files.size());
    for (std::size_t k = 0; k < files.size(); ++k) by_slot[assets.slot_of_key[k]] = &files[k];

    // per-page map over the HTML keys
    std::vector<std::string_view> pages;
    for (const auto& f : files)
        if (ends_with(f.key, ".html")) pages.push_back(f.key);
    const PerfectHash page_hash = build_perfect_hash(pages);
    std::vector<std::string_view> page_by_slot(pages.size());
    for (std::size_t k = 0; k < pages.size(); ++k) page_by_slot[page_hash.slot_of_key[k]] = pages[k];

    Generated g;
    std::ostringstream s;
    s << "// Generated by vantle_asset_pack from the web build; do not edit.\n"
         "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
         "#include \"config/asset_table_data.hpp\"\n\n";

    std::vector<std::size_t> offsets;
    for (const InputFile* f : by_slot) {
        offsets.push_back(g.blob.size());
        g.blob.append(reinterpret_cast<const char*>(f->stored.data()), f->stored.size());
    }
    if (!g.blob.empty()) {
        const std::string text = ".pushsection .rodata." + symbol + ",\"a\",@progbits\n"
                                 ".balign 16\n"
                                 ".globl " + symbol + "\n"
                                 ".hidden " + symbol + "\n"
                                 ".type " + symbol + ", @object\n" +
                                 symbol + ":\n"
                                 ".incbin " + asm_string(blob_path.string()) + "\n"
                                 ".size " + symbol + ", . - " + symbol + "\n"
                                 ".popsection\n";
        s << "// The stored streams, pulled in by the assembler.\n"
             "asm(" << cxx_literal(text) << ");\n"
             "extern \"C\" const std::uint8_t " << symbol << "[" << g.blob.size() << "];\n\n";
    }

    s << "namespace {\nnamespace packed {\nusing namespace vantle::config;\n\n";
    s << displacement_array("asset_displacements", assets);
    if (!by_slot.empty()) {
        s << "constexpr AssetRecord records[] = {\n";
        for (std::size_t i = 0; i < by_slot.size(); ++i)
            s << "    {" << string_view_expr(by_slot[i]->key) << ", {" << symbol << " + " << offsets[i] << ", "
              << by_slot[i]->stored.size() << "}},\n";
        s << "};\n";
    }
    s << "constexpr AssetMapData asset_map{" << index_expr("asset_displacements", assets, by_slot.size()) << ", "
      << (by_slot.empty() ? "{}" : "std::span<const AssetRecord>{records}") << "};\n\n";

    std::size_t script_count = 0;
    std::ostringstream hashes;
    for (const auto& f : files) {
        if (!ends_with(f.key, ".js") && !ends_with(f.key, ".mjs")) continue;
        hashes << "    {HashKind::Script, " << string_view_expr(script_hash(f.content)) << "},\n";
        ++script_count;
    }
    if (script_count) s << "constexpr CspHash script_hashes[] = {\n" << hashes.str() << "};\n";

    s << displacement_array("page_displacements", page_hash);
    if (!page_by_slot.empty()) {
        s << "constexpr PageHashEntry page_entries[] = {\n";
        // The web build writes no inline script, so no page has hashes of its own.
        for (std::string_view key : page_by_slot) s << "    {" << string_view_expr(key) << ", {}},\n";
        s << "};\n";
    }
    s << "constexpr PageHashMapData page_map{" << index_expr("page_displacements", page_hash, page_by_slot.size())
      << ", " << (page_by_slot.empty() ? "{}" : "std::span<const PageHashEntry>{page_entries}") << "};\n\n";

    s << "constexpr EmbeddedAssets tables{&asset_map, "
      << (script_count ? "std::span<const CspHash>{script_hashes}" : "{}") << ", &page_map};\n\n";
    s << "}  // namespace packed\n}  // namespace\n\n";

    std::string ns;
    for (std::size_t i = 0; i + 1 < entry_parts.size(); ++i) ns += (ns.empty() ? "" : "::") + entry_parts[i];
    if (!ns.empty()) s << "namespace " << ns << " {\n";
    s << "const ::vantle::config::EmbeddedAssets& " << entry_parts.back() << "();\n";
    s << "const ::vantle::config::EmbeddedAssets& " << entry_parts.back() << "() { return packed::tables; }\n";
    if (!ns.empty()) s << "}  // namespace " << ns << "\n";
    g.index_source = s.str();
    return g;
}

// A path as a depfile writes it: blanks, '#' and '\' before them escaped, '$' doubled.
std::string depfile_path(const std::string& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == ' ' || c == '#') {
            for (std::size_t j = i; j > 0 && path[j - 1] == '\\'; --j) out += '\\';
            out += '\\';
        } else if (c == '$') {
            out += '$';
        } else if (c == '\n') {
            throw Failure("a path of the web build holds a line break: " + path);
        }
        out += c;
    }
    return out;
}

std::string depfile(const std::string& target, const std::vector<InputFile>& files, const std::vector<fs::path>& folders) {
    std::string d = depfile_path(target) + ":";
    for (const auto& p : folders) d += " \\\n  " + depfile_path(fs::absolute(p).string());
    for (const auto& f : files) d += " \\\n  " + depfile_path(fs::absolute(f.path).string());
    d += "\n";
    return d;
}

int run(const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    if (sodium_init() < 0) throw Failure("libsodium failed to initialise");
    std::vector<InputFile> files;
    std::vector<fs::path> folders;
    walk(o.dist, files, folders);
    std::uint64_t input_bytes = 0;
    for (auto& f : files) {
        f.content = read_file(f.path);
        input_bytes += f.content.size();
    }
    const unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    compress_all(files, o.quality, jobs);

    std::error_code ec;
    fs::create_directories(o.out, ec);
    if (ec) throw Failure("cannot create " + o.out.string() + ": " + ec.message());
    const fs::path blob_path = fs::absolute(o.out / "assets_blob.bin");
    const fs::path index_path = o.out / "assets_index.cpp";
    const Generated g = generate(files, o.entry, blob_path);
    write_file(blob_path, g.blob);
    write_file(index_path, g.index_source);
    write_file(o.depfile.value_or(o.out / "assets.d"), 
               depfile(o.depfile_target.value_or(fs::absolute(index_path).string()), files, folders));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("vantle_asset_pack: %zu files, %llu -> %zu bytes (%.1f %%), quality %d, %u threads, %.2f s\n",
                files.size(), static_cast<unsigned long long>(input_bytes), g.blob.size(),
                input_bytes ? 100.0 * static_cast<double>(g.blob.size()) / static_cast<double>(input_bytes) : 0.0,
                o.quality, jobs, seconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantle_asset_pack: %s\n", e.what());
        return 1;
    }
}
