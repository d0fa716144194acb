// Everything fixed when the host is built: configuration, package information and the
// application context the window shell is built from.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "asset_table.hpp"
#include "icons.hpp"
#include "permissions.hpp"
#include "semver.hpp"
#include "url.hpp"

namespace vantle::config {

enum class TitleBarStyle { Visible, Transparent, Overlay };

struct WindowSettings {
    // identity and content
    std::string label;
    std::string url;
    std::string title;
    bool create = true;
    // size and position, logical units
    double width = 0, height = 0;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    std::optional<bool> prevent_overflow;
    // behaviour
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, maximized = false;
    bool visible = true, focus = true, focusable = true;
    bool decorations = true, shadow = true, transparent = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool accept_first_mouse = false;
    bool always_on_top = false, always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    // web view
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool javascript_disabled = false;
    bool zoom_hotkeys_enabled = false;
    bool allow_link_preview = true;
    bool general_autofill_enabled = true;
    bool use_https_scheme = false;
    bool browser_extensions_enabled = false;
    bool disable_input_accessory_view = false;
};

struct TraySettings {
    std::string id;
    std::string icon_file;
    bool icon_as_template = true;
    bool menu_on_left_click = true;
    std::optional<std::string> title;
    std::string tooltip;
};

// Texts of the program that the window shell shows or uses.
struct ShellTexts {
    std::string program_name = "quz_assistant";  // the executable's name, the program's class
    std::string ok_label = "确定";               // a message box's button
    std::string close_button = "关闭";           // the title-bar buttons
    std::string minimize_button = "最小化";
    std::string zoom_button = "缩放";
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    // whoever holds the rights, named in the About panel's notice
    std::string rights_holder;
    std::vector<WindowSettings> windows;
    std::string security_policy;
    TraySettings tray;
    bool with_global_api = true;
    bool private_platform_interfaces = false;
    std::string frontend_dist;
    Url dev_url;
    std::vector<std::string> icons;
    // plug-in name -> settings; "updater" holds the UpdaterSettings object
    std::map<std::string, nlohmann::json> plugins;
    ShellTexts texts;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    AppConfiguration config;
    AssetTable assets;
    const Picture* default_window_icon;
    const Picture* tray_icon;
    PackageInfo package;
    PermissionCatalogues catalogues;
    CommandPermissions permissions;
    std::span<const std::string_view> page_scripts;
};

// A fatal error of the context constructor (its report is the message).
struct ContextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Builds the complete context from the three constant tables the build step generated.
// Throws ContextError when a constant does not parse.
AppContext make_app_context(const AssetMapData* assets, std::span<const CspHash> script_hashes,
                            const PageHashMapData* page_hashes);

// The security policy text with the two build-time hosts.
std::string security_policy_text(std::string_view service_host, std::string_view content_host);

}  // namespace vantle::config
