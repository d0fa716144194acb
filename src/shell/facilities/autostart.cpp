// Launch at login ("plugin:autostart|<command>"): one entry of the desktop's login items
// (LoginItems), named by the application identifier.
//
// | command    | arguments | result |
// |------------|-----------|--------|
// | enable     | {}        | null   |
// | disable    | {}        | null   |
// | is_enabled | {}        | bool   |
//
// - enable records this program with the plug-in's arguments under the product name,
//   replacing whatever entry the identifier had.
// - disable removes it; no entry is fine.
// - is_enabled is true when the entry is in effect and starts this program.
#include <filesystem>

#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::facilities {
namespace {

using Shared = std::shared_ptr<Invoke>;

struct Entry {
    std::string identifier;
    std::string name;  // the product name
};

std::optional<Entry> entry_of(Invoke& call, const AutostartDeps& deps) {
    if (!deps.items || !call.app()) {
        call.reject("the autostart folder is unknown");
        return std::nullopt;
    }
    const auto& config = call.app()->context().config;
    if (config.identifier.empty() || config.identifier.find('/') != std::string::npos) {
        call.reject("the application identifier cannot name an autostart entry");
        return std::nullopt;
    }
    return Entry{config.identifier, config.product_name};
}

}  // namespace

void add_autostart_commands(Facilities& facilities, AutostartDeps deps) {
    auto shared = std::make_shared<const AutostartDeps>(std::move(deps));
    auto add = [&](const char* command, std::function<void(Invoke&, const AutostartDeps&)> body) {
        facilities.add(std::string("plugin:autostart|") + command,
                       [shared, body](const Shared& call, const config::AccessScope&) {
                           detail::run_async(call, [call, shared, body] { body(*call, *shared); });
                       });
    };

    add("enable", [](Invoke& call, const AutostartDeps& deps) {
        auto entry = entry_of(call, deps);
        if (!entry) return;
        if (!std::filesystem::path(deps.executable).is_absolute())
            return call.reject("failed to enable launch at login: the program's path is unknown");
        std::vector<std::string> argv{deps.executable};
        argv.insert(argv.end(), deps.args.begin(), deps.args.end());
        if (auto added = deps.items->add(entry->identifier, entry->name, argv); !added)
            return call.reject("failed to enable launch at login: " + added.error().message);
        call.resolve(nullptr);
    });

    add("disable", [](Invoke& call, const AutostartDeps& deps) {
        auto entry = entry_of(call, deps);
        if (!entry) return;
        if (auto removed = deps.items->remove(entry->identifier); !removed)
            return call.reject("failed to disable launch at login: " + removed.error().message);
        call.resolve(nullptr);
    });

    add("is_enabled", [](Invoke& call, const AutostartDeps& deps) {
        auto entry = entry_of(call, deps);
        if (entry) call.resolve(deps.items->starts(entry->identifier, deps.executable));
    });
}

}  // namespace vantle::shell::facilities
