// The asset scheme: request path -> key -> response with its type and, for pages, the policy.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "config/asset_table_data.hpp"
#include "config/csp.hpp"
#include "src/shell/asset_protocol.hpp"
#include "tests/unit/asset_test_support.hpp"

namespace {

using namespace vantle;
using config::AssetTable;
using vantle_test::files_under;
using vantle_test::fixture_dir;

// Read once and cached; maps keys such as "/index.html" to file contents.
const std::map<std::string, std::string>& fixture_files() {
    static const auto files = files_under(fixture_dir("assets"));
    return files;
}

// Each request must resolve, with the bytes equal to the file on disk. Surrounding slashes are
// trimmed and percent escapes (including %2F) are decoded. A path that is unknown or badly escaped
// falls back to the entry page /index.html.
TEST(AssetScheme, ResolvesRequestPathsToKeys) {
    const AssetTable table(vantle_test::fixture_assets());
    const struct {
        std::string request;
        std::string key;
    } cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index.html/", "/index.html"},       // the trailing "/" goes first
        {"/logo.png", "/logo.png"},
        {"logo.png", "/logo.png"},
        {"//logo.png", "/logo.png"},           // one leading "/" off, the key keeps the other
        {"/logo%2Epng", "/logo.png"},
        {"/logo%2epng", "/logo.png"},
        {"/%2Flogo.png", "/logo.png"},
        {"/assets%2Fmain.js", "/assets/main.js"},
        {"/LOGO.PNG", "/index.html"},          // case counts
        {"/chat", "/index.html"},              // a route of the page
        {"/chat/", "/index.html"},
        {"/about", "/about.html"},
        {"/guide", "/guide.html"},             // the page before the folder's page
        {"/guide/", "/guide.html"},
        {"/guide/index", "/guide/index.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/empty.txt", "/empty.txt"},          // an empty file is there all the same
        {"/pdfjs/cmaps/LICENSE", "/pdfjs/cmaps/LICENSE"},
        {"/%E6%96%87%E6%A1%A3/%E8%AF%B4%E6%98%8E%201.txt", "/文档/说明 1.txt"},
        {"/文档/说明 1.txt", "/文档/说明 1.txt"},
        {"/logo.png//", "/index.html"},        // only one trailing "/" goes
        {"/logo.png%", "/index.html"},
        {"/logo.png%00", "/index.html"},
        {"/logo%2", "/index.html"},
        {"/logo%zzpng", "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("request \"" + c.request + "\"");
        // A sentinel showing that a hit leaves tried as it was.
        std::string tried = "untouched";
        auto asset = shell::resolve_asset(table, c.request, &tried);
        ASSERT_TRUE(asset.has_value());
        EXPECT_EQ(asset->key, c.key);
        EXPECT_EQ(asset->bytes.view(), fixture_files().at(c.key));
        EXPECT_EQ(tried, "untouched");
    }
}

