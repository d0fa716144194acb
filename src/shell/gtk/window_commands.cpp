// The window primitives the "window", "webview" and "app" command rules use, on GTK.
#include "src/shell/commands/window_commands.hpp"

#include "src/shell/gtk/appearance.hpp"
#include "src/shell/gtk/gtk_app.hpp"
#include "src/shell/gtk/window_frame.hpp"

namespace vantle::shell::gtk {
namespace {

using commands::Monitor;
using commands::Position;
using commands::Size;

// Converts a GdkMonitor to the commands' Monitor. A null monitor gives nullopt, and a monitor
// without a model name gives an empty model.
std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
    if (!monitor) return std::nullopt;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const char* model = gdk_monitor_get_model(monitor);
    return Monitor{model ? std::optional<std::string>(model) : std::nullopt, {g.width, g.height}, {g.x, g.y},
                   gdk_monitor_get_scale_factor(monitor)};
}

// Window primitives for one webview window. Each call goes straight to GTK or WebKit on the shared
// window, which this object keeps alive.
class GtkWindowPrimitives : public commands::WindowPrimitives {
public:
    explicit GtkWindowPrimitives(std::shared_ptr<WebviewWindow> w) : w_(std::move(w)) {}

    void close() override { gtk_window_close(window()); }
    void hide() override { gtk_widget_hide(widget()); }
    void show() override { gtk_widget_show(widget()); }
    void minimize() override { gtk_window_iconify(window()); }
    // Presents the window, then moves keyboard focus into the page rather than leaving it on the
    // toplevel.
    void focus() override {
        gtk_window_present(window());
        gtk_widget_grab_focus(GTK_WIDGET(w_->web_view()));
    }
    void toggle_maximize() override {
        if (gtk_window_is_maximized(window())) gtk_window_unmaximize(window());
        else gtk_window_maximize(window());
    }
    // Does nothing when the primary button has already been released; the result of the move
    // attempt is ignored.
    void start_dragging() override { begin_move_by_pointer(window()); }
    // Closes the inspector when it is attached and shows it otherwise.
    void toggle_devtools() override {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w_->web_view());
        if (webkit_web_inspector_is_attached(inspector)) webkit_web_inspector_close(inspector);
        else webkit_web_inspector_show(inspector);
    }

    // Returns an empty string when the window has no title.
    std::string title() const override { return gtk_window_get_title(window()) ?: ""; }
    bool is_visible() const override { return gtk_widget_get_visible(widget()); }
    bool is_focused() const override { return gtk_window_is_active(window()); }
    bool is_decorated() const override { return gtk_window_get_decorated(window()); }
    bool is_resizable() const override { return gtk_window_get_resizable(window()); }
    bool is_closable() const override { return gtk_window_get_deletable(window()); }
    bool is_enabled() const override { return gtk_widget_get_sensitive(widget()); }
    bool is_maximized() const override { return gtk_window_is_maximized(window()); }
    // Minimized and always-on-top are read from the GdkWindow's state bits, so both read false
    // until the window is realized.
    bool is_minimized() const override { return (state() & GDK_WINDOW_STATE_ICONIFIED) != 0; }
    bool is_fullscreen() const override { return w_->is_fullscreen(); }
    bool is_always_on_top() const override { return (state() & GDK_WINDOW_STATE_ABOVE) != 0; }
    int scale_factor() const override { return gtk_widget_get_scale_factor(widget()); }

