// The tray icon as a StatusNotifierItem on the D-Bus session bus: the tray item of the page's
// tray commands (src/shell/commands) on this platform.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>
#include <string>

#include "config/app_config.hpp"
#include "src/shell/commands/tray_primitives.hpp"
#include "src/shell/gtk/gobject_ptr.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell::gtk {

// Main thread. Activate is a left click (press, then release), SecondaryActivate a middle
// click and ContextMenu a right click.
class SniTray : public commands::TrayItem {
public:
    using Dispatch = std::function<void(const TrayEvent&)>;

    // Exports the item on `bus` and registers it with the watcher whenever one is present.
    // `object_path` is where the item lives on the bus; the first tray takes the usual one.
    static Result<std::shared_ptr<SniTray>> create(GDBusConnection* bus, const config::TraySettings& settings,
                                                   const config::Picture& icon,
                                                   std::string object_path = "/StatusNotifierItem");
    ~SniTray() override;

    std::string id() const override { return settings_.id; }
    void set_on_event(TrayHandler handler) override;

    // Called by the application with its handle, to deliver events to the handler.
    void set_app(std::weak_ptr<App> app) { app_ = std::move(app); }
    const std::string& bus_name() const noexcept { return bus_name_; }

    // Main thread; each change is announced to the tray host.
    void set_icon(const config::Picture& icon) override;
    // The picture also by name, from the icon folder `theme_path` (a symbolic icon, which tray
    // hosts tint to suit the panel); the pixmap stays for hosts that show pictures only. A new
    // picture (set_icon) drops the name.
    void set_icon_name(std::string theme_path, std::string name);
    void set_tooltip(std::string tooltip) override;
    void set_title(std::optional<std::string> title) override;
    void set_visible(bool visible) override;
    void set_menu_on_left_click(bool on) override;

private:
    SniTray(GDBusConnection* bus, config::TraySettings settings, const config::Picture& icon, std::string path);
    void announce(const char* signal, GVariant* args = nullptr);
    void deliver(const TrayEvent& event);
    void register_with_watcher();
    GVariant* property(const gchar* name);
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self);

    GPtr<GDBusConnection> bus_;
    config::TraySettings settings_;
    std::vector<std::uint8_t> icon_rgba_;
    std::uint32_t icon_width_ = 0, icon_height_ = 0;
    std::string icon_theme_path_, icon_name_;
    bool visible_ = true;
    std::string object_path_;
    std::string bus_name_;
    guint object_id_ = 0, name_id_ = 0, watch_id_ = 0;
    std::mutex mutex_;
    TrayHandler handler_;
    std::weak_ptr<App> app_;
};

}  // namespace vantle::shell::gtk
