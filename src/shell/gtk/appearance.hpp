// The desktop's light or dark appearance, which the windows follow while the configuration
// sets no theme of their own.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "src/shell/gtk/gobject_ptr.hpp"

namespace vantle::shell::gtk {

// Main thread; lasts as long as the application. Follows the desktop's colour-scheme
// preference, at start and whenever it changes: the desktop portal's
// org.freedesktop.appearance color-scheme on `bus`, else GNOME's
// org.gnome.desktop.interface color-scheme. A preference for dark turns on GTK's
// gtk-application-prefer-dark-theme, so the menu bar and the dialogs take the theme's dark
// variant and every web view's prefers-color-scheme turns dark; the windows tell their pages
// (see is_dark_appearance).
void follow_desktop_appearance(GtkApplication* application, GDBusConnection* bus);

// Main thread: whether the GTK parts show the dark variant now.
bool is_dark_appearance();

// Main thread: calls `on_change(dark)` whenever that changes, for as long as the watch lasts.
class AppearanceWatch {
public:
    explicit AppearanceWatch(std::function<void(bool dark)> on_change);
    AppearanceWatch(const AppearanceWatch&) = delete;
    AppearanceWatch& operator=(const AppearanceWatch&) = delete;

private:
    static void on_notify(GObject*, GParamSpec*, gpointer self);

    std::function<void(bool dark)> on_change_;
    bool last_ = false;
    // On the default GtkSettings, which outlives every window.
    SignalConnection prefer_dark_, theme_name_;
};

}  // namespace vantle::shell::gtk
