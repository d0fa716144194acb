// The page's "tray" commands, written against the backend's tray primitives. The commands and
// their arguments are listed at the top of tray_commands.cpp.
#pragma once

#include <memory>

#include "src/shell/bridge.hpp"
#include "src/shell/commands/menu_primitives.hpp"
#include "src/shell/commands/tray_primitives.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::commands {

struct TrayCommandDeps {
    std::shared_ptr<TrayPrimitives> trays;
    std::shared_ptr<IconSource> icons;
    std::shared_ptr<facilities::ResourceTable> resources;
};

void add_tray_commands(Facilities& facilities, TrayCommandDeps deps);

// What the page's handler of a tray icon receives for an event of the icon with this id.
Json tray_event_json(const std::string& id, const TrayEvent& event);

}  // namespace vantle::shell::commands
