// The updater's commands for the page ("plugin:updater|<command>"), behind the page module
// `updater` of window.__VANTLE__.
//
// | command              | arguments                | result                                           |
// |----------------------|--------------------------|--------------------------------------------------|
// | check                | {options?} (not read)    | null, or {rid, currentVersion, version, date, body} |
// | download             | {rid, onEvent: channel}  | null once the package has arrived and verified   |
// | install              | {rid}                    | never answers: the program restarts into it      |
// | download_and_install | {rid, onEvent: channel}  | never answers: the program restarts into it      |
//
// - check asks a new updater of the application; an update is held as a resource of the
//   calling window (released by plugin:resources|close or when the page goes). `date` is the
//   release's publication time in RFC 3339 form ("2026-03-05T09:07:02.5+08:00") or null;
//   `body` its notes or null.
// - onEvent receives, in order, {"event":"Progress","data":{"downloaded","total"}} for every
//   chunk (`downloaded` that chunk's length, `total` the declared length or 0), then
//   {"event":"Downloaded"}: for download once the package is verified, for
//   download_and_install once it is installed, right before the restart.
// - install installs the package that download of the same rid verified; only a verified
//   package can be installed at all. A failure answers with the updater's text and leaves the
//   installed program as it was.
// - Calls on one rid run one after the other.
#include <cstdio>

#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::facilities {
namespace {

// An update the page holds: its updater, the release it found and, after download, the package.
class UpdateResource : public Resource {
public:
    UpdateResource(std::unique_ptr<Updater> updater, Release release)
        : updater(std::move(updater)), release(std::move(release)) {}
    std::mutex mutex;  // one operation at a time
    std::unique_ptr<Updater> updater;
    Release release;
    std::unique_ptr<DownloadedPackage> package;
};

std::string two(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", v);
    return text;
}

std::string rfc3339(const ReleaseDateTime& d) {
    char year[32];
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(d.year));
    std::string text = std::string(year) + "-" + two(d.month) + "-" + two(d.day) + "T" + two(d.hour) + ":" +
                       two(d.minute) + ":" + two(d.second);
    if (d.nanosecond) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(d.nanosecond));
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    const long long offset = d.offset_seconds;
    const unsigned long long magnitude = offset < 0 ? static_cast<unsigned long long>(-offset) : offset;
    text += (offset < 0 ? "-" : "+") + two(unsigned(magnitude / 3600)) + ":" + two(unsigned(magnitude / 60 % 60));
    if (magnitude % 60) text += ":" + two(unsigned(magnitude % 60));
    return text;
}

Json progress(std::uint64_t chunk, std::optional<std::uint64_t> total) {
    return Json{{"event", "Progress"}, {"data", {{"downloaded", chunk}, {"total", total.value_or(0)}}}};
}

// Runs the body as a task. An error escaping it rejects the call; the restart, which never
// returns, is left alone.
void spawn(const std::shared_ptr<Invoke>& call, std::function<void(Invoke&)> body) {
    auto task = [call, body = std::move(body)]() mutable {
        auto own = std::move(call);
        try {
            body(*own);
        } catch (const std::exception& e) {
            own->reject(std::string("command ") + own->name() + " failed: " + e.what());
        }
    };
    if (call->app()) call->app()->spawn(std::move(task));
    else task();
}

std::shared_ptr<UpdateResource> update_of(Invoke& call, ResourceTable& resources) {
    auto rid = detail::rid_arg(call);
    if (!rid) return nullptr;
    auto update = resources.get<UpdateResource>(call.window_label(), *rid);
    if (!update) call.reject("unknown resource id " + std::to_string(*rid));
    return update;
}

std::optional<Channel> channel_of(Invoke& call) {
    auto channel = call.channel("onEvent");
    if (!channel) call.reject(invalid_args_message(call.name(), "onEvent", "expected a channel"));
    return channel;
}

// Downloads and verifies into update.package; false (the call rejected) on failure.
bool download(Invoke& call, UpdateResource& update, const Channel& channel) {
    update.package.reset();
    auto package = update.updater->download(
        update.release, [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
            (void)channel.send(progress(chunk, total));  // a page that stopped listening changes nothing
        },
        {});
    if (!package) {
        call.reject(package.error().message);
        return false;
    }
    update.package = std::move(package).value();
    return true;
}

// Installs update.package and restarts; answers only a failure.
void install(Invoke& call, UpdateResource& update, const std::optional<Channel>& channel) {
    auto package = std::move(update.package);
    if (!package) {
        call.reject("the update has not been downloaded: call download first");
        return;
    }
    if (auto installed = update.updater->install(*package); !installed) {
        call.reject(installed.error().message);
        return;
    }
    package.reset();
    if (channel) (void)channel->send(Json{{"event", "Downloaded"}});
    call.app()->restart();
}

}  // namespace

void add_updater_commands(Facilities& facilities, std::shared_ptr<ResourceTable> resources) {
    facilities.add("plugin:updater|check", [resources](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        spawn(call, [resources](Invoke& call) {
            auto updater = call.app()->updater();
            if (!updater) return call.reject(updater.error().message);
            auto release = updater.value()->check();
            if (!release) return call.reject(release.error().message);
            if (!release.value()) return call.resolve(nullptr);
            Release found = std::move(*release.value());
            Json info{{"currentVersion", call.app()->context().package.version.to_string()},
                      {"version", found.version},
                      {"date", found.date ? Json(rfc3339(*found.date)) : Json(nullptr)},
                      {"body", found.notes ? Json(*found.notes) : Json(nullptr)}};
            auto rid = resources->add(call.window_label(),
                                      std::make_shared<UpdateResource>(std::move(updater).value(), std::move(found)));
            if (!rid)
                return call.reject("too many open resources (at most " +
                                   std::to_string(ResourceTable::kMaxPerOwner) + ")");
            info["rid"] = *rid;
            call.resolve(std::move(info));
        });
    });

    facilities.add("plugin:updater|download", [resources](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto update = update_of(*call, *resources);
        if (!update) return;
        auto channel = channel_of(*call);
        if (!channel) return;
        spawn(call, [update, channel = *channel](Invoke& call) {
            std::lock_guard lock(update->mutex);
            if (!download(call, *update, channel)) return;
            (void)channel.send(Json{{"event", "Downloaded"}});
            call.resolve(nullptr);
        });
    });

    facilities.add("plugin:updater|install", [resources](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto update = update_of(*call, *resources);
        if (!update) return;
        spawn(call, [update](Invoke& call) {
            std::lock_guard lock(update->mutex);
            install(call, *update, std::nullopt);
        });
    });

    facilities.add("plugin:updater|download_and_install",
                   [resources](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
                       auto update = update_of(*call, *resources);
                       if (!update) return;
                       auto channel = channel_of(*call);
                       if (!channel) return;
                       spawn(call, [update, channel = *channel](Invoke& call) {
                           std::lock_guard lock(update->mutex);
                           if (download(call, *update, channel)) install(call, *update, channel);
                       });
                   });
}

}  // namespace vantle::shell::facilities
