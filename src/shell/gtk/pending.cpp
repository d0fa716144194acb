// Facilities of the shell that this backend does not offer yet.
#include "src/shell/gtk/gtk_app.hpp"

#include <unistd.h>

namespace vantle::shell::gtk {
namespace {

// Every factory call fails with the same error.
class NoMenus : public MenuFactory {
    Error none() { return Error{"menus are not available"}; }

public:
    Result<MenuItemPtr> custom_item(std::string, std::string, bool) override { return none(); }
    Result<MenuItemPtr> predefined_item(PredefinedItem, std::optional<std::string>, std::optional<AboutMetadata>) override {
        return none();
    }
    Result<MenuItemPtr> separator() override { return none(); }
    Result<MenuItemPtr> submenu(std::string, bool, std::vector<MenuItemPtr>) override { return none(); }
    Result<MenuPtr> menu(std::vector<MenuItemPtr>) override { return none(); }
};

// Always empty: no items and no PNG data.
class NoPasteboard : public Pasteboard {
public:
    std::size_t item_count() override { return 0; }
    std::optional<std::string> file_url_string(std::size_t) override { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> png_data() override { return std::nullopt; }
};

}  // namespace

// Callers always get this error.
Result<NativeWindow*> WebviewWindow::native_window() { return Error{"no native window"}; }

// One static instance serves every caller for the life of the program.
MenuFactory& GtkApp::menus() {
    static NoMenus none;
    return none;
}
Result<MenuPtr> GtkApp::set_app_menu(MenuPtr) { return Error{"menus are not available"}; }
MenuPtr GtkApp::app_menu() { return nullptr; }
void GtkApp::on_menu_event(MenuEventHandler) {}
Status GtkApp::emit(std::string_view, const Json&) { return Error{"events are not available"}; }
Pasteboard& GtkApp::pasteboard() {
    static NoPasteboard none;
    return none;
}
// Flushes every stdio stream so that buffered output is not lost, then replaces the process image
// with the running executable, given no arguments other than its name.
void GtkApp::restart() {
    std::fflush(nullptr);
    execl("/proc/self/exe", "quz_assistant", static_cast<char*>(nullptr));
    // Reached only when execl fails; the process ends without running destructors or atexit
    // handlers.
    std::_Exit(1);
}

}  // namespace vantle::shell::gtk
