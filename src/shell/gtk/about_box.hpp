// The About box of the menu's About items.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "src/shell/menu.hpp"

namespace vantle::shell::gtk {

// Main thread. Opens the About box with `about`, over `parent` when there is one; while a box
// is open, brings that one forward instead of opening another.
void present_about_box(const std::optional<AboutMetadata>& about, GtkWindow* parent);

}  // namespace vantle::shell::gtk
