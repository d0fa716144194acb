// The page's "menu" commands, written against the backend's menu primitives. The commands and
// their arguments are listed at the top of menu_commands.cpp.
#pragma once

#include <memory>
#include <string>

#include "src/shell/bridge.hpp"
#include "src/shell/commands/menu_primitives.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::commands {

struct MenuCommandDeps {
    std::shared_ptr<MenuPrimitives> parts;
    std::shared_ptr<IconSource> icons;
    // The table the page's menus and entries are held in, by resource id.
    std::shared_ptr<facilities::ResourceTable> resources;
    // The title of the application's menu in the standard menu bar.
    std::string product_name;
};

void add_menu_commands(Facilities& facilities, MenuCommandDeps deps);

// The picture an icon argument names: an image resource id, a file path (under the file-system
// scope) or the file's bytes.
Result<RgbaPicture> icon_argument(IconSource& icons, const Invoke& call, const Json& value);

}  // namespace vantle::shell::commands
