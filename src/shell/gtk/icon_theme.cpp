/*
 * Looks for <name>.svg under hicolor/symbolic/apps, first in share/icons one level above the
 * executable's folder and then in share/icons beside it, and returns the first folder holding it.
 */
#include "src/shell/gtk/icon_theme.hpp"

#include <filesystem>
#include <system_error>

#include "src/shell/linux/process.hpp"

namespace vantle::shell::gtk {

std::optional<std::string> own_icon_theme_folder(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path program = linux_desktop::executable_path();
    // A name holding a slash could reach outside the apps folder, so it is refused.
    if (program.empty() || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const fs::path beside = program.parent_path();
    for (const fs::path& folder : {beside.parent_path() / "share" / "icons", beside / "share" / "icons"}) {
        const fs::path icon = folder / "hicolor" / "symbolic" / "apps" / (name + ".svg");
        std::error_code ec;
        if (fs::is_regular_file(icon, ec)) return folder.lexically_normal().string();
    }
    return std::nullopt;
}

}  // namespace vantle::shell::gtk
