#include "src/shell/asset_protocol.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "config/csp.hpp"

namespace vantle::shell {
namespace {

constexpr std::string_view kEntryPage = "/index.html";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%XY" with two hex digits becomes that byte; a '%' without them stays as it is.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_bytes(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The extension of the key's last segment, lower-cased, without the dot; empty when none.
std::string extension_of(std::string_view key) {
    const auto slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = lower(c);
    return ext;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(s[i]) != prefix[i]) return false;
    return true;
}

// An HTML document announces itself with a doctype or an <html> element, after an optional
// byte-order mark and blanks.
bool looks_like_html(std::string_view content) {
    if (starts_with_bytes(content, "\xEF\xBB\xBF")) content.remove_prefix(3);
    while (!content.empty() && (content[0] == ' ' || content[0] == '\t' || content[0] == '\n' ||
                                content[0] == '\r' || content[0] == '\f'))
        content.remove_prefix(1);
    for (std::string_view tag : {std::string_view("<!doctype html"), std::string_view("<html")}) {
        if (!starts_with_nocase(content, tag)) continue;
        if (content.size() == tag.size()) return true;
        const char next = content[tag.size()];
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '\f') return true;
    }
    return false;
}

// The type the content's own signature tells, or empty.
std::string_view sniffed_type(std::string_view c) {
    using namespace std::string_view_literals;
    if (starts_with_bytes(c, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
    if (starts_with_bytes(c, "\xFF\xD8\xFF"sv)) return "image/jpeg";
    if (starts_with_bytes(c, "GIF87a"sv) || starts_with_bytes(c, "GIF89a"sv)) return "image/gif";
    if (c.size() >= 12 && starts_with_bytes(c, "RIFF"sv) && c.substr(8, 4) == "WEBP"sv) return "image/webp";
    if (starts_with_bytes(c, "%PDF-"sv)) return "application/pdf";
    if (starts_with_bytes(c, "\0asm"sv)) return "application/wasm";
    if (starts_with_bytes(c, "wOFF"sv)) return "font/woff";
    if (starts_with_bytes(c, "wOF2"sv)) return "font/woff2";
    if (starts_with_bytes(c, "\0\1\0\0"sv) || starts_with_bytes(c, "true"sv)) return "font/ttf";
    if (starts_with_bytes(c, "OTTO"sv)) return "font/otf";
    if (starts_with_bytes(c, "ttcf"sv)) return "font/collection";
    if (looks_like_html(c)) return "text/html";
    return {};
}

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

constexpr std::array kExtensionTypes{
    ExtensionType{"htm", "text/html"},          ExtensionType{"json", "application/json"},
    ExtensionType{"map", "application/json"},   ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"png", "image/png"},          ExtensionType{"jpg", "image/jpeg"},
    ExtensionType{"jpeg", "image/jpeg"},        ExtensionType{"gif", "image/gif"},
    ExtensionType{"webp", "image/webp"},        ExtensionType{"avif", "image/avif"},
    ExtensionType{"ico", "image/x-icon"},       ExtensionType{"bmp", "image/bmp"},
    ExtensionType{"wasm", "application/wasm"},  ExtensionType{"woff", "font/woff"},
    ExtensionType{"woff2", "font/woff2"},       ExtensionType{"ttf", "font/ttf"},
    ExtensionType{"otf", "font/otf"},           ExtensionType{"pfb", "application/x-font-type1"},
    ExtensionType{"pdf", "application/pdf"},    ExtensionType{"txt", "text/plain"},
    ExtensionType{"md", "text/markdown"},       ExtensionType{"csv", "text/csv"},
    ExtensionType{"xml", "application/xml"},    ExtensionType{"webmanifest", "application/manifest+json"},
    ExtensionType{"xhtml", "application/xhtml+xml"}, ExtensionType{"xht", "application/xhtml+xml"},
    ExtensionType{"mp4", "video/mp4"},          ExtensionType{"webm", "video/webm"},
    ExtensionType{"mp3", "audio/mpeg"},         ExtensionType{"wav", "audio/wav"},
    ExtensionType{"ogg", "audio/ogg"},
};

config::Bytes copy_to_bytes(std::string_view text) {
    auto* p = static_cast<std::uint8_t*>(std::malloc(text.empty() ? 1 : text.size()));
    if (!p) throw std::bad_alloc();
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    return config::Bytes(p, text.size());
}

}  // namespace

