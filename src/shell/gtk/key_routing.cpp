// How a key travels. GTK gives a key press to the window first, whose accelerators would take
// it before the focused web view sees it. So the window hands each new key press to the web
// view at once; the web view sends it to the page and, when the page has not handled it
// (keydown not cancelled, no editing command run), hands the same event back to the window
// with a note to itself to let it pass the next time. That returning event then goes the
// usual way: accelerators and mnemonics, the menu bar's keys, then the web view, which lets
// it pass. When something on that way takes it before the web view does, the web view is
// shown it afterwards all the same, so that its note is used up by this event and not by the
// next one.
#include "src/shell/gtk/key_routing.hpp"

#include <algorithm>
#include <deque>
#include <optional>

#include "src/shell/gtk/gobject_ptr.hpp"

namespace vantle::shell::gtk {
namespace {

// Keys the page has not cancelled come back within moments; those it has cancelled never
// do. A few are remembered at a time.
constexpr std::size_t kRemembered = 32;

struct Key {
    guint32 time;
    guint16 code;
    guint state;
    guint keyval;
    bool operator==(const Key&) const = default;
};

Key key_of(const GdkEventKey* event) {
    return Key{event->time, event->hardware_keycode, event->state, event->keyval};
}

class KeyRouting {
public:
    KeyRouting(GtkWindow* window, WebKitWebView* view) : window_(window), view_(retain(view)) {
        g_signal_connect(window, "key-press-event", G_CALLBACK(&KeyRouting::on_window_key), this);
        g_signal_connect(window, "event-after", G_CALLBACK(&KeyRouting::on_window_event_after), this);
        g_signal_connect(view, "key-press-event", G_CALLBACK(&KeyRouting::on_view_key), this);
        // Keys reach a page only through its web process: until the first page is under way,
        // and after its web process has ended until the next one is, keys go the usual way.
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, gint, gpointer p) {
                             static_cast<KeyRouting*>(p)->page_alive_ = false;
                         }),
                         this);
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer p) {
                             if (event == WEBKIT_LOAD_COMMITTED) static_cast<KeyRouting*>(p)->page_alive_ = true;
                         }),
                         this);
    }

private:
    bool page_takes_keys() const {
        return page_alive_ && gtk_window_get_focus(window_) == GTK_WIDGET(view_.get()) &&
               webkit_web_view_get_is_web_process_responsive(view_.get());
    }

    static gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer p) {
        auto* self = static_cast<KeyRouting*>(p);
        const Key key = key_of(event);
        auto& sent = self->at_page_;
        if (auto it = std::find(sent.begin(), sent.end(), key); it != sent.end()) {
            // Back from the page, which left it alone.
            sent.erase(it);
            self->returning_ = key;
            self->view_saw_ = false;
            return FALSE;
        }
        if (!self->page_takes_keys()) return FALSE;
        sent.push_back(key);
        if (sent.size() > kRemembered) sent.pop_front();
        if (gtk_widget_event(GTK_WIDGET(self->view_.get()), reinterpret_cast<GdkEvent*>(event))) return TRUE;
        // The web view did not take it (it shows a dialog of its own): the usual way.
        sent.pop_back();
        return FALSE;
    }

    static gboolean on_view_key(GtkWidget*, GdkEventKey* event, gpointer p) {
        auto* self = static_cast<KeyRouting*>(p);
        if (self->returning_ && *self->returning_ == key_of(event)) self->view_saw_ = true;
        return FALSE;
    }

    static void on_window_event_after(GtkWidget*, GdkEvent* event, gpointer p) {
        auto* self = static_cast<KeyRouting*>(p);
        if (event->type != GDK_KEY_PRESS || !self->returning_ || *self->returning_ != key_of(&event->key)) return;
        if (!self->view_saw_) {
            // An accelerator or the menu bar took it: the web view's note must go with it.
            self->view_saw_ = true;
            gtk_widget_event(GTK_WIDGET(self->view_.get()), event);
        }
        self->returning_.reset();
    }

    GtkWindow* window_;  // holds this, and goes with it
    GPtr<WebKitWebView> view_;
    bool page_alive_ = false;
    std::deque<Key> at_page_;       // handed to the page and not back yet
    std::optional<Key> returning_;  // back from the page, on its way through the window
    bool view_saw_ = false;
};

}  // namespace

void route_keys_to_page_first(GtkWindow* window, WebKitWebView* view) {
    g_object_set_data_full(G_OBJECT(window), "vantle-key-routing", new KeyRouting(window, view),
                           [](gpointer p) { delete static_cast<KeyRouting*>(p); });
}

}  // namespace vantle::shell::gtk
