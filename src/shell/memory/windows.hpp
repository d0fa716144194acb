// The in-memory backend's windows and screens, for the window and webview command rules: each
// window is a record the test sets up, and every action is logged ("main.minimize", ...).
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "src/shell/commands/window_commands.hpp"
#include "src/shell/memory/memory_shell.hpp"

namespace vantle::shell::memory {

// What a window reports; actions change it as a window manager would.
struct WindowRecord {
    std::string title;
    bool visible = true, focused = false, decorated = true, resizable = true, closable = true, enabled = true;
    bool maximized = false, minimized = false, fullscreen = false, always_on_top = false;
    int scale = 1;
    commands::Size outer{800, 600}, webview{800, 572};
    commands::Position outer_position{0, 0}, webview_screen_position{0, 28}, webview_position{0, 28};
    std::optional<commands::Monitor> monitor;
    bool devtools = false;
};

class MemoryWindowSystem : public commands::WindowSystem {
public:
    explicit MemoryWindowSystem(CallLog& log) : log_(log) {}

    // Test set-up and checks (while no command runs).
    WindowRecord& add(const std::string& label);
    void remove(const std::string& label);
    WindowRecord& record(const std::string& label) { return windows_.at(label); }
    std::optional<commands::Monitor> primary;
    std::vector<commands::Monitor> screens;
    commands::Position cursor;
    bool dark = false;

    // Runs inline: the test thread stands for the main thread.
    void on_main(const std::function<void()>& body) override;
    std::unique_ptr<commands::WindowPrimitives> window(std::string_view label) override;
    std::vector<std::string> labels() override;
    std::optional<commands::Monitor> primary_monitor() override { return primary; }
    std::vector<commands::Monitor> monitors() override { return screens; }
    // The first screen whose area (logical units) holds the point.
    std::optional<commands::Monitor> monitor_at(commands::Position at) override;
    commands::Position cursor_position() override { return cursor; }
    bool dark_appearance() override { return dark; }

private:
    CallLog& log_;
    std::mutex mutex_;
    std::map<std::string, WindowRecord, std::less<>> windows_;
};

}  // namespace vantle::shell::memory