RequestAddress split_request_address(std::string_view address) {
    RequestAddress out;
    // The scheme, then "//" and the host, then the path; the query and the fragment go.
    std::string_view rest = address;
    if (auto colon = rest.find(':'); colon != std::string_view::npos && rest.substr(0, colon).find_first_of("/?#") == std::string_view::npos)
        rest.remove_prefix(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        out.host = std::string(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    }
    const auto end = rest.find_first_of("?#");
    out.path = std::string(rest.substr(0, end));
    return out;
}

bool is_script_document(std::string_view content_type) {
    for (std::string_view type : {"text/html", "application/xhtml+xml", "image/svg+xml", "application/xml", "text/xml"})
        if (content_type == type) return true;
    return false;
}

std::optional<ResolvedAsset> resolve_asset(const config::AssetTable& table, std::string_view request_path,
                                           std::string* tried_path) {
    // 1. one trailing "/"
    if (ends_with(request_path, "/")) request_path.remove_suffix(1);
    // 2. percent-decoded, as UTF-8 text
    std::string path = config::sanitize_utf8(percent_decode(request_path));
    // 3. the entry page for nothing, else one leading "/" off
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);
    // 4. the key
    const std::string key = path.starts_with('/') ? path : "/" + path;
    // 5. the key, the key as a page, the key as a folder with its page, the entry page
    for (std::string candidate : {key, key + ".html", key + "/index.html", std::string(kEntryPage)}) {
        if (auto bytes = table.get(candidate)) return ResolvedAsset{std::move(candidate), std::move(*bytes)};
    }
    // 6. nothing answered
    if (tried_path) *tried_path = std::move(path);
    return std::nullopt;
}

std::string content_type_for(std::string_view key, std::string_view content) {
    // The types the page relies on come from the extension, whatever the content looks like:
    // a module script that happened to start like a font must still run.
    const std::string ext = extension_of(key);
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "html") return "text/html";
    if (ext == "xhtml" || ext == "xht") return "application/xhtml+xml";
    if (auto sniffed = sniffed_type(content); !sniffed.empty()) return std::string(sniffed);
    for (const auto& e : kExtensionTypes)
        if (e.extension == ext) return std::string(e.type);
    return "application/octet-stream";
}

Result<AssetResponse> serve_asset(const config::AppContext& context, std::string_view request_path) {
    std::string tried;
    auto asset = resolve_asset(context.assets, request_path, &tried);
    if (!asset) return Error{"asset not found: " + tried};

    AssetResponse response;
    response.content_type = content_type_for(asset->key, asset->bytes.view());
    // Every document that can run script goes out under the policy: HTML pages (by their key
    // or by their content), and XHTML, SVG and XML documents, which run their scripts as well
    // when the window shows them on their own. Loaded as a picture or as data, such a file
    // runs nothing, and the policy changes nothing for it.
    const std::string& policy = context.config.security_policy;
    if (response.content_type == "text/html" && !policy.empty()) {
        const auto hashes = context.assets.hashes_for_page(asset->key);
        config::PagePolicy page = config::policy_for_page(policy, hashes, asset->bytes.view());
        response.body = copy_to_bytes(page.html);
        response.content_security_policy = std::move(page.header);
    } else if (is_script_document(response.content_type) && !policy.empty()) {
        // The same policy; the document goes out byte for byte (it may declare an encoding of
        // its own), and takes no nonces.
        const auto hashes = context.assets.hashes_for_page(asset->key);
        response.content_security_policy = config::policy_for_page(policy, hashes, {}).header;
        response.body = std::move(asset->bytes);
    } else {
        response.body = std::move(asset->bytes);
    }
    return response;
}

Result<AssetResponse> serve_asset_address(const config::AppContext& context, std::string_view address) {
    const RequestAddress parts = split_request_address(address);
    if (parts.host != kAssetHost) return Error{"unknown host: " + parts.host};
    return serve_asset(context, parts.path);
}

}  // namespace vantle::shell
