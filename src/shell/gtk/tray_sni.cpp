/*
 * Publishes a tray icon as a StatusNotifierItem object on a D-Bus connection and answers the
 * host's property reads from fields that the setters keep current. create registers the object
 * using the parsed interface description, owns a bus name that is unique within the process, and
 * watches for the watcher so that register_with_watcher runs each time one appears. Incoming
 * method calls are answered immediately and turned into click events, which deliver passes to the
 * handler together with the application. Each setter updates its field and emits the matching New*
 * signal so the host reads the property again; the destructor undoes the watch, the name and the
 * registration.
 */
#include "src/shell/gtk/tray_sni.hpp"

#include <unistd.h>

#include <atomic>

#include "src/shell/gtk/c_entry.hpp"
#include "src/shell/gtk/gobject_ptr.hpp"

namespace vantle::shell::gtk {
namespace {

// The default object path: an item here is announced to the watcher by its bus name alone, and an
// item at any other path is announced by its path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Only the first interface of this description is registered, so GDBus rejects property reads and
// method calls that it does not list before they reach on_get_property or on_method.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// ARGB32 in network byte order, as the protocol carries pictures.
GVariant* pixmap_array(const config::Picture& picture) {
    // Builds a one-element a(iiay) array holding the width, the height and the converted pixels.
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // Pixel count. For example, a 16x16 picture gives n = 256 pixels and a 1024-byte buffer.
    const std::size_t n = std::size_t(picture.width) * picture.height;
    auto* argb = static_cast<guint8*>(g_malloc(n * 4));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* px = picture.rgba.data() + i * 4;
        // Moves alpha to the front. An RGBA pixel of 10,20,30,255 becomes 255,10,20,30.
        argb[i * 4 + 0] = px[3];
        argb[i * 4 + 1] = px[0];
        argb[i * 4 + 2] = px[1];
        argb[i * 4 + 3] = px[2];
    }
    // The variant takes ownership of argb and releases it with g_free when it is dropped, so the
    // buffer is not freed here.
    GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE("ay"), argb, n * 4, TRUE, g_free, argb);
    // The @ay form inserts the bytes variant created above rather than building a new one from raw
    // data.
    g_variant_builder_add(&pixmaps, "(ii@ay)", gint(picture.width), gint(picture.height), bytes);
    return g_variant_builder_end(&pixmaps);
}

// The empty pixmap list used for the overlay, attention and tooltip pictures, which this item
// never supplies.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Copies the icon's pixels into the tray's own vector, so the caller's Picture does not need to
// outlive the call.
SniTray::SniTray(GDBusConnection* bus, config::TraySettings settings, const config::Picture& icon, std::string path)
    : bus_(retain(bus)), settings_(std::move(settings)),
      icon_rgba_(icon.rgba.begin(), icon.rgba.end()), icon_width_(icon.width), icon_height_(icon.height),
      object_path_(std::move(path)) {}

Result<std::shared_ptr<SniTray>> SniTray::create(GDBusConnection* bus, const config::TraySettings& settings,
                                                 const config::Picture& icon, std::string object_path) {
    // Fails before any object exists, so there is nothing to undo.
    if (!bus) return Error{"no D-Bus session bus for the tray icon"};
    // Shared by every tray in the process. Its increment below gives each tray a distinct bus-name
    // suffix.
    static std::atomic<int> counter{0};
    // Uses new directly because the constructor is private, which keeps make_shared from reaching
    // it.
    std::shared_ptr<SniTray> tray(new SniTray(bus, settings, icon, std::move(object_path)));

    GError* raw = nullptr;
    std::unique_ptr<GDBusNodeInfo, decltype(&g_dbus_node_info_unref)> node(g_dbus_node_info_new_for_xml(kIntrospection, &raw),
                                                                         &g_dbus_node_info_unref);
    GErrorPtr error(raw);
    if (!node) return Error{std::string("tray icon interface: ") + error->message};
    // Static because GDBus keeps the pointer for as long as the object stays registered. The
    // set-property slot is null because every property is read-only.
    static const GDBusInterfaceVTable vtable = {&SniTray::on_method, &SniTray::on_get_property, nullptr, {}};
    raw = nullptr;
    // The user data is the bare tray pointer with no free function, so the destructor must
    // unregister the object before the tray goes away.
    tray->object_id_ = g_dbus_connection_register_object(bus, tray->object_path_.c_str(), node->interfaces[0], &vtable,
                                                         tray.get(), nullptr, &raw);
    node.reset();
    error.reset(raw);
    // A registration id of 0 marks failure, and error is then set.
    if (tray->object_id_ == 0) return Error{std::string("cannot create the tray icon: ") + error->message};

    // For example, process 4242 gives its first tray the name "org.kde.StatusNotifierItem-4242-1".
    tray->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // No callbacks are passed, so the outcome of acquiring the name is not observed here.
    tray->name_id_ = g_bus_own_name_on_connection(bus, tray->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  nullptr, nullptr, nullptr, nullptr);
    // The appeared callback runs when the watcher is already present and again whenever it
    // reappears, so the item registers again after the watcher restarts. Nothing happens when the
    // watcher vanishes.
    tray->watch_id_ = g_bus_watch_name_on_connection(
        bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            guarded("the tray's watcher", [&] { static_cast<SniTray*>(self)->register_with_watcher(); });
        },
        nullptr, tray.get(), nullptr);
    return tray;
}