    Size outer_size() const override {
        Size s;
        gtk_window_get_size(window(), &s.width, &s.height);
        return s;
    }
    Position outer_position() const override {
        Position p;
        gtk_window_get_position(window(), &p.x, &p.y);
        return p;
    }
    // The size of the page widget's allocation, which excludes any frame around the page.
    Size webview_size() const override {
        GtkAllocation a;
        gtk_widget_get_allocation(page(), &a);
        return {a.width, a.height};
    }
    // Adds the page's offset within its GdkWindow to that window's screen origin. For example, an
    // origin of (100,50) and a page allocation at (0,30) give (100,80). Without a GdkWindow the
    // origin counts as (0,0).
    Position webview_screen_position() const override {
        int x = 0, y = 0;
        if (GdkWindow* g = gtk_widget_get_window(page())) gdk_window_get_origin(g, &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(page(), &a);
        return {x + a.x, y + a.y};
    }
    Position webview_position() const override {
        Position p;
        // The page's top-left corner in the toplevel window's coordinates.
        gtk_widget_translate_coordinates(page(), widget(), 0, 0, &p.x, &p.y);
        return p;
    }
    // Returns nullopt until the window is realized.
    std::optional<Monitor> current_monitor() const override {
        GdkWindow* g = gtk_widget_get_window(widget());
        return g ? monitor_of(gdk_display_get_monitor_at_window(gdk_display_get_default(), g)) : std::nullopt;
    }

private:
    GtkWindow* window() const { return w_->gtk_window(); }
    GtkWidget* widget() const { return GTK_WIDGET(w_->gtk_window()); }
    GtkWidget* page() const { return GTK_WIDGET(w_->web_view()); }
    GdkWindowState state() const {
        GdkWindow* g = gtk_widget_get_window(widget());
        return g ? gdk_window_get_state(g) : GdkWindowState(0);
    }
    std::shared_ptr<WebviewWindow> w_;
};

}  // namespace

// Keeps a reference to the application, so it must not outlive the GtkApp.
class GtkWindowSystem : public commands::WindowSystem {
public:
    explicit GtkWindowSystem(GtkApp& app) : app_(app) {}

    // Runs the body through the application's main-thread invoker, where GTK calls belong.
    void on_main(const std::function<void()>& body) override { app_.main_thread().invoke(body); }
    // An unknown label gives nullptr rather than an error.
    std::unique_ptr<commands::WindowPrimitives> window(std::string_view label) override {
        auto w = app_.webview_window(label);
        return w ? std::make_unique<GtkWindowPrimitives>(std::move(w)) : nullptr;
    }
    std::vector<std::string> labels() override { return app_.window_labels(); }
    // Falls back to the first monitor when the display names no primary one, and returns nullopt
    // when there are no monitors.
    std::optional<Monitor> primary_monitor() override {
        GdkDisplay* d = gdk_display_get_default();
        GdkMonitor* m = gdk_display_get_primary_monitor(d);
        if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
        return monitor_of(m);
    }
    // Skips any index for which GDK returns no monitor.
    std::vector<Monitor> monitors() override {
        GdkDisplay* d = gdk_display_get_default();
        std::vector<Monitor> all;
        for (int i = 0; i < gdk_display_get_n_monitors(d); ++i)
            if (auto m = monitor_of(gdk_display_get_monitor(d, i))) all.push_back(std::move(*m));
        return all;
    }
    std::optional<Monitor> monitor_at(Position at) override {
        return monitor_of(gdk_display_get_monitor_at_point(gdk_display_get_default(), at.x, at.y));
    }
    // The default seat's pointer position in screen coordinates.
    Position cursor_position() override {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        Position p;
        gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
        return p;
    }
    bool dark_appearance() override { return is_dark_appearance(); }

private:
    GtkApp& app_;
};

// Copies the labels under windows_mutex_, so callers get a snapshot that stays valid after the
// lock is released.
std::vector<std::string> GtkApp::window_labels() {
    std::vector<std::string> labels;
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
}

void GtkApp::add_window_commands() {
    // One window system serves both the window and webview command groups.
    auto windows = std::make_shared<GtkWindowSystem>(*this);
    commands::add_window_commands(facilities_, windows);
    commands::add_webview_commands(facilities_, windows);
    commands::add_app_commands(facilities_, context_);
}

}  // namespace vantle::shell::gtk
