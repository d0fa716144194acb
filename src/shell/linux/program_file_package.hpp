// Updates on Linux: the package is the program file itself.
#pragma once

#include <memory>
#include <string>

#include "src/shell/updater.hpp"

namespace vantle::shell::linux_desktop {

// A temporary file beside the program at `install_path` (links resolved) that install renames
// over it; a download that does not start like an ELF executable is refused.
Result<std::unique_ptr<PackageFile>> program_file_package(const std::string& install_path);

}  // namespace vantle::shell::linux_desktop
