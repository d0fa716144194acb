// A stand-in for the desktop portal's settings in the end-to-end tests: owns
// org.freedesktop.portal.Desktop on the session bus and offers org.freedesktop.portal.Settings
// at /org/freedesktop/portal/desktop with one setting, org.freedesktop.appearance color-scheme
// (0 no preference, 1 prefer dark, 2 prefer light).
//
// Usage: e2e_portal_settings <color-scheme>
// Standard input, one command a line:
//   set <n>     the setting becomes n; SettingChanged is announced
// Standard output, one line per event:
//   ready              the name is owned
//   read <how>         a program read the setting (how: Read, ReadOne or ReadAll)
//   changed <n>        after "set": the signal is out
// Ends on SIGTERM, SIGINT or the end of standard input, or with status 1 if the name cannot
// be owned.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gio/gio.h>
#include <glib-unix.h>

namespace {

// Object path where the Settings object is registered and from which SettingChanged is emitted, so
// a client that reads here also hears the changes here.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterfaceName = "org.freedesktop.portal.Settings";
// The one namespace and key this server knows; Read and ReadOne with any other pair get a NotFound
// error.
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Parsed once in main; bus_acquired registers interfaces[0], so the Settings interface has to stay
// the first one in this text.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// State every callback reaches through its user-data pointer: the loop to stop, the parsed
// interface, the connection (null until bus_acquired, and while null, "set" lines are ignored),
// the current value and the exit status.
struct Portal {
    GMainLoop* loop = nullptr;
    GDBusNodeInfo* node = nullptr;
    GDBusConnection* bus = nullptr;
    guint32 scheme = 0;
    int status = 0;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Logs every call as "read <method>" before any check, so a test also sees calls that end in
// NotFound.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    std::string name = method;
    say("read " + name);
    // Ignores the namespaces argument and always returns the one namespace with its one key, e.g.
    // {"org.freedesktop.appearance": {"color-scheme": <uint32 1>}} for scheme 1.
    if (name == "ReadAll") {
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
        g_variant_builder_open(&all, G_VARIANT_TYPE("{sa{sv}}"));
        g_variant_builder_add(&all, "s", kNamespace);
        g_variant_builder_open(&all, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&all, "{sv}", kKey, g_variant_new_uint32(portal->scheme));
        g_variant_builder_close(&all);
        g_variant_builder_close(&all);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
        return;
    }
    const gchar* space = nullptr;
    const gchar* key = nullptr;
    // Only Read and ReadOne get here, and both take two strings; "&s" borrows them from
    // parameters, so nothing is freed.
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (g_strcmp0(space, kNamespace) != 0 || g_strcmp0(key, kKey) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                   "Requested setting not found");
        return;
    }
    // With scheme 1, ReadOne replies (v) holding uint32 1, and Read replies (v) holding a variant
    // that holds uint32 1.
    GVariant* value = g_variant_new_uint32(portal->scheme);
    // Read answers the value in one more variant, as the portal has always done.
    if (name == "Read") value = g_variant_new_variant(value);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                       gpointer) {
    // version is the only property; any other name gets UnknownProperty.
    if (g_strcmp0(name, "version") == 0) return g_variant_new_uint32(2);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

// GDBus runs this before requesting the name, so the object is exported by the time name_acquired
// prints "ready"; a registration failure ends the program with status 1.
void bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    // Kept so on_input can emit SettingChanged on the same connection.
    portal->bus = connection;
    GDBusInterfaceVTable vtable{};
    vtable.method_call = method_call;
    vtable.get_property = get_property;
    GError* error = nullptr;
    if (!g_dbus_connection_register_object(connection, kPath, portal->node->interfaces[0], &vtable, portal, nullptr,
                                           &error)) {
        say(std::string("error ") + error->message);
        g_error_free(error);
        portal->status = 1;
        g_main_loop_quit(portal->loop);
    }
}

void name_acquired(GDBusConnection*, const gchar*, gpointer) { say("ready"); }

// Also runs when the session bus cannot be reached or the name is held elsewhere, ending with
// status 1.
void name_lost(GDBusConnection*, const gchar* name, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    say(std::string("error cannot own ") + name);
    portal->status = 1;
    g_main_loop_quit(portal->loop);
}

// Reads one line per wakeup; end of input or a read error stops the loop, which is how closing
// standard input ends the program.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* portal = static_cast<Portal*>(data);
    gchar* line = nullptr;
    GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(portal->loop);
        return G_SOURCE_REMOVE;
    }
    // g_strstrip trims in place, so "  set 2\n" becomes "set 2"; lines that are not "set" commands
    // are dropped silently.
    std::string text = line ? g_strstrip(line) : "";
    g_free(line);
    if (text.rfind("set ", 0) == 0 && portal->bus) {
        // strtoul reads leading digits and gives 0 when there are none, so "set dark" sets 0 and
        // "set 2x" sets 2.
        portal->scheme = guint32(std::strtoul(text.c_str() + 4, nullptr, 10));
        g_dbus_connection_emit_signal(portal->bus, nullptr, kPath, kInterfaceName, "SettingChanged",
                                      g_variant_new("(ssv)", kNamespace, kKey, g_variant_new_uint32(portal->scheme)),
                                      nullptr);
        // Flushing before printing means the signal has left the connection by the time the test
        // reads "changed".
        g_dbus_connection_flush_sync(portal->bus, nullptr, nullptr);
        say("changed " + std::to_string(portal->scheme));
    }
    return G_SOURCE_CONTINUE;
}

gboolean quit(gpointer data) {
    g_main_loop_quit(static_cast<Portal*>(data)->loop);
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    Portal portal;
    // Without an argument the scheme stays 0; a non-numeric argument also gives 0.
    if (argc > 1) portal.scheme = guint32(std::strtoul(argv[1], nullptr, 10));
    portal.loop = g_main_loop_new(nullptr, FALSE);
    portal.node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    // The signal handlers only quit the loop, so the cleanup after g_main_loop_run also runs on
    // SIGTERM and SIGINT.
    g_unix_signal_add(SIGTERM, quit, &portal);
    g_unix_signal_add(SIGINT, quit, &portal);
    GIOChannel* input = g_io_channel_unix_new(0);
    // Descriptor 0 is standard input; HUP and ERR are watched too, so a closed pipe wakes
    // on_input, which then sees EOF.
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &portal);
    guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                                 bus_acquired, name_acquired, name_lost, &portal, nullptr);
    // Runs until a signal, the end of input, or a failure in bus_acquired or name_lost; only those
    // failures set status to 1.
    g_main_loop_run(portal.loop);
    g_bus_unown_name(owner);
    g_io_channel_unref(input);
    g_dbus_node_info_unref(portal.node);
    g_main_loop_unref(portal.loop);
    return portal.status;
}
