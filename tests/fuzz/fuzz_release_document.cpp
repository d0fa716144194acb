// The release document for arbitrary endpoint answers. Input: the first byte picks the HTTP
// status, the rest is the body. Whatever is accepted must be a release the updater can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/semver.hpp"
#include "config/url.hpp"
#include "src/shell/facilities/minisign.hpp"
#include "src/shell/facilities/release.hpp"

namespace {

// Aborts on a false condition, so the fuzzer reports any broken rule as a crash and keeps the
// input that caused it.
void check(bool ok) {
    if (!ok) std::abort();
}

constexpr long kStatuses[] = {200, 200, 200, 204, 404, 500, 201, 302};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantle;
    if (size == 0) return 0;
    // The first byte modulo 8 indexes the eight statuses, so 200 comes up for three of every eight
    // values; for example, a first byte of 11 gives 11 % 8 = 3, which is 204.
    const long status = kStatuses[data[0] % 8];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    // Parsed once for the whole process; every accepted release must be strictly newer than this
    // version.
    static const config::SemVer running = *config::parse_semver("1.4.5");

    auto answer = shell::release::read_answer(status, body, running);
    // A refusal must carry a message, and a 204 must never be refused.
    if (!answer.ok()) {
        check(!answer.error().message.empty());
        check(status != 204);
        return 0;
    }
    // An accepted answer without a release ends the run here; a release itself may only come from
    // a 200.
    if (!answer.value()) return 0;
    check(status == 200);
    const shell::Release& r = *answer.value();
    auto version = config::parse_semver(r.version);
    check(version && config::compare(*version, running) > 0);
    auto url = config::parse_url(r.package_url);
    check(url && url->scheme == "https");
    check(shell::minisign::parse_signature(r.signature).ok());
    // The date is optional; when present, every field must lie within its calendar or clock range,
    // and the offset must stay within one day either way.
    if (r.date) {
        const auto& d = *r.date;
        check(d.year >= 0 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
        check(d.hour < 24 && d.minute < 60 && d.second < 60 && d.nanosecond < 1000000000u);
        check(d.offset_seconds > -86400 && d.offset_seconds < 86400);
    }
    return 0;
}
