#include "src/lib/vantle.hpp"

namespace vantle {

void handle_window_close(shell::Window&, const shell::WindowEvent&) {}

void handle_reopen(const shell::AppHandle&, const shell::RunEvent&) {}

void handle_second_instance(const shell::AppHandle&, std::vector<std::string>, std::string) {}

void handle_tray_click(const shell::AppHandle&, const shell::TrayEvent&) {}

}  // namespace vantle