// Without an entry page, a miss returns nothing, and tried gets the decoded path without its
// leading "/"; "" and "/" try "index.html". Bad escapes stay literal, and each ill-formed UTF-8
// piece becomes U+FFFD, as the comments in the cases show.
TEST(AssetScheme, AMissWithoutAnEntryPageNamesThePathAfterDecoding) {
    const AssetTable table(vantle_test::no_entry_assets());
    // Proves the table serves something, so the misses below come from the paths themselves.
    ASSERT_EQ(shell::resolve_asset(table, "/page")->key, "/page.html");
    const struct {
        std::string request;
        std::string tried;
    } cases[] = {
        {"", "index.html"},
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/chat", "chat"},
        {"/chat/", "chat"},
        {"//chat", "/chat"},
        {"/%2F", "/"},
        {"/a%2Fb", "a/b"},
        {"/%zz%4", "%zz%4"},
        {"/%E6%96%87", "文"},
        {"/%FF", "\uFFFD"},
        {"/%C3%28", "\uFFFD("},
        {"/%E6%96", "\uFFFD"},                         // a cut-off character is one replacement
        {"/%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},          // no surrogates
        {"/%F4%90%80%80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // nothing above U+10FFFF
        {"/%C0%AF", "\uFFFD\uFFFD"},                   // no overlong forms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("request \"" + c.request + "\"");
        std::string tried;
        EXPECT_FALSE(shell::resolve_asset(table, c.request, &tried).has_value());
        EXPECT_EQ(tried, c.tried);
    }
}

TEST(AssetScheme, ABrokenStreamFallsThroughLikeAMissingKey) {
    const config::EmbeddedAssets& fixture = vantle_test::fixture_assets();
    const struct {
        std::string broken;
        std::string request;
        std::optional<std::string> key;  // nothing: the request fails
    } cases[] = {
        {"/about.html", "/about", "/index.html"},
        {"/guide.html", "/guide", "/guide/index.html"},
        {"/index.html", "/chat", std::nullopt},
        {"/index.html", "/", std::nullopt},
        {"/index.html", "/logo.png", "/logo.png"},
    };
    static constexpr std::uint8_t garbage[] = {0x1b, 0xff, 0xff, 0xff};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken + " broken, request " + c.request);
        // The copied records keep the fixture's index, so each key still sits at the position its
        // hash gives.
        std::vector<config::AssetRecord> records(fixture.map->records.begin(), fixture.map->records.end());
        for (auto& r : records)
            if (r.key == c.broken) r.stored = garbage;
        const config::AssetMapData map{fixture.map->index, records};
        const AssetTable table(config::EmbeddedAssets{&map, fixture.script_hashes, fixture.pages});
        // Confirms the replacement really breaks the record before testing resolution.
        ASSERT_FALSE(table.get(c.broken).has_value());
        std::string tried;
        const auto asset = shell::resolve_asset(table, c.request, &tried);
        EXPECT_EQ(asset.has_value(), c.key.has_value());
        if (asset && c.key) {
            EXPECT_EQ(asset->key, *c.key);
        }
    }
}

// The extension decides first for scripts, styles and .html, with case ignored (LEGACY.JS).
// Otherwise the leading bytes decide: RIFF needs WEBP to count, and HTML is recognized after a BOM
// and whitespace, with any case. After that the extension decides, and otherwise the type is
// application/octet-stream (LICENSE, v1.2/LICENSE, "/").
TEST(AssetScheme, ContentTypes) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero bytes; a plain char literal would end at the first one.
    const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
    const struct {
        std::string key;
        std::string content;
        std::string type;
    } cases[] = {
        // what the page relies on follows the extension, whatever the content looks like
        {"/assets/main.js", "true;", "text/javascript"},
        {"/assets/pdf.worker.mjs", "\0asm\1\0\0\0"s, "text/javascript"},
        {"/assets/main.css", "<!doctype html>", "text/css"},
        {"/index.html", "", "text/html"},
        {"/index.html", png, "text/html"},
        {"/assets/LEGACY.JS", "x", "text/javascript"},
        // the content tells
        {"/logo.png", png, "image/png"},
        {"/logo", png, "image/png"},
        {"/photo.png", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"/a", "GIF89a\1\0", "image/gif"},
        {"/a", "GIF87a\1\0", "image/gif"},
        {"/a", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"/a", "RIFF\x10\0\0\0WAVEfmt "s, "application/octet-stream"},
        {"/a.bin", "%PDF-1.7", "application/pdf"},
        {"/a", "\0asm\1\0\0\0"s, "application/wasm"},
        {"/a", "wOFF\0\1\0\0"s, "font/woff"},
        {"/a", "wOF2\0\1\0\0"s, "font/woff2"},
        {"/pdfjs/standard_fonts/LiberationSans-Regular.ttf", "\0\1\0\0\0\x12"s, "font/ttf"},
        {"/a", "OTTO\0\x0a"s, "font/otf"},
        {"/embed/frame", "\xEF\xBB\xBF\n  <!DOCTYPE HTML>\n<title>x</title>", "text/html"},
        {"/embed/frame", "<html lang=\"zh-CN\">", "text/html"},
        // else the extension
        {"/notes.txt", "<htmlish>", "text/plain"},
        {"/icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"/data.json", "{}", "application/json"},
        {"/pdfjs/standard_fonts/FoxitSerif.pfb", "\x80\x01\x10\x05\0\0%!PS"s, "application/x-font-type1"},
        {"/pdfjs/cmaps/UniGB-UTF16-H.bcmap", "\xE0\x01\x02", "application/octet-stream"},
        {"/pdfjs/cmaps/LICENSE", "Licence text", "application/octet-stream"},
        {"/v1.2/LICENSE", "Licence text", "application/octet-stream"},
        {"/archive.tar.gz", "\x1F\x8B\x08", "application/octet-stream"},
        {"/", "", "application/octet-stream"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::content_type_for(c.key, c.content), c.type) << c.key << " with " << c.content.size() << " bytes";
}

// Builds a context from the same three parts the table uses.
config::AppContext fixture_context(const config::EmbeddedAssets& t) {
    return config::make_app_context(t.map, t.script_hashes, t.pages);
}

// Keeps empty pieces; on the last piece, at is npos, and substr clamps the oversized length to the
// end. For example, split("a; b", "; ") gives {"a", "b"}, and split("", "; ") gives {""}.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        const auto at = text.find(separator, from);
        parts.emplace_back(text.substr(from, at - from));
        if (at == std::string_view::npos) return parts;
        from = at + separator.size();
    }
}

