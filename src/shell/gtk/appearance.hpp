// The desktop's light or dark appearance, which the windows follow while the configuration
// sets no theme of their own.
#pragma once

#include <gtk/gtk.h>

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

// Main thread: calls `on_change(dark, data)` whenever that changes, until `owner` is
// destroyed.
void on_appearance_change(GtkWidget* owner, void (*on_change)(bool dark, gpointer data), gpointer data);

}  // namespace vantle::shell::gtk
