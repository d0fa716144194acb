/*
 * Keeps GTK's prefer-dark setting in step with the desktop's color scheme and reports changes in
 * the resulting appearance. DesktopAppearance lives as object data on the GtkApplication. It reads
 * the scheme from the settings portal over D-Bus while the portal answers, and otherwise from
 * GNOME's interface settings. Whenever either source changes, it rewrites
 * gtk-application-prefer-dark-theme. AppearanceWatch listens to that property and to the theme
 * name, and calls its handler only when is_dark_appearance changes.
 */
#include "src/shell/gtk/appearance.hpp"

#include <optional>
#include <string>
#include <utility>

#include "src/shell/gtk/c_entry.hpp"

namespace vantle::shell::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr guint32 kPreferDark = 1;  // 0: no preference, 2: prefer light

constexpr const char* kGnomeInterface = "org.gnome.desktop.interface";
constexpr const char* kPreferDarkProperty = "gtk-application-prefer-dark-theme";

// The portal's answers come wrapped in one variant or, from older portals, two.
GVariant* unwrap(GVariant* value) {
    // Takes its own reference first, so the caller's value stays untouched. Each step trades the
    // held reference for the inner one, so a variant of a variant of a uint32 yields the uint32
    // after two steps. The caller owns the result.
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    return inner;
}

// Null when the unwrapped value is not a uint32. A malformed answer then leaves the cached scheme
// as it was.
std::optional<guint32> scheme_of(GVariant* value) {
    GVariantPtr inner(unwrap(value));
    if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(inner.get());
}

class DesktopAppearance {
public:
    // GNOME's setting is read and watched only when its schema is installed and has a color-scheme
    // key. Without a bus, that setting alone decides, or nothing does and the appearance stays
    // light.
    DesktopAppearance(GDBusConnection* bus) : cancellable_(g_cancellable_new()) {
        if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
            GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterface, TRUE);
            if (schema && g_settings_schema_has_key(schema, kColorScheme)) {
                gnome_.reset(g_settings_new_full(schema, nullptr, nullptr));
                gnome_changed_ = connect_owned(
                    gnome_.get(), "changed::color-scheme",
                    G_CALLBACK(+[](GSettings*, gchar*, gpointer p) { static_cast<DesktopAppearance*>(p)->apply(); }), this);
            }
            if (schema) g_settings_schema_unref(schema);
        }
        // The subscription and the name watch both carry this pointer without a destroy notify,
        // which is why the destructor undoes both.
        if (bus) {
            bus_ = retain(bus);
            subscription_ = g_dbus_connection_signal_subscribe(
                bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kAppearance,
                G_DBUS_SIGNAL_FLAGS_NONE, &DesktopAppearance::on_setting_changed, this, nullptr);
            watch_ = g_bus_watch_name_on_connection(
                bus, kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                [](GDBusConnection*, const gchar*, const gchar*, gpointer p) {
                    // A portal that appears, or reappears, is read again.
                    static_cast<DesktopAppearance*>(p)->read_portal();
                },
                [](GDBusConnection*, const gchar*, gpointer p) {
                    // Once the portal is gone its cached value is dropped, and GNOME's setting
                    // decides again.
                    auto* self = static_cast<DesktopAppearance*>(p);
                    self->portal_.reset();
                    self->apply();
                },
                this, nullptr);
            // Also when the portal does not run yet: the bus starts it.
            read_portal();
        }
        // Applies GNOME's setting right away, since the portal's answer arrives later and
        // asynchronously.
        apply();
    }

    ~DesktopAppearance() {
        // Cancelling first makes a pending Read finish with G_IO_ERROR_CANCELLED. on_read checks
        // for that before it touches the deleted object.
        g_cancellable_cancel(cancellable_.get());
        if (watch_) g_bus_unwatch_name(watch_);
        if (subscription_) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    }