// The watch is removed first so that no watcher callback can reach a tray being destroyed. The
// registration is removed last.
SniTray::~SniTray() {
    if (watch_id_) g_bus_unwatch_name(watch_id_);
    if (name_id_) g_bus_unown_name(name_id_);
    if (object_id_) g_dbus_connection_unregister_object(bus_.get(), object_id_);
}

void SniTray::register_with_watcher() {
    // The usual path is implied by the bus name; another one is handed over as the path.
    const std::string service = object_path_ == kItemPath ? bus_name_ : object_path_;
    // The call is fire-and-forget: there is no callback, and a failed registration goes unnoticed
    // until the watcher appears again.
    g_dbus_connection_call(bus_.get(), kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", service.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void SniTray::set_on_event(TrayHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Copies the handler under the lock and calls it outside the lock, so a handler that calls
// set_on_event does not deadlock.
void SniTray::deliver(const TrayEvent& event) {
    TrayHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    // The event is dropped when no handler is set or the application is already gone.
    auto app = app_.lock();
    if (handler && app) handler(app, event);
}

void SniTray::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant*, GDBusMethodInvocation* invocation, gpointer p) {
    auto* self = static_cast<SniTray*>(p);
    // The reply is sent before any event is dispatched, so the caller never waits on the handler.
    // Scroll is answered too but produces no event.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    guarded("a tray click", [&] {
        std::string_view m(method);
        // Each activation arrives as a full click: Down, then Up, for the same button.
        auto click = [self](MouseButton b) {
            self->deliver(TrayClick{b, ButtonState::Down});
            self->deliver(TrayClick{b, ButtonState::Up});
        };
        if (m == "Activate") click(MouseButton::Left);
        else if (m == "SecondaryActivate") click(MouseButton::Middle);
        else if (m == "ContextMenu") click(MouseButton::Right);
    });
}

GVariant* SniTray::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer p) {
    // A null fallback is given to guarded for property reads.
    return guarded("a tray property", static_cast<GVariant*>(nullptr),
                   [&] { return static_cast<SniTray*>(p)->property(name); });
}

// Builds a new variant on every read, so the host always sees the current fields. An unlisted name
// yields nullptr.
GVariant* SniTray::property(const gchar* name) {
    std::string_view n(name);
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string(settings_.id.c_str());
    // Uses the tooltip when no title is set.
    if (n == "Title") return g_variant_new_string(settings_.title.value_or(settings_.tooltip).c_str());
    // Uses the same strings that set_visible sends with NewStatus.
    if (n == "Status") return g_variant_new_string(visible_ ? "Active" : "Passive");
    if (n == "WindowId") return g_variant_new_int32(0);
    // Empty after set_icon, until set_icon_name supplies a name again.
    if (n == "IconName") return g_variant_new_string(icon_name_.c_str());
    if (n == "IconThemePath") return g_variant_new_string(icon_theme_path_.c_str());
    if (n == "OverlayIconName" || n == "AttentionIconName") return g_variant_new_string("");
    // Converts the stored pixels on each read.
    if (n == "IconPixmap") return pixmap_array(config::Picture{icon_rgba_, icon_width_, icon_height_});
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return empty_pixmaps();
    if (n == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), settings_.tooltip.c_str(), "");
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);  // no menu: every click is ours
    // A placeholder menu path goes with ItemIsMenu being false.
    if (n == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
    return nullptr;
}

void SniTray::announce(const char* signal, GVariant* args) {
    // A null destination broadcasts the signal. A null args value sends a signal without
    // arguments.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, object_path_.c_str(), kItemInterface, signal, args, nullptr);
}

// Clears the icon name and theme path so that only the new pixmap describes the icon. The host
// reads it again after NewIcon.
void SniTray::set_icon(const config::Picture& icon) {
    icon_rgba_.assign(icon.rgba.begin(), icon.rgba.end());
    icon_width_ = icon.width;
    icon_height_ = icon.height;
    icon_name_.clear();
    icon_theme_path_.clear();
    announce("NewIcon");
}

void SniTray::set_icon_name(std::string theme_path, std::string name) {
    icon_theme_path_ = std::move(theme_path);
    icon_name_ = std::move(name);
    announce("NewIcon");
}

void SniTray::set_tooltip(std::string tooltip) {
    settings_.tooltip = std::move(tooltip);
    announce("NewToolTip");
}

void SniTray::set_title(std::optional<std::string> title) {
    settings_.title = std::move(title);
    announce("NewTitle");
}

// The new status travels with the signal, and the Status property returns the same value
// afterwards.
void SniTray::set_visible(bool visible) {
    visible_ = visible;
    announce("NewStatus", g_variant_new("(s)", visible ? "Active" : "Passive"));
}

// Only stored in the settings. No signal is emitted because the host is not told about this
// setting.
void SniTray::set_menu_on_left_click(bool on) { settings_.menu_on_left_click = on; }

}  // namespace vantle::shell::gtk
