// The set-up hook: the main window's title bar, the menu bar and the menu and tray handlers.
#include <array>

#include "src/lib/vantle.hpp"

namespace vantle {

shell::Status offset_traffic_lights(shell::Window& window) {
    constexpr double kOffset = 10.0;
    auto native = window.native_window();
    if (!native) return native.error();
    if (native.value() == nullptr) return shell::Error{shell::kNoNativeWindow};
    shell::NativeWindow& ns_window = *native.value();
    auto close = ns_window.standard_button(shell::WindowButton::Close);
    auto miniaturize = ns_window.standard_button(shell::WindowButton::Miniaturize);
    auto zoom = ns_window.standard_button(shell::WindowButton::Zoom);
    if (!close || !miniaturize) return {};
    // The zoom button is optional; the other two move without it.
    const std::array<shell::NativeButton*, 3> buttons{close.get(), miniaturize.get(), zoom.get()};
    for (shell::NativeButton* button : buttons) {
        if (!button) continue;
        const shell::Rect frame = button->frame();
        button->set_frame_origin({frame.origin.x + kOffset, frame.origin.y + kOffset});
    }
    return {};
}

shell::Status setup_app(const shell::AppHandle& app) {
    // 1. - 4. the main window's title bar, when "main" is a web-view window
    auto window = app->get_webview_window(kMainWindow);
    if (window && window->is_webview_window()) {
        (void)window->set_title_bar_style(shell::TitleBarStyle::Overlay);
        (void)window->set_title("");
        if (auto moved = offset_traffic_lights(*window); !moved) return moved;
    }
    // 5. - 6. the menu bar replaces the default application menu, which is dropped
    auto menu = build_chinese_menu(*app);
    if (!menu) return menu.error();
    if (auto previous = app->set_app_menu(std::move(menu).value()); !previous) return previous.error();
    // 7. chosen custom items
    app->on_menu_event(handle_menu_event);
    // 8. the tray icon, when the configuration has one
    if (auto tray = app->tray_by_id(kMainTray)) tray->set_on_event(handle_tray_click);
    return {};
}

}  // namespace vantle