// Every HTML, SVG, XML or XHTML response carries the policy, and nothing else does. Its script-src
// directive must name 'self' once and hold exactly the table's script hashes.
TEST(AssetScheme, EveryPageAndNothingElseGoesOutUnderThePolicy) {
    const auto context = fixture_context(vantle_test::fixture_assets());
    ASSERT_FALSE(context.config.security_policy.empty());
    std::multiset<std::string> script_hashes;
    // A multiset, so a hash that appears twice must appear twice in the header too.
    for (const auto& h : context.assets.script_hashes()) script_hashes.emplace(h.source);
    ASSERT_FALSE(script_hashes.empty());

    const struct {
        std::string request;
        std::string key;
        std::string type;
        bool policy;
    } cases[] = {
        {"/", "/index.html", "text/html", true},
        {"/chat", "/index.html", "text/html", true},
        {"/index.html/", "/index.html", "text/html", true},
        {"/about", "/about.html", "text/html", true},
        {"/docs/", "/docs/index.html", "text/html", true},
        // an HTML document is never served without the policy, even under a key without ".html"
        {"/embed/frame", "/embed/frame", "text/html", true},
        // documents that run their scripts when shown on their own
        {"/pic.svg", "/pic.svg", "image/svg+xml", true},
        {"/doc.xml", "/doc.xml", "application/xml", true},
        {"/page.xhtml", "/page.xhtml", "application/xhtml+xml", true},
        {"/logo.png", "/logo.png", "image/png", false},
        {"/assets/main.js", "/assets/main.js", "text/javascript", false},
        {"/assets/worker.mjs", "/assets/worker.mjs", "text/javascript", false},
        {"/assets/main.css", "/assets/main.css", "text/css", false},
        {"/pdfjs/cmaps/LICENSE", "/pdfjs/cmaps/LICENSE", "application/octet-stream", false},
        {"/pdfjs/cmaps/UniGB-UTF16-H.bcmap", "/pdfjs/cmaps/UniGB-UTF16-H.bcmap", "application/octet-stream", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("request " + c.request);
        auto response = shell::serve_asset(context, c.request);
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->content_type, c.type);
        EXPECT_EQ(response->body.view(), fixture_files().at(c.key));
        ASSERT_EQ(response->content_security_policy.has_value(), c.policy);
        if (!c.policy) continue;
        const auto& header = *response->content_security_policy;
        std::vector<std::string> script_src;
        // If several directives start with script-src, the last one is the one checked.
        for (const auto& directive : split(header, "; "))
            if (directive.starts_with("script-src ")) script_src = split(directive, " ");
        ASSERT_FALSE(script_src.empty()) << header;
        EXPECT_EQ(std::count(script_src.begin(), script_src.end(), "'self'"), 1) << header;
        std::multiset<std::string> hashes;
        for (const auto& s : script_src)
            if (s.starts_with("'sha256-")) hashes.insert(s);
        EXPECT_EQ(hashes, script_hashes) << header;
    }
}

