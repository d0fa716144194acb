// Keys go to the page first, as a web view gets a key before the menu on the Mac: a key press
// in a window whose web view has the focus reaches the page before the menu's accelerators;
// only a key the page leaves alone (no preventDefault) comes back to the window, which then
// runs the accelerator, opens the menu bar (F10) and so on.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vantle::shell::gtk {

// Main thread; lasts as long as the window.
void route_keys_to_page_first(GtkWindow* window, WebKitWebView* view);

}  // namespace vantle::shell::gtk
