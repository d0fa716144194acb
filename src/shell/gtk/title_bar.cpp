/*
 * Places three round window buttons (close, minimize, zoom) over the top left of the page as
 * children of a GtkOverlay, styled by one CSS provider per screen and wired straight to the
 * GtkWindow's close, iconify and maximize calls. Each widget is also wrapped in a Button, which
 * the host reaches through standard_button() and which reads or moves the widget's margins from
 * any thread by way of MainThread::invoke. TitleBar keeps its own references to the three widgets
 * so that set_visible can show or hide them together on the main thread. The buttons start hidden,
 * since no_show_all keeps a show_all on the window from showing them.
 */
#include "src/shell/gtk/title_bar.hpp"

#include "src/shell/gtk/c_entry.hpp"
#include "src/shell/gtk/main_thread.hpp"

namespace vantle::shell::gtk {
namespace {

// kDiameter agrees with the CSS below (12px minimum size, 6px radius, so the button is round), and
// kLeft and kGap place the buttons in a row: with kLeft + index * (kDiameter + kGap), index 0
// lands at 8, 1 at 28 and 2 at 48, each at top 6.
constexpr int kDiameter = 12;
constexpr int kTop = 6;
constexpr int kLeft = 8;
constexpr int kGap = 8;

// Every button carries the shared class plus its kind class ("close", "miniaturize" or "zoom"),
// which picks its colour here.
constexpr const char* kStyle = R"css(
button.vantle-window-button {
  min-width: 12px; min-height: 12px; padding: 0; margin: 0;
  border-radius: 6px; border: 1px solid rgba(0, 0, 0, 0.18);
  box-shadow: none; background-image: none;
}
button.vantle-window-button.close { background-color: #ff5f57; }
button.vantle-window-button.miniaturize { background-color: #febc2e; }
button.vantle-window-button.zoom { background-color: #28c840; }
)css";

// A button whose frame origin is its offset from the overlay's top left corner.
// Any thread; the host may keep it after its window has gone.
class Button : public NativeButton {
public:
    // Takes its own reference so that the widget outlives the overlay if the host keeps the
    // button. The destructor hands that reference to release_on_main, so that a button dropped on
    // another thread lets go of the widget on the main thread.
    Button(GtkWidget* widget, const MainThread& main) : widget_(retain(widget)), main_(main) {}
    ~Button() override { release_on_main(main_, std::move(widget_)); }
    // The origin is read back from the margins, and the size is always kDiameter square; the zoom
    // button starts at {48, 6} with size {12, 12}. Off the main thread this blocks, and once the
    // loop has ended it throws MainLoopEnded, because Rect cannot carry an error.
    Rect frame() const override {
        return main_.invoke([this] {
            return Rect{{double(gtk_widget_get_margin_start(widget())), double(gtk_widget_get_margin_top(widget()))},
                        {double(kDiameter), double(kDiameter)}};
        });
    }
    // Margins are whole pixels, so int() truncates the origin: x 10.7 becomes 10.
    void set_frame_origin(Point origin) override {
        main_.invoke([this, origin] {
            gtk_widget_set_margin_start(widget(), int(origin.x));
            gtk_widget_set_margin_top(widget(), int(origin.y));
        });
    }

private:
    GtkWidget* widget() const { return widget_.get(); }
    GPtr<GtkWidget> widget_;
    const MainThread& main_;
};

// Start alignment makes the margins offsets from the overlay's top left corner. Without focus, a
// click leaves the keyboard focus on the page. The widget name is set to the kind.
GtkWidget* make_button(GtkOverlay* overlay, const char* kind, const char* tooltip, int index) {
    GtkWidget* b = gtk_button_new();
    GtkStyleContext* style = gtk_widget_get_style_context(b);
    gtk_style_context_add_class(style, "vantle-window-button");
    gtk_style_context_add_class(style, kind);
    gtk_widget_set_name(b, kind);
    gtk_widget_set_tooltip_text(b, tooltip);
    gtk_widget_set_can_focus(b, FALSE);
    gtk_widget_set_size_request(b, kDiameter, kDiameter);
    gtk_widget_set_halign(b, GTK_ALIGN_START);
    gtk_widget_set_valign(b, GTK_ALIGN_START);
    gtk_widget_set_margin_start(b, kLeft + index * (kDiameter + kGap));
    gtk_widget_set_margin_top(b, kTop);
    gtk_widget_set_no_show_all(b, TRUE);
    // The overlay holds the widget from here on; the pointer returned is borrowed.
    gtk_overlay_add_overlay(overlay, b);
    return b;
}

}  // namespace

TitleBar::TitleBar(GtkWindow* window, GtkOverlay* overlay, const MainThread& main, const config::ShellTexts& texts) {
    // The screen keeps the provider once it is added, so the local GPtr can drop its reference;
    // later title bars skip this step.
    static bool styled = false;  // one style provider for the screen
    if (!styled) {
        GPtr<GtkCssProvider> css(gtk_css_provider_new());
        gtk_css_provider_load_from_data(css.get(), kStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        styled = true;
    }
    GtkWidget* close = make_button(overlay, "close", texts.close_button.c_str(), 0);
    GtkWidget* mini = make_button(overlay, "miniaturize", texts.minimize_button.c_str(), 1);
    GtkWidget* zoom = make_button(overlay, "zoom", texts.zoom_button.c_str(), 2);
    // The swapped connection passes `window` as the first argument, so the clicked signal calls
    // gtk_window_close(window) or gtk_window_iconify(window) directly.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_window_close), window);
    g_signal_connect_swapped(mini, "clicked", G_CALLBACK(gtk_window_iconify), window);
    // Toggles: a maximized window is restored, any other window is maximized.
    g_signal_connect(zoom, "clicked", G_CALLBACK(+[](GtkButton*, gpointer w) {
                         guarded("the zoom button", [&] {
                             GtkWindow* win = GTK_WINDOW(w);
                             if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
                             else gtk_window_maximize(win);
                         });
                     }),
                     window);
    buttons_[WindowButton::Close] = std::make_shared<Button>(close, main);
    buttons_[WindowButton::Miniaturize] = std::make_shared<Button>(mini, main);
    buttons_[WindowButton::Zoom] = std::make_shared<Button>(zoom, main);
    // The widgets_ references serve set_visible; the Buttons hold their own references.
    for (GtkWidget* w : {close, mini, zoom}) widgets_.push_back(retain(w));
}

// Gives nullptr for any WindowButton other than the three made in the constructor.
std::shared_ptr<NativeButton> TitleBar::standard_button(WindowButton which) {
    auto it = buttons_.find(which);
    return it == buttons_.end() ? nullptr : it->second;
}

// Calls GTK directly, so it must run on the main thread.
void TitleBar::set_visible(bool visible) {
    for (const auto& w : widgets_) gtk_widget_set_visible(w.get(), visible);
}

}  // namespace vantle::shell::gtk
