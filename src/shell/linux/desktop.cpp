/*
 * Backs the page's facility commands with the Linux desktop through GIO and GLib. It opens
 * addresses with the default handler or a named desktop application, reveals files through the
 * file manager's D-Bus service and falls back to opening their folders, and reads the user's
 * special folders and the autostart folder. add_desktop_facilities wires these functions, the
 * shared resource table and the picked-or-dropped scopes into the facility groups. Small deleters
 * free GLib strings and unref GObjects, and take_error turns a GError into an Error and frees it.
 */
#include "src/shell/linux/desktop.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <filesystem>
#include <set>

#include "src/shell/linux/process.hpp"
#include "src/shell/linux/xdg_autostart.hpp"

namespace vantle::shell::linux_desktop {

using facilities::UserDirs;
namespace {

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GChars = std::unique_ptr<gchar, GFree>;
struct GUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using GObj = std::unique_ptr<T, GUnref>;

// Frees the GError. The fallback text is used when the error is null or carries no message.
Error take_error(GError* error, std::string_view fallback) {
    std::string text = error && error->message ? error->message : std::string(fallback);
    if (error) g_error_free(error);
    return Error{std::move(text)};
}

Status launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return take_error(error, "no application handles it");
    return {};
}

// The error is reported through the out-parameter. g_filename_to_uri rejects relative paths.
std::optional<std::string> file_uri(const std::string& path, Error& error) {
    GError* e = nullptr;
    GChars uri(g_filename_to_uri(path.c_str(), nullptr, &e));
    if (!uri) {
        error = take_error(e, "not a local path");
        return std::nullopt;
    }
    return std::string(uri.get());
}

}  // namespace

Status open_uri(const std::string& url, const std::optional<std::string>& with) {
    if (!with) return launch_default(url);
    // For example, "editor" becomes "editor.desktop", while "editor.desktop" stays as it is.
    std::string id = with->ends_with(".desktop") ? *with : *with + ".desktop";
    GObj<GDesktopAppInfo> app(g_desktop_app_info_new(id.c_str()));
    if (!app) return Error{"no application " + *with};
    // A one-node list on the stack pointing at url's buffer, which must stay valid during the
    // launch call below.
    GList uris{const_cast<char*>(url.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch_uris(G_APP_INFO(app.get()), &uris, nullptr, &error))
        return take_error(error, "the application did not start");
    return {};
}

Status reveal_items(const std::vector<std::string>& paths) {
    Error error;
    std::vector<std::string> uris;
    // The first path that cannot become a URI fails the whole call before the bus is contacted.
    for (const auto& path : paths) {
        auto uri = file_uri(path, error);
        if (!uri) return error;
        uris.push_back(std::move(*uri));
    }
    GError* e = nullptr;
    GObj<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e));
    if (bus) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& uri : uris) g_variant_builder_add(&items, "s", uri.c_str());
        // Waits up to 5 seconds. The second argument, the startup id, is empty.
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    // e may come from the failed bus connection or from the failed call.
    if (e) g_error_free(e);
    // No file manager answers on the bus: open the folder of each item instead.
    std::set<std::string> folders;
    // The set removes duplicate folders: /a/x and /a/y open /a only once.
    for (const auto& path : paths) folders.insert(std::filesystem::path(path).parent_path().string());
    Status result;
    bool any = false;
    for (const auto& folder : folders) {
        auto uri = file_uri(folder, error);
        Status opened = uri ? launch_default(*uri) : Status(error);
        any = any || opened.ok();
        // Keeps the first failure. If any folder opens, the call reports success.
        if (!opened && result.ok()) result = opened;
    }
    return any ? Status{} : result;
}

UserDirs user_dirs() {
    // Null or empty strings from GLib become nullopt.
    auto text = [](const gchar* s) { return s && *s ? std::optional<std::string>(s) : std::nullopt; };
    auto special = [&](GUserDirectory which) { return text(g_get_user_special_dir(which)); };
    UserDirs dirs;
    dirs.home = text(g_get_home_dir());
    dirs.temp = text(g_get_tmp_dir());
    dirs.download = special(G_USER_DIRECTORY_DOWNLOAD);
    dirs.desktop = special(G_USER_DIRECTORY_DESKTOP);
    dirs.documents = special(G_USER_DIRECTORY_DOCUMENTS);
    dirs.pictures = special(G_USER_DIRECTORY_PICTURES);
    dirs.videos = special(G_USER_DIRECTORY_VIDEOS);
    return dirs;
}

std::string autostart_folder() {
    GChars folder(g_build_filename(g_get_user_config_dir(), "autostart", nullptr));
    return folder.get();
}

void add_desktop_facilities(Facilities& table, std::shared_ptr<facilities::ResourceTable> resources,
                            std::shared_ptr<const config::ScopeExtensions> picked_or_dropped,
                            std::vector<std::string> autostart_args) {
    using namespace shell::facilities;
    add_resources_commands(table, resources);
    add_fs_commands(table, FsDeps{resources, picked_or_dropped});
    add_path_commands(table, PathDeps{user_dirs()});
    std::shared_ptr<LoginItems> login_items;
    // With an empty folder no login items are provided, and the autostart group gets null.
    if (std::string folder = autostart_folder(); !folder.empty()) login_items = std::make_shared<XdgAutostart>(folder);
    add_autostart_commands(table, AutostartDeps{std::move(login_items), executable_path(), std::move(autostart_args)});
    // open_uri and reveal_items are passed as function pointers, together with the scopes for
    // picked or dropped files.
    add_opener_commands(table, OpenerDeps{&open_uri, &reveal_items, std::move(picked_or_dropped)});
    add_updater_commands(table, resources);
}

}  // namespace vantle::shell::linux_desktop
