// The update check: check_update asks a new updater for a newer release; check_for_update is
// the page's command around it. Nothing is kept between calls.
#include <cstdio>

#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

std::string two_digits(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", value);
    return text;
}

}  // namespace

std::string release_date_text(const shell::ReleaseDateTime& d) {
    // date: the year with at least four digits, "+" from 10000 on
    char year[32];
    if (d.year > 9999)
        std::snprintf(year, sizeof year, "+%lld", static_cast<long long>(d.year));
    else if (d.year < 0)
        std::snprintf(year, sizeof year, "-%04llu", static_cast<unsigned long long>(-(d.year + 1)) + 1);
    else
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(d.year));
    std::string text = std::string(year) + "-" + two_digits(d.month) + "-" + two_digits(d.day);

    // time: the hour as it is, the fraction's nine digits without their trailing zeros
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(d.nanosecond));
    std::string digits = fraction;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    text += " " + std::to_string(d.hour) + ":" + two_digits(d.minute) + ":" + two_digits(d.second) + "." + digits;

    // offset: sign, hours, minutes, seconds
    const long long offset = d.offset_seconds;
    const unsigned long long west = offset < 0 ? static_cast<unsigned long long>(-offset) : 0;
    const unsigned long long magnitude = offset < 0 ? west : static_cast<unsigned long long>(offset);
    text += offset < 0 ? " -" : " +";
    text += two_digits(unsigned(magnitude / 3600)) + ":" + two_digits(unsigned(magnitude / 60 % 60)) + ":" +
            two_digits(unsigned(magnitude % 60));
    return text;
}

UpdateInfo update_info(const shell::Release& release) {
    UpdateInfo info;
    info.version = release.version;
    info.body = release.notes;
    if (release.date) info.date = release_date_text(*release.date);
    return info;
}

shell::Json to_json(const UpdateInfo& info) {
    // nlohmann's objects keep their keys sorted: body, date, version
    shell::Json out = shell::Json::object();
    out["body"] = info.body ? shell::Json(*info.body) : shell::Json(nullptr);
    out["date"] = info.date ? shell::Json(*info.date) : shell::Json(nullptr);
    out["version"] = info.version;
    return out;
}

shell::Result<std::optional<UpdateInfo>> check_update(shell::App& app) {
    auto updater = app.updater();
    if (!updater) return updater.error();
    auto release = updater.value()->check();
    if (!release) return release.error();
    if (!release.value()) return std::optional<UpdateInfo>();
    // the answer is a copy; the updater goes when this returns
    return std::optional<UpdateInfo>(update_info(*release.value()));
}

CommandResult check_for_update(const shell::AppHandle& app) {
    auto outcome = check_update(*app);
    if (!outcome) return outcome.error();
    if (!outcome.value()) return shell::Json(nullptr);
    return to_json(*outcome.value());
}

void write_stdout_line(const std::string& line) {
    // one call per line, so lines of flows that run at once do not mix
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vantle
