// The About box of the menu's About items.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "config/app_config.hpp"
#include "src/shell/menu.hpp"

namespace vantle::shell::gtk {

// Main thread. Opens the About box with `about`, over `parent` when there is one; while a box
// is open, brings that one forward instead of opening another. The name and version `about`
// leaves out are the package's.
void present_about_box(const std::optional<AboutMetadata>& about, const config::PackageInfo& package, GtkWindow* parent);

}  // namespace vantle::shell::gtk
