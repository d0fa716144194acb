// The program's GtkApplication: one instance per session under the identifier.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace vantle::shell::gtk {

// Main thread, after GTK is initialised. A launch while another instance runs hands all of its
// arguments over to the running one, whatever they are: GLib's own options
// (--gapplication-service and the like) and unknown options are not read locally, and neither
// is anything else. The windows carry the program's name as their class (WM_CLASS), as the
// desktop entry's StartupWMClass says, so that docks and task bars group them with the entry.
GtkApplication* new_application(const std::string& identifier);

}  // namespace vantle::shell::gtk
