// The program's own icon folder: the icons installed beside it, in the layout of an icon theme.
#pragma once

#include <optional>
#include <string>

namespace vantle::shell::gtk {

// The folder that holds hicolor/symbolic/apps/<name>.svg for the running program: its
// installed share/icons (<prefix>/bin/../share/icons), else share/icons beside it, as a build
// folder has it; nothing when neither holds the icon.
std::optional<std::string> own_icon_theme_folder(const std::string& name);

}  // namespace vantle::shell::gtk
