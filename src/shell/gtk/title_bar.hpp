// The overlay title bar: close, minimize and zoom buttons of our own that float over the top
// left of the page, reached as the window's standard buttons.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

#include "config/app_config.hpp"
#include "src/shell/gtk/gobject_ptr.hpp"
#include "src/shell/native.hpp"

namespace vantle::shell::gtk {

class MainThread;

class TitleBar : public NativeWindow {
public:
    // Adds the buttons to `overlay`, hidden until shown; they act on `window`.
    TitleBar(GtkWindow* window, GtkOverlay* overlay, const MainThread& main, const config::ShellTexts& texts);
    std::shared_ptr<NativeButton> standard_button(WindowButton which) override;
    // Main thread.
    void set_visible(bool visible);

private:
    std::map<WindowButton, std::shared_ptr<NativeButton>> buttons_;
    std::vector<GPtr<GtkWidget>> widgets_;
};

}  // namespace vantle::shell::gtk
