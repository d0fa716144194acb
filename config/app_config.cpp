/*
 * Assembles the application context from fixed build settings: product names, one main window, the
 * tray, a security policy built from the service and content hosts, the development server
 * address, packaging icons, updater settings, the embedded asset table, package information and
 * permissions. The development address, the version and the permission set are parsed in turn; any
 * failure throws ContextError, so no partly built context is returned. The context refers to the
 * icon pictures and the page-script list rather than holding them as members.
 */
#include "app_config.hpp"

#include <utility>

#include "build_settings.hpp"
#include "page_scripts.hpp"

namespace vantle::config {
namespace {

// Opens at 1000 by 680, can shrink to 360 by 500 and is centred. Fields not set here keep their
// WindowSettings defaults, so the window stays resizable, decorated and closable.
WindowSettings main_window_settings() {
    WindowSettings w;
    w.label = "main";
    w.url = "index.html";
    w.title = "砚澜助手";
    w.create = true;
    w.width = 1000;
    w.height = 680;
    w.min_width = 360;
    w.min_height = 500;
    w.center = true;
    w.visible = true;
    w.focus = true;
    w.title_bar_style = TitleBarStyle::Visible;
    w.drag_drop_enabled = true;
    w.incognito = false;
    w.zoom_hotkeys_enabled = false;
    return w;
}

// The menu opens on a left click. The tooltip repeats the window title's text.
TraySettings tray_settings() {
    TraySettings t;
    t.id = "main-tray";
    t.icon_file = "icons/tray_icon.png";
    t.icon_as_template = true;
    t.menu_on_left_click = true;
    t.tooltip = "砚澜助手";
    return t;
}

}  // namespace

std::string security_policy_text(std::string_view service_host, std::string_view content_host) {
    const std::string service_https = "https://" + std::string(service_host);
    const std::string service_wss = "wss://" + std::string(service_host);
    const std::string content_https = "https://" + std::string(content_host);
    const std::string dev_socket = "ws://localhost:1420";
    const std::string local_asset_host = "https://asset.localhost";
    return "default-src 'self'; "
           "connect-src " + service_wss + " " + service_https + " " + dev_socket +
           " wss: ws: data: blob: " + content_https + "; "
           "img-src 'self' asset: " + local_asset_host + " " + service_https + " " +
           content_https + " data: blob:; "
           "media-src 'self' blob: asset: " + local_asset_host + " " + service_https + " " +
           content_https + "; "
           "script-src 'self' blob:; "
           "worker-src 'self' blob:; "
           "style-src 'self' 'unsafe-inline'";
}

// The error string is shared by the three parses and is read only after a parse reports failure.
// Configuration comes first because step 7 parses config.version.
AppContext make_app_context(const AssetMapData* assets, std::span<const CspHash> script_hashes,
                            const PageHashMapData* page_hashes) {
    AppConfiguration config;
    // 1. names
    config.product_name = "砚澜助手";
    config.version = VANTLE_VERSION_TEXT;
    config.identifier = "com.quzassistant";
    config.rights_holder = VANTLE_RIGHTS_HOLDER;
    // 2. window, policy, tray
    config.windows.push_back(main_window_settings());
    config.security_policy = security_policy_text(VANTLE_SERVICE_HOST, VANTLE_CONTENT_HOST);
    config.tray = tray_settings();
    config.with_global_api = true;
    config.private_platform_interfaces = false;
    // 3. development server address
    std::string error;
    // On failure parse_url leaves its reason in error, and the reason is appended to the thrown
    // message.
    auto dev = parse_url(VANTLE_DEV_URL, &error);
    if (!dev) throw ContextError("invalid development server address: " + error);
    config.dev_url = std::move(*dev);
    // 4. front-end folder and packaging icons
    config.frontend_dist = "../dist";
    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
    // 5. updater settings
    config.plugins["updater"] = nlohmann::json{
        {"active", true},
        {"dialog", false},
        {"endpoints", nlohmann::json::array({std::string(VANTLE_UPDATER_SCHEME) + "://" +
                                             VANTLE_SERVICE_HOST +
                                             "/api/updates/{{target}}/{{current_version}}"})},
        {"pubkey", VANTLE_UPDATE_PUBKEY},
    };
    // 6. embedded assets, one object
    AssetTable table(EmbeddedAssets{assets, script_hashes, page_hashes});
    keep_asset_buffers_on_heap();
    // 7. package information
    auto version = parse_semver(config.version, &error);
    // The text parsed here is VANTLE_VERSION_TEXT, by way of config.version. The package version
    // and the configured version therefore always come from the same text.
    if (!version) throw ContextError("invalid version \"" + config.version + "\": " + error);
    PackageInfo package{"砚澜助手", std::move(*version), VANTLE_AUTHORS,
                        "砚澜助手 - AI Agent Desktop Client", "quz-assistant"};
    // 8. permission catalogues, then the permission set
    PermissionCatalogues catalogues = make_permission_catalogues();
    // The permissions are built while catalogues is still intact, because the return statement
    // moves catalogues into the context.
    auto permissions = make_command_permissions(catalogues, &error);
    if (!permissions) throw ContextError("invalid permission set: " + error);
    // 9. icons and page scripts, referred to
    return AppContext{std::move(config), table,  &default_window_icon(), &tray_icon(),
                      std::move(package), std::move(catalogues), std::move(*permissions),
                      page_scripts()};
}

}  // namespace vantle::config
