// The release document the update endpoint answers with, and what it means for the running
// version.
//
// HTTP 204 (no content): there is no update. HTTP 200: a JSON object
//
//   {
//     "version":   "1.5.0",                          semantic version, required
//     "notes":     "what changed",                   text or null, optional
//     "pub_date":  "2026-03-05T09:07:02.5+08:00",    RFC 3339 date-time or null, optional
//     "url":       "https://.../quz_assistant",      https: address of the package, required
//     "signature": "untrusted comment: ...\n..."     the whole minisign signature file, required
//   }
//
// Other keys are ignored. A release whose version is not newer than the running one by
// semantic-version precedence (pre-releases rank below their release; build metadata is
// ignored) is no update. Any other answer is an error naming what is wrong.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "config/semver.hpp"
#include "src/shell/result.hpp"
#include "src/shell/updater.hpp"

namespace vantle::shell::release {

// The most the endpoint's answer may hold.
inline constexpr std::size_t kMaxDocumentBytes = 1 << 20;

// An RFC 3339 date-time: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", "T" and "Z" in
// either case, up to nine fraction digits (nanoseconds), no leap second.
Result<ReleaseDateTime> parse_date_time(std::string_view text);

// The release document's JSON text.
Result<Release> parse_document(std::string_view text);

// The endpoint's answer (its HTTP status and body) against the running version: a newer
// release, nothing, or an error.
Result<std::optional<Release>> read_answer(long status, std::string_view body, const config::SemVer& running);

}  // namespace vantle::shell::release
