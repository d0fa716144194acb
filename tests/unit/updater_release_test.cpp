// The release document: what the endpoint's answers mean against the running version 1.4.5,
// the publication date-time, and version precedence.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/semver.hpp"
#include "src/shell/facilities/release.hpp"
#include "tests/unit/updater_test_support.hpp"

namespace {

using namespace vantle::shell;
using nlohmann::json;
using vantle::config::parse_semver;

// A signature file the tool wrote, for documents that must carry a valid one.
const std::string& tool_signature() {
    // Made once on first call and reused: a throwaway key signs a small package in a temporary
    // directory and only the signature text is kept, so every document carries a signature file
    // that parses.
    static const std::string text = [] {
        updater_test::Key key;
        updater_test::TempDir dir;
        updater_test::write_file(dir.path() / "package", updater_test::program_bytes(100, 1));
        return key.sign(dir.path() / "package");
    }();
    return text;
}

// Starts from a valid document for 1.5.0 and applies changes on top: a value of "<absent>" removes
// the key, and anything else, null included, replaces or adds it; document({{"version", nullptr}})
// keeps "version" as JSON null while "<absent>" drops it.
json document(json changes) {
    json doc = {{"version", "1.5.0"},
                {"notes", "修复若干问题"},
                {"pub_date", "2026-03-05T09:07:02.5+08:00"},
                {"url", "https://cdn.example.net/releases/1.5.0/quz_assistant"},
                {"signature", tool_signature()}};
    for (auto& [key, value] : changes.items()) {
        if (value.is_string() && value.get<std::string>() == "<absent>")
            doc.erase(key);
        else
            doc[key] = value;
    }
    return doc;
}

TEST(UpdaterRelease, AnswersAgainstTheRunningVersion) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        // a newer release's version, or "" for no update; or an error containing `error`
        std::string version;
        std::string error;
    };
    // Only 204 and 200 are answered without error: 204 means no update whatever the body, 200 must
    // carry a valid document, and the other statuses tried, 201 included, are errors naming the
    // status.
    const std::vector<Case> cases = {
        {"204 is no update", 204, "", "", ""},
        {"204 ignores a body", 204, "garbage", "", ""},
        {"newer release", 200, document({}).dump(), "1.5.0", ""},
        {"newer patch, numeric order", 200, document({{"version", "1.4.10"}}).dump(), "1.4.10", ""},
        {"newer pre-release", 200, document({{"version", "1.4.6-beta.1"}}).dump(), "1.4.6-beta.1", ""},
        {"same version", 200, document({{"version", "1.4.5"}}).dump(), "", ""},
        {"same version, other build", 200, document({{"version", "1.4.5+linux.7"}}).dump(), "", ""},
        {"pre-release of the running version", 200, document({{"version", "1.4.5-rc.1"}}).dump(), "", ""},
        {"older", 200, document({{"version", "1.3.99"}}).dump(), "", ""},
        {"extra keys are ignored", 200, document({{"platform", "linux"}}).dump(), "1.5.0", ""},
        {"404", 404, "not found", "", "HTTP status 404"},
        {"500", 500, document({}).dump(), "", "HTTP status 500"},
        {"201 is not a release", 201, document({}).dump(), "", "HTTP status 201"},
        {"not JSON", 200, "<html>", "", "not valid JSON"},
        {"empty body", 200, "", "", "not valid JSON"},
        {"ill-formed UTF-8", 200, "{\"version\":\"1.5.0\",\"notes\":\"\xFF\"}", "", "not valid JSON"},
        {"number out of range", 200, "{\"version\":\"1.5.0\",\"size\":1e99999}", "", "not valid JSON"},
        {"not an object", 200, "[1]", "", "not a JSON object"},
        {"no version", 200, document({{"version", "<absent>"}}).dump(), "", "\"version\" is missing"},
        {"null version", 200, document({{"version", nullptr}}).dump(), "", "\"version\" is missing"},
        {"numeric version", 200, document({{"version", 15}}).dump(), "", "\"version\" is not a text"},
        {"invalid version", 200, document({{"version", "v1.5"}}).dump(), "", "\"v1.5\" is not a semantic version"},
        {"two-part version", 200, document({{"version", "1.5"}}).dump(), "", "is not a semantic version"},
        {"notes not text", 200, document({{"notes", 3}}).dump(), "", "\"notes\" is not a text"},
        {"date not text", 200, document({{"pub_date", 1772672822}}).dump(), "", "\"pub_date\" is not a text"},
        {"bad date", 200, document({{"pub_date", "2026-02-30T00:00:00Z"}}).dump(), "", "\"pub_date\""},
        {"no url", 200, document({{"url", "<absent>"}}).dump(), "", "\"url\" is missing"},
        {"http url", 200, document({{"url", "http://cdn.example.net/p"}}).dump(), "", "does not use https"},
        {"file url", 200, document({{"url", "file:///tmp/p"}}).dump(), "", "\"url\""},
        {"url with a blank", 200, document({{"url", "https://cdn.example.net/a b"}}).dump(), "", "blank"},
        {"url not an address", 200, document({{"url", "quz_assistant"}}).dump(), "", "not a valid address"},
        {"no signature", 200, document({{"signature", "<absent>"}}).dump(), "", "\"signature\" is missing"},
        {"signature not text", 200, document({{"signature", json::object()}}).dump(), "", "\"signature\" is not a text"},
        {"signature not a signature file", 200, document({{"signature", "RWQ="}}).dump(), "",
         "signature is not valid"},
    };
    // Versions compare against this one: 1.4.10 ranks above it by numeric order, 1.4.5-rc.1 below
    // it, and 1.4.5+linux.7 equal to it because build metadata is ignored, so only a higher
    // version yields a release.
    const auto running = *parse_semver("1.4.5");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is an error, or success holding either no release or the newer one; the whole
        // body must be valid JSON, so ill-formed UTF-8 or an out-of-range number is refused even
        // in a key such as "size".
        auto answer = release::read_answer(c.status, c.body, running);
        // An expected error is matched as a substring, and the case ends there.
        if (!c.error.empty()) {
            ASSERT_FALSE(answer.ok());
            EXPECT_NE(answer.error().message.find(c.error), std::string::npos) << answer.error().message;
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error().message;
        // An empty expected version means success with no release.
        if (c.version.empty()) {
            EXPECT_FALSE(answer.value().has_value());
            continue;
        }
        ASSERT_TRUE(answer.value().has_value());
        EXPECT_EQ(answer.value()->version, c.version);
    }
}

