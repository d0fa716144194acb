// The shell's own page scripts, embedded when the program is configured.
#pragma once

#include <string_view>

namespace vantle::shell::gtk::scripts {

// The script world that carries the page's calls to the host.
inline constexpr const char* kWorld = "vantle";

std::string_view bridge();   // the page's side of the bridge, in the page's own world
std::string_view carrier();  // the carrier, in kWorld

}  // namespace vantle::shell::gtk::scripts
