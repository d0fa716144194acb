// The frame of a window with our own title bar: GTK's client-side decoration draws its edges
// and lets the user resize it there, like any window of the desktop; the page moves it by its
// drag regions (see scripts/drag_region.js) and the shell's window commands.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vantle::shell::gtk {

// Main thread, before the window is first shown. On: the window draws its own frame, with
// resize edges and corners and no title bar of GTK's (the page and our buttons take its
// place); off: the desktop's frame and title bar.
void use_own_frame(GtkWindow* window, bool on);

// Main thread. Starts a move of the window by the pointer, as a press on a title bar does,
// while the primary button is held; false (nothing happens) once it has been released.
bool begin_move_by_pointer(GtkWindow* window);

// Adds the page script that turns a press on a drag region into a window move.
void add_drag_region_script(WebKitUserContentManager* manager);

}  // namespace vantle::shell::gtk