TEST(UpdaterRelease, ReleaseCarriesItsFields) {
    const auto running = *parse_semver("1.4.5");
    // The default document must give a release with every field carried over.
    auto full = release::read_answer(200, document({}).dump(), running);
    ASSERT_TRUE(full.ok() && full.value()) << (full.ok() ? "no update" : full.error().message);
    const Release& r = *full.value();
    EXPECT_EQ(r.notes, "修复若干问题");
    ASSERT_TRUE(r.date);
    EXPECT_EQ(r.date->year, 2026);
    // The fraction ".5" becomes 500000000 nanoseconds and "+08:00" becomes 28800 seconds of
    // offset.
    EXPECT_EQ(r.date->nanosecond, 500000000u);
    EXPECT_EQ(r.date->offset_seconds, 8 * 3600);
    EXPECT_EQ(r.package_url, "https://cdn.example.net/releases/1.5.0/quz_assistant");
    // The signature is kept as the full text of the file.
    EXPECT_EQ(r.signature, tool_signature());

    // Notes and date are optional: absent or null.
    for (const json& bare : {document({{"notes", "<absent>"}, {"pub_date", "<absent>"}}),
                             document({{"notes", nullptr}, {"pub_date", nullptr}})}) {
        // Absent and null notes and date both come back as nothing, and the release is still read.
        auto answer = release::read_answer(200, bare.dump(), running);
        ASSERT_TRUE(answer.ok() && answer.value()) << bare.dump();
        EXPECT_FALSE(answer.value()->notes);
        EXPECT_FALSE(answer.value()->date);
        EXPECT_EQ(answer.value()->version, "1.5.0");
    }
    // Empty notes are notes.
    auto empty = release::read_answer(200, document({{"notes", ""}}).dump(), running);
    ASSERT_TRUE(empty.ok() && empty.value());
    EXPECT_EQ(empty.value()->notes, "");
}

