// The rules of the page's "window", "webview" and "app" commands, against a backend's windows.
//
// Window and webview commands take {label} (default: the calling window) and answer sizes and
// positions in physical pixels: {width, height} and {x, y}. The backend reports them in its own
// (logical) units together with the window's scale factor; the rules do the arithmetic.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/bridge.hpp"

namespace vantle::shell::commands {

struct Size {
    int width = 0, height = 0;
};
struct Position {
    int x = 0, y = 0;
};

// A screen, in logical units, with its scale factor.
struct Monitor {
    std::optional<std::string> name;
    Size size;
    Position position;
    int scale = 1;
};

// One window with its web view (main thread only, while the window exists).
class WindowPrimitives {
public:
    virtual ~WindowPrimitives() = default;

    virtual void close() = 0;
    virtual void hide() = 0;
    virtual void show() = 0;
    virtual void minimize() = 0;
    // Brings the window forward and gives the page the keyboard.
    virtual void focus() = 0;
    virtual void toggle_maximize() = 0;
    // Starts a move of the window by the pointer (when a button is down).
    virtual void start_dragging() = 0;
    virtual void toggle_devtools() = 0;

    virtual std::string title() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_focused() const = 0;
    virtual bool is_decorated() const = 0;
    virtual bool is_resizable() const = 0;
    virtual bool is_closable() const = 0;
    virtual bool is_enabled() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_minimized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_always_on_top() const = 0;
    virtual int scale_factor() const = 0;

    // Logical units.
    virtual Size outer_size() const = 0;
    virtual Position outer_position() const = 0;
    // The page's area: its size, its place on the screen, and its place in the window.
    virtual Size webview_size() const = 0;
    virtual Position webview_screen_position() const = 0;
    virtual Position webview_position() const = 0;
    virtual std::optional<Monitor> current_monitor() const = 0;
};

// The backend's windows and screens.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // Runs `body` on the main thread and returns once it has run (any thread).
    virtual void on_main(const std::function<void()>& body) = 0;
    // The window with this label, if there is one (main thread).
    virtual std::unique_ptr<WindowPrimitives> window(std::string_view label) = 0;
    // The labels of every window, in label order (any thread).
    virtual std::vector<std::string> labels() = 0;
    // Main thread.
    virtual std::optional<Monitor> primary_monitor() = 0;
    virtual std::vector<Monitor> monitors() = 0;
    virtual std::optional<Monitor> monitor_at(Position logical) = 0;
    virtual Position cursor_position() = 0;
    virtual bool dark_appearance() = 0;
};

// The version of this shell the page may ask for (plugin:app|shell_version).
inline constexpr std::string_view kShellVersion = "1.0.0";

// The monitor as the page sees it: {name, size, position, scaleFactor} in physical pixels.
Json monitor_json(const std::optional<Monitor>& monitor);

void add_window_commands(Facilities& facilities, std::shared_ptr<WindowSystem> windows);
void add_webview_commands(Facilities& facilities, std::shared_ptr<WindowSystem> windows);
// plugin:app|..., answered from the application's package information and configuration.
void add_app_commands(Facilities& facilities, const config::AppContext& context);

}  // namespace vantle::shell::commands
