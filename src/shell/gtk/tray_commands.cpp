// The page's tray commands on GTK: the rules in src/shell/commands over StatusNotifierItems on
// the session bus.
#include "src/shell/commands/tray_commands.hpp"

#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {

// The backend's half of the tray commands: it runs bodies on the main thread, makes
// StatusNotifierItem trays on the application's bus connection, and keeps made trays in the app's
// trays_ map, guarded by trays_mutex_.
class GtkTrayPrimitives : public commands::TrayPrimitives {
public:
    explicit GtkTrayPrimitives(GtkApp& app) : app_(app) {}

    // Blocks until body has run on the main thread. Once the loop has ended, this throws
    // MainLoopEnded, because the result is void.
    void run(const std::function<void()>& body) override { app_.main_.invoke(body); }
    config::TraySettings defaults() override { return app_.context_.config.tray; }
    config::Picture default_icon() override { return *app_.context_.tray_icon; }
    // Pre-increment under the lock, so the first tray gets 1 and no two trays share a number.
    unsigned next_number() override {
        std::lock_guard lock(app_.trays_mutex_);
        return ++app_.trays_made_;
    }
    // The number makes the object path unique: number 3 gives "/org/vantle/Tray3". The tray holds
    // only a weak pointer to the app, so it does not keep the app alive.
    Result<commands::TrayItemPtr> make(const config::TraySettings& settings, const config::Picture& icon, unsigned number) override {
        GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_.application()));
        auto tray = SniTray::create(bus, settings, icon, "/org/vantle/Tray" + std::to_string(number));
        if (!tray) return tray.error();
        tray.value()->set_app(app_.weak_from_this());
        return commands::TrayItemPtr(tray.value());
    }
    commands::TrayItemPtr find(const std::string& id) override {
        std::lock_guard lock(app_.trays_mutex_);
        auto it = app_.trays_.find(id);
        return it == app_.trays_.end() ? nullptr : it->second;
    }
    // An item that is not an SniTray is dropped without notice. An item kept under an id already
    // in use replaces the old one.
    void keep(const std::string& id, commands::TrayItemPtr item) override {
        auto tray = std::dynamic_pointer_cast<SniTray>(item);
        if (!tray) return;
        std::lock_guard lock(app_.trays_mutex_);
        app_.trays_[id] = std::move(tray);
    }
    // Removes the entry and hands it over, so the caller may hold the last reference.
    commands::TrayItemPtr take(const std::string& id) override {
        std::lock_guard lock(app_.trays_mutex_);
        auto it = app_.trays_.find(id);
        if (it == app_.trays_.end()) return nullptr;
        auto gone = std::move(it->second);
        app_.trays_.erase(it);
        return gone;
    }

private:
    GtkApp& app_;
};

// Uses the same cached icon source as the menu commands.
void GtkApp::add_tray_commands() {
    commands::add_tray_commands(facilities_, {std::make_shared<GtkTrayPrimitives>(*this), icon_source(), resources_});
}

}  // namespace vantle::shell::gtk