private:
    void read_portal() {
        g_dbus_connection_call(bus_.get(), kPortalName, kPortalPath, kSettingsInterface, "Read",
                               g_variant_new("(ss)", kAppearance, kColorScheme), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(), &DesktopAppearance::on_read, this);
    }

    static void on_read(GObject* bus, GAsyncResult* result, gpointer p) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw));
        GErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // gone
        auto* self = static_cast<DesktopAppearance*>(p);
        if (!reply) return;  // no portal, or one without the setting: GNOME's setting holds
        // The reply has type (v). Child 0 is the variant that holds the scheme, which scheme_of
        // unwraps however deeply it is nested.
        GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        if (auto scheme = scheme_of(value.get())) {
            self->portal_ = scheme;
            self->apply();
        }
    }

    static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer p) {
        auto* self = static_cast<DesktopAppearance*>(p);
        // The subscription already filters on the appearance namespace, but the namespace and key
        // are still compared here, so only color-scheme changes update the cache.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const gchar* space = nullptr;
        const gchar* key = nullptr;
        GVariant* raw = nullptr;
        g_variant_get(parameters, "(&s&sv)", &space, &key, &raw);
        GVariantPtr value(raw);
        if (g_strcmp0(space, kAppearance) != 0 || g_strcmp0(key, kColorScheme) != 0) return;
        if (auto scheme = scheme_of(value.get())) {
            self->portal_ = scheme;
            self->apply();
        }
    }

    // While the portal's value is cached it decides alone: any value other than kPreferDark means
    // light. Otherwise GNOME's color-scheme string must be exactly prefer-dark, and with neither
    // source the answer is light.
    bool prefers_dark() const {
        if (portal_) return *portal_ == kPreferDark;
        if (!gnome_) return false;
        GCharPtr scheme(g_settings_get_string(gnome_.get(), kColorScheme));
        return g_strcmp0(scheme.get(), "prefer-dark") == 0;
    }

    // Writes the property only when it differs, so an unchanged scheme emits no notify signal to
    // AppearanceWatch.
    void apply() {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return;
        const gboolean dark = prefers_dark();
        gboolean now = FALSE;
        g_object_get(settings, kPreferDarkProperty, &now, nullptr);
        if (now != dark) g_object_set(settings, kPreferDarkProperty, dark, nullptr);
    }

    GPtr<GCancellable> cancellable_;
    GPtr<GDBusConnection> bus_;
    GPtr<GSettings> gnome_;
    SignalConnection gnome_changed_;
    guint subscription_ = 0, watch_ = 0;
    std::optional<guint32> portal_;  // what the portal says, while one answers
};

}  // namespace

void follow_desktop_appearance(GtkApplication* application, GDBusConnection* bus) {
    // The DesktopAppearance is deleted when the application drops this data, either by finalizing
    // or by storing another value under the same key.
    g_object_set_data_full(G_OBJECT(application), "vantle-desktop-appearance", new DesktopAppearance(bus),
                           [](gpointer p) { delete static_cast<DesktopAppearance*>(p); });
}

// Dark when GTK prefers dark, when the theme name ends in -dark (Adwaita-dark), or when GTK_THEME
// ends in :dark (Adwaita:dark). Without default settings it is false.
bool is_dark_appearance() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return false;
    gboolean dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, kPreferDarkProperty, &dark, "gtk-theme-name", &theme, nullptr);
    GCharPtr name(theme);
    // A theme that is dark by name, or GTK_THEME's ":dark" variant, is dark too.
    if (dark || (name && g_str_has_suffix(name.get(), "-dark"))) return true;
    const gchar* forced = g_getenv("GTK_THEME");
    return forced && g_str_has_suffix(forced, ":dark");
}

AppearanceWatch::AppearanceWatch(std::function<void(bool dark)> on_change)
    : on_change_(std::move(on_change)), last_(is_dark_appearance()) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    prefer_dark_ = connect_owned(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(&on_notify), this);
    theme_name_ = connect_owned(settings, "notify::gtk-theme-name", G_CALLBACK(&on_notify), this);
}

void AppearanceWatch::on_notify(GObject*, GParamSpec*, gpointer p) {
    auto* self = static_cast<AppearanceWatch*>(p);
    const bool dark = is_dark_appearance();
    // Both properties share this handler, and only a change in the combined result gets through.
    // For example, switching the theme from Adwaita to Adwaita-dark while prefer-dark is already
    // set reports nothing.
    if (dark == self->last_) return;
    self->last_ = dark;
    guarded("a theme change", [&] { self->on_change_(dark); });
}

}  // namespace vantle::shell::gtk
