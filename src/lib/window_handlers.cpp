// How the main window behaves outside the page: closing hides it, and the tray icon, the dock
// and a second launch bring it back. Every window operation's failure is ignored: each
// handler goes on with its next step.
#include <variant>

#include "src/lib/vantle.hpp"

namespace vantle {

void handle_window_close(shell::Window& window, const shell::WindowEvent& event) {
    if (event.kind != shell::WindowEventKind::CloseRequested) return;
    event.prevent_close();
    (void)window.hide();
}

void handle_tray_click(const shell::AppHandle& app, const shell::TrayEvent& event) {
    // Only the release of the left button acts; the press arrives first, as state Down.
    const auto* click = std::get_if<shell::TrayClick>(&event);
    if (!click || click->button != shell::MouseButton::Left || click->state != shell::ButtonState::Up) return;
    auto window = app->get_webview_window(kMainWindow);
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
    // On and off again raises the window above other applications' windows and leaves it as
    // an ordinary window.
    (void)window->set_always_on_top(true);
    (void)window->set_always_on_top(false);
}

void handle_reopen(const shell::AppHandle& app, const shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::Reopen) return;
    auto window = app->get_webview_window(kMainWindow);
    if (!window) return;
    (void)window->show();
    (void)window->set_focus();
}

void handle_second_instance(const shell::AppHandle& app, std::vector<std::string>, std::string) {
    auto window = app->get_webview_window(kMainWindow);
    if (!window) return;
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

}  // namespace vantle
