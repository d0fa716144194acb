// The page's "window", "webview" and "app" commands on GTK.
//
// Window and webview commands take {label} (default: the calling window) and answer sizes and
// positions in physical pixels: {width, height} and {x, y}.
#include <algorithm>

#include "src/shell/facilities/common.hpp"
#include "src/shell/gtk/appearance.hpp"
#include "src/shell/gtk/gtk_app.hpp"
#include "src/shell/gtk/window_frame.hpp"

namespace vantle::shell::gtk {
namespace {

constexpr std::string_view kShellVersion = "1.0.0";

Json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return Json{{"name", model ? Json(model) : Json(nullptr)},
                {"size", {{"width", g.width * scale}, {"height", g.height * scale}}},
                {"position", {{"x", g.x * scale}, {"y", g.y * scale}}},
                {"scaleFactor", scale}};
}

using WindowBody = std::function<Json(WebviewWindow&)>;

}  // namespace

void GtkApp::add_window_commands() {
    // Runs `body` on the main thread with the window the call names.
    auto on_window = [this](WindowBody body) {
        return [this, body = std::move(body)](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
            std::string label = call->window_label();
            if (auto l = call->args().find("label"); l != call->args().end() && l->is_string()) label = l->get<std::string>();
            main_.invoke([&] {
                auto window = webview_window(label);
                if (!window) {
                    call->reject("window not found: " + label);
                    return;
                }
                call->resolve(body(*window));
            });
        };
    };
    auto add = [&](const char* command, WindowBody body) {
        facilities_.add(std::string("plugin:window|") + command, on_window(std::move(body)));
    };
    auto widget = [](WebviewWindow& w) { return GTK_WIDGET(w.gtk_window()); };
    auto state = [widget](WebviewWindow& w) {
        GdkWindow* g = gtk_widget_get_window(widget(w));
        return g ? gdk_window_get_state(g) : GdkWindowState(0);
    };
    auto scale = [widget](WebviewWindow& w) { return gtk_widget_get_scale_factor(widget(w)); };

    add("close", [](WebviewWindow& w) { gtk_window_close(w.gtk_window()); return Json(nullptr); });
    add("hide", [widget](WebviewWindow& w) { gtk_widget_hide(widget(w)); return Json(nullptr); });
    add("show", [widget](WebviewWindow& w) { gtk_widget_show(widget(w)); return Json(nullptr); });
    add("minimize", [](WebviewWindow& w) { gtk_window_iconify(w.gtk_window()); return Json(nullptr); });
    add("set_focus", [](WebviewWindow& w) {
        gtk_window_present(w.gtk_window());
        gtk_widget_grab_focus(GTK_WIDGET(w.web_view()));
        return Json(nullptr);
    });
    add("internal_toggle_maximize", [](WebviewWindow& w) {
        if (gtk_window_is_maximized(w.gtk_window())) gtk_window_unmaximize(w.gtk_window());
        else gtk_window_maximize(w.gtk_window());
        return Json(nullptr);
    });
    add("start_dragging", [](WebviewWindow& w) {
        begin_move_by_pointer(w.gtk_window());
        return Json(nullptr);
    });
    add("title", [](WebviewWindow& w) { return Json(gtk_window_get_title(w.gtk_window()) ?: ""); });
    add("is_visible", [widget](WebviewWindow& w) { return Json(bool(gtk_widget_get_visible(widget(w)))); });
    add("is_focused", [](WebviewWindow& w) { return Json(bool(gtk_window_is_active(w.gtk_window()))); });
    add("is_decorated", [](WebviewWindow& w) { return Json(bool(gtk_window_get_decorated(w.gtk_window()))); });
    add("is_resizable", [](WebviewWindow& w) { return Json(bool(gtk_window_get_resizable(w.gtk_window()))); });
    add("is_maximizable", [](WebviewWindow& w) { return Json(bool(gtk_window_get_resizable(w.gtk_window()))); });
    add("is_minimizable", [](WebviewWindow&) { return Json(true); });
    add("is_closable", [](WebviewWindow& w) { return Json(bool(gtk_window_get_deletable(w.gtk_window()))); });
    add("is_enabled", [widget](WebviewWindow& w) { return Json(bool(gtk_widget_get_sensitive(widget(w)))); });
    add("is_maximized", [](WebviewWindow& w) { return Json(bool(gtk_window_is_maximized(w.gtk_window()))); });
    add("is_minimized", [state](WebviewWindow& w) { return Json((state(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); });
    add("is_fullscreen", [](WebviewWindow& w) { return Json(w.is_fullscreen()); });
    add("is_always_on_top", [state](WebviewWindow& w) { return Json((state(w) & GDK_WINDOW_STATE_ABOVE) != 0); });
    add("scale_factor", [scale](WebviewWindow& w) { return Json(scale(w)); });
    add("theme", [](WebviewWindow&) { return Json(is_dark_appearance() ? "dark" : "light"); });
    add("inner_size", [scale](WebviewWindow& w) {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &a);
        return Json{{"width", a.width * scale(w)}, {"height", a.height * scale(w)}};
    });
    add("outer_size", [scale](WebviewWindow& w) {
        int width = 0, height = 0;
        gtk_window_get_size(w.gtk_window(), &width, &height);
        return Json{{"width", width * scale(w)}, {"height", height * scale(w)}};
    });
    add("inner_position", [scale](WebviewWindow& w) {
        int x = 0, y = 0;
        if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.web_view()))) gdk_window_get_origin(g, &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &a);
        return Json{{"x", (x + a.x) * scale(w)}, {"y", (y + a.y) * scale(w)}};
    });
    add("outer_position", [scale](WebviewWindow& w) {
        int x = 0, y = 0;
        gtk_window_get_position(w.gtk_window(), &x, &y);
        return Json{{"x", x * scale(w)}, {"y", y * scale(w)}};
    });
    add("current_monitor", [widget](WebviewWindow& w) {
        GdkWindow* g = gtk_widget_get_window(widget(w));
        return g ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), g)) : Json(nullptr);
    });
    add("primary_monitor", [](WebviewWindow&) {
        GdkDisplay* d = gdk_display_get_default();
        GdkMonitor* m = gdk_display_get_primary_monitor(d);
        if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
        return monitor_json(m);
    });
    add("available_monitors", [](WebviewWindow&) {
        GdkDisplay* d = gdk_display_get_default();
        Json all = Json::array();
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) all.push_back(monitor_json(gdk_display_get_monitor(d, i)));
        return all;
    });
    add("cursor_position", [scale](WebviewWindow& w) {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        return Json{{"x", x * scale(w)}, {"y", y * scale(w)}};
    });
    facilities_.add("plugin:window|monitor_from_point", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        const Json& a = call->args();
        if (!a.value("x", Json()).is_number() || !a.value("y", Json()).is_number()) {
            call->reject(facilities::detail::arg_error(call->name(), "x", "expected numbers x and y"));
            return;
        }
        // Any number the page sends, held to what a screen coordinate can be.
        auto coordinate = [](const Json& v) { return int(std::clamp(v.get<double>(), -1e9, 1e9)); };
        int x = coordinate(a["x"]), y = coordinate(a["y"]);
        main_.invoke([&] { call->resolve(monitor_json(gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y))); });
    });
    facilities_.add("plugin:window|get_all_windows", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        Json labels = Json::array();
        std::lock_guard lock(windows_mutex_);
        for (const auto& [label, w] : windows_) labels.push_back(label);
        call->resolve(labels);
    });
    for (const char* apple_only : {"activity_name", "scene_identifier"}) {
        facilities_.add(std::string("plugin:window|") + apple_only,
                        [](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
                            call->reject(call->name() + " is not supported on this platform");
                        });
    }

    // webview
    facilities_.add("plugin:webview|get_all_webviews", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        Json all = Json::array();
        std::lock_guard lock(windows_mutex_);
        for (const auto& [label, w] : windows_) all.push_back({{"label", label}, {"windowLabel", label}});
        call->resolve(all);
    });
    auto webview = [&](const char* command, WindowBody body) {
        facilities_.add(std::string("plugin:webview|") + command, on_window(std::move(body)));
    };
    webview("webview_position", [scale](WebviewWindow& w) {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &a);
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(GTK_WIDGET(w.web_view()), GTK_WIDGET(w.gtk_window()), 0, 0, &x, &y);
        return Json{{"x", x * scale(w)}, {"y", y * scale(w)}};
    });
    webview("webview_size", [scale](WebviewWindow& w) {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(w.web_view()), &a);
        return Json{{"width", a.width * scale(w)}, {"height", a.height * scale(w)}};
    });
    webview("internal_toggle_devtools", [](WebviewWindow& w) {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.web_view());
        if (webkit_web_inspector_is_attached(inspector)) webkit_web_inspector_close(inspector);
        else webkit_web_inspector_show(inspector);
        return Json(nullptr);
    });

    // app
    auto constant = [this](const char* command, Json value) {
        facilities_.add(std::string("plugin:app|") + command,
                        [value](const std::shared_ptr<Invoke>& call, const config::AccessScope&) { call->resolve(value); });
    };
    constant("version", context_.package.version.to_string());
    constant("name", context_.package.name);
    constant("identifier", context_.config.identifier);
    constant(std::string(config::kShellVersionCommand).c_str(), std::string(kShellVersion));
    constant("bundle_type", nullptr);  // run from the build, not from a package
    constant("supports_multiple_windows", true);
    // No application-level events (such as a back button) exist on this platform.
    constant("register_listener", nullptr);
    constant("remove_listener", nullptr);
}

}  // namespace vantle::shell::gtk