TEST(UpdaterRelease, DateTimes) {
    struct Case {
        const char* text;
        std::optional<ReleaseDateTime> expected;  // nothing: refused
    };
    // Builds the expected value in field order: year, month, day, hour, minute, second,
    // nanosecond, then offset in seconds.
    auto dt = [](std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s, std::uint32_t ns,
                 std::int32_t off) { return ReleaseDateTime{y, mo, d, h, mi, s, ns, off}; };
    // Accepted forms include lowercase t and z, -00:00 as offset zero, years 0000 to 9999, one to
    // nine fraction digits scaled to nanoseconds, and offsets up to 23:59; ".000000001" gives 1
    // nanosecond and -05:30 gives -19800 seconds.
    const std::vector<Case> cases = {
        {"2026-03-05T09:07:02.5+08:00", dt(2026, 3, 5, 9, 7, 2, 500000000, 28800)},
        {"1970-01-01T00:00:00Z", dt(1970, 1, 1, 0, 0, 0, 0, 0)},
        {"2026-03-05t09:07:02z", dt(2026, 3, 5, 9, 7, 2, 0, 0)},
        {"2024-02-29T23:59:59.000000001-05:30", dt(2024, 2, 29, 23, 59, 59, 1, -(5 * 3600 + 30 * 60))},
        {"2000-02-29T12:00:00.250+00:00", dt(2000, 2, 29, 12, 0, 0, 250000000, 0)},
        {"9999-12-31T23:59:59.999999999-00:00", dt(9999, 12, 31, 23, 59, 59, 999999999, 0)},
        {"0000-01-01T00:00:00+23:59", dt(0, 1, 1, 0, 0, 0, 0, 23 * 3600 + 59 * 60)},
        {"2023-02-29T00:00:00Z", std::nullopt},  // not a leap year
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2026-04-31T00:00:00Z", std::nullopt},
        {"2026-00-10T00:00:00Z", std::nullopt},
        {"2026-03-05 09:07:02Z", std::nullopt},
        {"2026-03-05T24:00:00Z", std::nullopt},
        {"2026-03-05T09:60:00Z", std::nullopt},
        {"2026-03-05T09:07:60Z", std::nullopt},  // no leap second
        {"2026-03-05T09:07:02.Z", std::nullopt},
        {"2026-03-05T09:07:02.1234567891Z", std::nullopt},  // finer than nanoseconds
        {"2026-03-05T09:07:02", std::nullopt},              // no offset
        {"2026-03-05T09:07:02+0800", std::nullopt},
        {"2026-03-05T09:07:02+24:00", std::nullopt},
        {"2026-03-05T09:07:02+08:60", std::nullopt},
        {"2026-03-05T09:07:02Z ", std::nullopt},
        {"2026-03-05", std::nullopt},
        {"20260305T090702Z", std::nullopt},
        {"+10000-01-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    // Refused inputs cover day counts per month and the leap-year rule (2000 and 2024 pass, 1900
    // and 2023 fail), out-of-range fields, a space separator, missing or unseparated offsets,
    // trailing text and five-digit years.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = release::parse_date_time(c.text);
        if (!c.expected) {
            ASSERT_FALSE(parsed.ok());
            EXPECT_NE(parsed.error().message.find("is not an RFC 3339 date-time"), std::string::npos)
                << parsed.error().message;
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        const auto& got = parsed.value();
        const auto& want = *c.expected;
        // std::tie compares the six calendar and clock fields at once; nanosecond and offset are
        // checked apart so a failure names them.
        EXPECT_EQ(std::tie(got.year, got.month, got.day, got.hour, got.minute, got.second),
                  std::tie(want.year, want.month, want.day, want.hour, want.minute, want.second));
        EXPECT_EQ(got.nanosecond, want.nanosecond);
        EXPECT_EQ(got.offset_seconds, want.offset_seconds);
    }
}

// The list follows semantic-version precedence: a pre-release ranks below its release, numeric
// identifiers compare as numbers (beta.2 before beta.11) and below alphanumeric ones (1.4.5-0
// before 1.4.5-rc.1), and a longer identifier list wins when the shorter is its prefix (alpha
// before alpha.1).
TEST(UpdaterRelease, VersionPrecedence) {
    // Each ranks below the next.
    const std::vector<std::string> ascending = {
        "0.9.9",         "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
        "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",  "1.0.0",            "1.0.1",
        "1.4.5-0",       "1.4.5-rc.1",  "1.4.5",         "1.4.10",           "1.10.0",
        "2.0.0-0.3.7",   "2.0.0-x.7.z.92", "2.0.0",      "10.0.0",
    };
    // Every ordered pair is compared, each entry with itself too: 19 entries give 361 comparisons,
    // the sign must agree with list order, and zero may appear only when i equals j.
    for (std::size_t i = 0; i < ascending.size(); ++i)
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            const auto a = parse_semver(ascending[i]), b = parse_semver(ascending[j]);
            ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
            // Only the sign of compare's result is checked, never its size.
            const int order = vantle::config::compare(*a, *b);
            EXPECT_EQ(order < 0, i < j) << ascending[i] << " vs " << ascending[j];
            EXPECT_EQ(order == 0, i == j) << ascending[i] << " vs " << ascending[j];
        }
    // Build metadata does not count.
    EXPECT_EQ(vantle::config::compare(*parse_semver("1.4.5+a"), *parse_semver("1.4.5+b.2")), 0);
    EXPECT_EQ(vantle::config::compare(*parse_semver("1.4.6-rc.1+x"), *parse_semver("1.4.6-rc.1")), 0);
}

}  // namespace
