// The Linux desktop behind the page's plug-in commands: GIO for opening addresses and for the
// file manager's D-Bus interface, GLib for the user's folders, the XDG autostart folder for
// launch at login. No GTK here: any backend on Linux installs these.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::linux_desktop {

// g_app_info_launch_default_for_uri, or the named application's GDesktopAppInfo.
Status open_uri(const std::string& url, const std::optional<std::string>& with);
// org.freedesktop.FileManager1.ShowItems on the session bus; when no file manager answers,
// the folder of each item is opened instead.
Status reveal_items(const std::vector<std::string>& paths);
// g_get_home_dir, g_get_tmp_dir and g_get_user_special_dir.
facilities::UserDirs user_dirs();
// g_get_user_config_dir() + "/autostart".
std::string autostart_folder();

// Every facility group with this desktop behind it. `resources` is shared with the resources
// group; `autostart_args` are the launch-at-login plug-in's arguments.
void add_desktop_facilities(Facilities& facilities, std::shared_ptr<facilities::ResourceTable> resources,
                            std::shared_ptr<const config::ScopeExtensions> picked_or_dropped,
                            std::vector<std::string> autostart_args);

}  // namespace vantle::shell::linux_desktop
