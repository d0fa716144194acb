#include "src/shell/gtk/icon_theme.hpp"

#include <filesystem>
#include <system_error>

namespace vantle::shell::gtk {

std::optional<std::string> own_icon_theme_folder(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const fs::path beside = program.parent_path();
    for (const fs::path& folder : {beside.parent_path() / "share" / "icons", beside / "share" / "icons"}) {
        const fs::path icon = folder / "hicolor" / "symbolic" / "apps" / (name + ".svg");
        if (fs::is_regular_file(icon, ec)) return folder.lexically_normal().string();
    }
    return std::nullopt;
}

}  // namespace vantle::shell::gtk
