/*
 * Reads the update server's answer into a Release. parse_document checks the JSON fields: a
 * semantic "version", optional "notes" and "pub_date", an https "url" without blanks or control
 * characters, and a "signature" that must parse as a minisign signature. The signature's text is
 * stored but not verified here. parse_date_time reads "pub_date" as an RFC 3339 date-time with an
 * optional fraction and a "Z" or ±HH:MM offset. read_answer turns HTTP 204 into no release and
 * HTTP 200 into a release only when it is newer than the running version; every other status is an
 * error.
 */
#include "src/shell/facilities/release.hpp"

#include <nlohmann/json.hpp>

#include <string>

#include "config/url.hpp"
#include "src/shell/facilities/minisign.hpp"

namespace vantle::shell::release {
namespace {

Error date_error(std::string_view text, std::string_view why) {
    return Error{"the release's \"pub_date\" \"" + std::string(text) + "\" is not an RFC 3339 date-time: " +
                 std::string(why)};
}

// `count` decimal digits at `at`, or nothing.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
    // When the text is too short this returns nothing, so later index checks never read past the
    // end.
    if (at + count > text.size()) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + unsigned(text[i] - '0');
    }
    return value;
}

// For example, 2024 and 2000 are leap years, but 1900 is not.
bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned days_in(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be from 1 to 12; parse_date_time checks this before calling.
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

const nlohmann::json* field(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    // A JSON null counts as absent, so "notes": null means no notes and "version": null is
    // reported as missing.
    return it == doc.end() || it->is_null() ? nullptr : &*it;
}

Error field_error(const char* key, std::string_view why) {
    return Error{"the release's \"" + std::string(key) + "\" " + std::string(why)};
}

}  // namespace

Result<ReleaseDateTime> parse_date_time(std::string_view text) {
    // 0123456789012345678
    // YYYY-MM-DDTHH:MM:SS
    ReleaseDateTime out;
    auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // All three digit reads succeed only when the text has at least 10 characters, so indexes 4
    // and 7 are in range.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-')
        return date_error(text, "the date is not YYYY-MM-DD");
    if (*month < 1 || *month > 12) return date_error(text, "the month is out of range");
    // For example, 2023-02-29 fails, because 2023 is not a leap year and February has 28 days.
    if (*day < 1 || *day > days_in(*year, *month)) return date_error(text, "the day is out of range");
    if (text.size() < 11 || (text[10] != 'T' && text[10] != 't'))
        return date_error(text, "the date is not followed by \"T\" and a time");
    auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // Reading the seconds needs at least 19 characters, which keeps indexes 13 and 16 in range.
    if (!hour || !minute || !second || text[13] != ':' || text[16] != ':')
        return date_error(text, "the time is not HH:MM:SS");
    // A leap second, :60, is refused.
    if (*hour > 23 || *minute > 59 || *second > 59) return date_error(text, "the time is out of range");
    out.year = *year;
    out.month = *month;
    out.day = *day;
    out.hour = *hour;
    out.minute = *minute;
    out.second = *second;

    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        std::size_t count = 0;
        std::uint32_t nanos = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count) {
            if (count == 9) return date_error(text, "the fraction has more than nine digits");
            nanos = nanos * 10 + std::uint32_t(text[at] - '0');
        }
        if (count == 0) return date_error(text, "the fraction has no digits");
        // Short fractions are padded to nanoseconds. For example, ".5" reads as 5 with one digit,
        // and eight multiplications by 10 make 500000000.
        for (; count < 9; ++count) nanos *= 10;
        out.nanosecond = nanos;
    }

    // The offset is whatever remains after the seconds or the fraction; an empty remainder fails
    // the size check below.
    const std::string_view zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        out.offset_seconds = 0;
    } else {
        auto hours = digits(zone, 1, 2), minutes = digits(zone, 4, 2);
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !hours || !minutes || zone[3] != ':')
            return date_error(text, "the time is not followed by \"Z\" or an offset +HH:MM or -HH:MM");
        if (*hours > 23 || *minutes > 59) return date_error(text, "the offset is out of range");
        // For example, "+05:30" gives 5 × 3600 + 30 × 60 = 19800 seconds, and a leading "-" makes
        // that -19800.
        const std::int32_t seconds = std::int32_t(*hours * 3600 + *minutes * 60);
        out.offset_seconds = zone[0] == '-' ? -seconds : seconds;
    }
    return out;
}

Result<Release> parse_document(std::string_view text) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {  // a syntax error, or a number out of range
        std::string why = e.what();
        // This drops the library's bracketed exception prefix, up to and including the first "] ".
        if (auto cut = why.find("] "); cut != std::string::npos) why.erase(0, cut + 2);
        return Error{"the update server's answer is not valid JSON: " + why};
    }
    if (!doc.is_object()) return Error{"the update server's answer is not a JSON object"};

    Release out;
    const auto* version = field(doc, "version");
    if (!version) return field_error("version", "is missing");
    if (!version->is_string()) return field_error("version", "is not a text");
    out.version = version->get<std::string>();
    std::string why;
    // An invalid version is refused here, which lets read_answer rely on parse_semver succeeding
    // later.
    if (!config::parse_semver(out.version, &why))
        return field_error("version", "\"" + out.version + "\" is not a semantic version: " + why);

    if (const auto* notes = field(doc, "notes")) {
        if (!notes->is_string()) return field_error("notes", "is not a text");
        out.notes = notes->get<std::string>();
    }

    if (const auto* date = field(doc, "pub_date")) {
        if (!date->is_string()) return field_error("pub_date", "is not a text");
        auto parsed = parse_date_time(date->get_ref<const std::string&>());
        if (!parsed) return parsed.error();
        out.date = parsed.value();
    }

    const auto* url = field(doc, "url");
    if (!url) return field_error("url", "is missing");
    if (!url->is_string()) return field_error("url", "is not a text");
    out.package_url = url->get<std::string>();
    // Bytes are read as unsigned, so spaces, control bytes and DEL are refused, while bytes 0x80
    // and above pass on to the address parser.
    for (unsigned char c : out.package_url)
        if (c <= ' ' || c == 0x7F) return field_error("url", "\"" + out.package_url + "\" holds a blank or a control character");
    auto address = config::parse_url(out.package_url, &why);
    if (!address) return field_error("url", "\"" + out.package_url + "\" is not a valid address: " + why);
    if (address->scheme != "https") return field_error("url", "\"" + out.package_url + "\" does not use https");

    const auto* signature = field(doc, "signature");
    if (!signature) return field_error("signature", "is missing");
    if (!signature->is_string()) return field_error("signature", "is not a text");
    out.signature = signature->get<std::string>();
    // A malformed signature is refused early; the parsed form is then dropped, and out.signature
    // keeps the raw text.
    if (auto parsed = minisign::parse_signature(out.signature); !parsed) return parsed.error();
    return out;
}

Result<std::optional<Release>> read_answer(long status, std::string_view body, const config::SemVer& running) {
    // 204 means the server has no release to offer, which is a success with nothing in it.
    if (status == 204) return std::optional<Release>{};
    if (status != 200)
        return Error{"the update server answered with HTTP status " + std::to_string(status) + " instead of a release"};
    auto release = parse_document(body);
    if (!release) return release.error();
    // parse_document already accepted this version text, so the dereference is valid.
    auto version = config::parse_semver(release->version);
    // A release with an equal or older version counts as no update.
    if (config::compare(*version, running) <= 0) return std::optional<Release>{};
    return std::optional<Release>(std::move(release.value()));
}

}  // namespace vantle::shell::release
