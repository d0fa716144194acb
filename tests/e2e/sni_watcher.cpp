// A stand-in for the desktop's tray host in the end-to-end tests: owns
// org.kde.StatusNotifierWatcher on the session bus and prints one line per event on standard
// output, so a test can see the program register its tray icon:
//   ready                          the name is owned
//   registered <service> <sender>  an item called RegisterStatusNotifierItem
// Ends on SIGTERM or SIGINT, or with status 1 if the name cannot be owned.
#include <cstdio>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <glib-unix.h>

namespace {

// Parsed in main and registered whole; the signals other than StatusNotifierItemRegistered are
// declared but never emitted.
constexpr const char* kInterface = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// State shared with every callback through the user-data pointer; items only grows, duplicates
// included, and nothing removes an entry.
struct Watcher {
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::vector<std::string> items;
    int status = 0;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Any method, RegisterStatusNotifierHost included, gets an empty reply; only item registration is
// logged, recorded and announced.
void method_call(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                 const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* watcher = static_cast<Watcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        watcher->items.emplace_back(service);
        // sender is the caller's unique bus name, so a test can match a line such as "registered
        // /StatusNotifierItem :1.42" to its own connection.
        say(std::string("registered ") + service + " " + sender);
        // Emitted on the path and interface the call arrived at, carrying the service string
        // exactly as given.
        g_dbus_connection_emit_signal(connection, nullptr, path, interface, "StatusNotifierItemRegistered",
                                      g_variant_new("(s)", service), nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer data) {
    auto* watcher = static_cast<Watcher*>(data);
    // Items come back in registration order, so a service registered twice appears twice.
    if (g_strcmp0(name, "RegisteredStatusNotifierItems") == 0) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        for (const auto& item : watcher->items) g_variant_builder_add(&items, "s", item.c_str());
        return g_variant_builder_end(&items);
    }
    // Reports a host as registered whether or not RegisterStatusNotifierHost was ever called.
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

// Runs before the name is requested, so /StatusNotifierWatcher exists when "ready" is printed; a
// registration failure ends with status 1.
void bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* watcher = static_cast<Watcher*>(data);
    GDBusInterfaceVTable vtable{};
    vtable.method_call = method_call;
    vtable.get_property = get_property;
    GError* error = nullptr;
    if (!g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", watcher->node->interfaces[0], &vtable,
                                           watcher, nullptr, &error)) {
        say(std::string("error ") + error->message);
        g_error_free(error);
        watcher->status = 1;
        g_main_loop_quit(watcher->loop);
    }
}

void name_acquired(GDBusConnection*, const gchar*, gpointer) { say("ready"); }

// Also runs when the session bus cannot be reached or the name is already held, giving status 1.
void name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* watcher = static_cast<Watcher*>(data);
    say(std::string("error cannot own ") + name);
    watcher->status = 1;
    g_main_loop_quit(watcher->loop);
}

gboolean quit(gpointer data) {
    g_main_loop_quit(static_cast<Watcher*>(data)->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
    Watcher watcher;
    watcher.loop = g_main_loop_new(nullptr, FALSE);
    watcher.node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    g_unix_signal_add(SIGTERM, quit, &watcher);
    g_unix_signal_add(SIGINT, quit, &watcher);
    // Without flags this neither replaces a current owner nor allows replacement, so if the name
    // is taken, name_lost fires.
    guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 bus_acquired, name_acquired, name_lost, &watcher, nullptr);
    // Runs until a signal or a failure; afterwards the name, the parsed XML and the loop are
    // released.
    g_main_loop_run(watcher.loop);
    g_bus_unown_name(owner);
    g_dbus_node_info_unref(watcher.node);
    g_main_loop_unref(watcher.loop);
    return watcher.status;
}
