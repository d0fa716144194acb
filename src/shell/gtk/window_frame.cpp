#include "src/shell/gtk/window_frame.hpp"

#include <string>
#include <string_view>

namespace vantle::shell::gtk {

namespace frame_scripts {
std::string_view drag_region();  // embedded from scripts/drag_region.js
}


void use_own_frame(GtkWindow* window, bool on) {
    // GTK draws the frame itself only for a decorated window with a title bar widget of ours;
    // that widget stays hidden, so the page begins right below the frame's top edge.
    gtk_window_set_decorated(window, TRUE);
    if (on) {
        if (!gtk_window_get_titlebar(window)) {
            GtkWidget* placeholder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            gtk_widget_set_no_show_all(placeholder, TRUE);
            gtk_window_set_titlebar(window, placeholder);
        }
    } else {
        if (gtk_window_get_titlebar(window)) gtk_window_set_titlebar(window, nullptr);
    }
}

bool begin_move_by_pointer(GtkWindow* window) {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (!surface) return false;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    if (!pointer) return false;
    // The press that asked for the move came from the page a moment ago; once the button is up
    // again, a move would follow the pointer until the next click.
    GdkModifierType buttons = GdkModifierType(0);
    gdk_device_get_state(pointer, surface, nullptr, &buttons);
    if (!(buttons & GDK_BUTTON1_MASK)) return false;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return true;
}

void add_drag_region_script(WebKitUserContentManager* manager) {
    std::string text(frame_scripts::drag_region());
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace vantle::shell::gtk
