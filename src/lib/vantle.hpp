// The desktop host.
#pragma once

#include <functional>
#include <string>

#include "src/shell/shell.hpp"

namespace vantle {

// Starts the host and runs its event loop until the application quits. Every start-up failure
// writes its report to standard error and ends the process with status 101.
void run();

inline constexpr int kStartupFailure = 101;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A failure (the
// thread cannot be created, or `build` throws) is an error whose text is the report.
shell::Result<config::AppContext> build_context_on_thread(const std::function<config::AppContext()>& build);

// Handlers that start-up installs.
void handle_window_close(shell::Window& window, const shell::WindowEvent& event);
void handle_reopen(const shell::AppHandle& app, const shell::RunEvent& event);
void handle_second_instance(const shell::AppHandle& app, std::vector<std::string> args, std::string cwd);
void handle_tray_click(const shell::AppHandle& app, const shell::TrayEvent& event);
bool dispatch_command(const std::shared_ptr<shell::Invoke>& call);
shell::Status setup_app(const shell::AppHandle& app);

}  // namespace vantle
