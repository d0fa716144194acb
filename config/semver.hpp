#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantle::config {

// A semantic version (major.minor.patch with optional pre-release and build parts).
struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // dot-separated identifiers after "-", empty when none
    std::string build;  // after "+", empty when none

    std::string to_string() const;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses the text; on failure the error text says why.
std::optional<SemVer> parse_semver(std::string_view text, std::string* error = nullptr);

// Orders by precedence (build metadata ignored): negative, zero or positive.
int compare(const SemVer& a, const SemVer& b);

}  // namespace vantle::config
