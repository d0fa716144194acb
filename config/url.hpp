#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::config {

// An absolute address: scheme "://" host [":" port] path [ "?" query ].
struct Url {
    std::string scheme;  // lower case
    std::string host;    // lower case
    std::optional<std::uint16_t> port;
    std::string path;    // "/" when the address has none
    std::string query;   // without the "?"

    std::string to_string() const;
};

std::optional<Url> parse_url(std::string_view text, std::string* error = nullptr);

}  // namespace vantle::config