// The path stays raw: escapes are not decoded, bad ones are no error, and the query and fragment
// are cut off. "app:/index.html" has an empty host.
TEST(AssetScheme, RequestAddressesAreReadLeniently) {
    const struct {
        std::string address;
        std::string host;
        std::string path;
    } cases[] = {
        {"app://localhost/index.html", "localhost", "/index.html"},
        {"app://localhost/search?q=50%", "localhost", "/search"},
        {"app://localhost/100%", "localhost", "/100%"},
        {"app://localhost/%zz/%4", "localhost", "/%zz/%4"},
        {"app://localhost/a%2Eb?x#y", "localhost", "/a%2Eb"},
        {"app://localhost/chat#%", "localhost", "/chat"},
        {"app://localhost", "localhost", ""},
        {"app://localhost?q", "localhost", ""},
        {"app://other.host/index.html", "other.host", "/index.html"},
        {"app:/index.html", "", "/index.html"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const auto parts = shell::split_request_address(c.address);
        EXPECT_EQ(parts.host, c.host) << c.address;
        EXPECT_EQ(parts.path, c.path) << c.address;
    }
}

// A stray % makes decoding fail, so these paths get the entry page with its policy rather than an
// error.
TEST(AssetScheme, AStrayPercentSignGetsTheEntryPage) {
    const auto context = fixture_context(vantle_test::fixture_assets());
    for (const char* address : {"app://localhost/search?q=50%", "app://localhost/100%", "app://localhost/%",
                                "app://localhost/chat/%zz"}) {
        SCOPED_TRACE(address);
        auto response = shell::serve_asset(context, shell::split_request_address(address).path);
        ASSERT_TRUE(response.ok()) << response.error().message;
        EXPECT_EQ(response->content_type, "text/html");
        EXPECT_TRUE(response->content_security_policy.has_value());
    }
}

// With an empty policy, the page is still served, just without the header.
TEST(AssetScheme, NoPolicyWhenTheConfigurationHasNone) {
    auto context = fixture_context(vantle_test::fixture_assets());
    context.config.security_policy.clear();
    auto response = shell::serve_asset(context, "/");
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->content_type, "text/html");
    EXPECT_FALSE(response->content_security_policy.has_value());
    EXPECT_EQ(response->body.view(), fixture_files().at("/index.html"));
}

// The message is "asset not found: " followed by the decoded path that was tried; for
// "/%E6%96%87/", the trailing slash goes first, leaving 文.
TEST(AssetScheme, FailsWithThePathWhenTheEntryPageIsAbsent) {
    const auto context = fixture_context(vantle_test::no_entry_assets());
    for (const auto& [request, message] : std::vector<std::pair<std::string, std::string>>{
             {"/chat", "asset not found: chat"},
             {"/", "asset not found: index.html"},
             {"/%E6%96%87/", "asset not found: 文"},
         }) {
        auto response = shell::serve_asset(context, request);
        ASSERT_FALSE(response.ok()) << request;
        EXPECT_EQ(response.error().message, message);
    }
    // /page is still served, so the failures above are misses and not a broken context.
    EXPECT_TRUE(shell::serve_asset(context, "/page").ok());
}

// The host must equal localhost exactly: no case folding and no suffix match. An empty host fails
// too.
TEST(AssetScheme, AnAddressIsServedOnlyForTheAppsOwnHost) {
    const auto context = fixture_context(vantle_test::no_entry_assets());
    const struct {
        std::string address;
        std::string failure;  // empty: served
    } cases[] = {
        {"app://localhost/page", ""},
        {"app://localhost/page?x#y", ""},
        {"app://localhost/chat", "asset not found: chat"},
        {"app://other.host/page", "unknown host: other.host"},
        {"app://localhost.other.host/page", "unknown host: localhost.other.host"},
        {"app://LOCALHOST/page", "unknown host: LOCALHOST"},
        {"app:/page", "unknown host: "},
        {"", "unknown host: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto response = shell::serve_asset_address(context, c.address);
        if (c.failure.empty()) {
            ASSERT_TRUE(response.ok()) << response.error().message;
            // The same body as serving "/page" directly, so the query and fragment play no part.
            EXPECT_EQ(response->body.view(), shell::serve_asset(context, "/page")->body.view());
        } else {
            ASSERT_FALSE(response.ok());
            EXPECT_EQ(response.error().message, c.failure);
        }
    }
}

}  // namespace
