// The application-wide menu and what its predefined items do on this platform.
#include "src/shell/gtk/about_box.hpp"
#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

// Every window GTK counts as the application's, hidden ones included. The list belongs to GTK, so
// it is only copied into the vector, never freed here.
std::vector<GtkWindow*> app_windows(GtkApplication* app) {
    std::vector<GtkWindow*> out;
    for (GList* l = gtk_application_get_windows(app); l; l = l->next) out.push_back(GTK_WINDOW(l->data));
    return out;
}

// The page's editing command an edit item runs; none for every other item.
const char* editing_command(PredefinedItem which) {
    switch (which) {
        case PredefinedItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
        case PredefinedItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default: return nullptr;
    }
}

// What a window item does to the active window (`page`: ours, when it is); false for every
// other item.
bool act_on_window(PredefinedItem which, GtkWindow* active, const WebviewWindow* page) {
    switch (which) {
        case PredefinedItem::CloseWindow:
            if (active) gtk_window_close(active);
            return true;
        case PredefinedItem::Fullscreen:
            // Fullscreen acts only on one of our webview windows, because its current state is
            // read from page. Since perform looks page up from active, active is non-null whenever
            // page is.
            if (page) {
                if (page->is_fullscreen()) gtk_window_unfullscreen(active);
                else gtk_window_fullscreen(active);
            }
            return true;
        case PredefinedItem::Minimize:
            if (active) gtk_window_iconify(active);
            return true;
        case PredefinedItem::Maximize:
            if (active) {
                if (gtk_window_is_maximized(active)) gtk_window_unmaximize(active);
                else gtk_window_maximize(active);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

MenuFactory& GtkApp::menus() { return menu_factory_; }

// Only a menu bar built by this backend is accepted. A null menu passes the check, clears the app
// menu and installs nothing.
Result<MenuPtr> GtkApp::set_app_menu(MenuPtr menu) {
    auto bar = std::dynamic_pointer_cast<GtkMenuBarModel>(menu);
    if (menu && !bar) return Error{commands::kMenuOfAnotherBackend};
    // The swap and the installation run on the main thread. The result is the menu that was set
    // before, or null if there was none.
    return main_.invoke([this, bar]() -> Result<MenuPtr> {
        std::shared_ptr<GtkMenuBarModel> previous;
        {
            std::lock_guard lock(menu_mutex_);
            // menu_mutex_ is released before windows are looked up, so it is never held together
            // with windows_mutex_ here.
            previous = std::exchange(app_menu_, bar);
        }
        if (bar) {
            // The menu bar of this platform sits in the main window.
            auto main = webview_window("main");
            if (!main) {
                std::lock_guard lock(windows_mutex_);
                if (!windows_.empty()) main = windows_.begin()->second;
            }
            if (main) main->install_menu_bar(*bar);
        }
        return MenuPtr(previous);
    });
}

MenuPtr GtkApp::app_menu() {
    std::lock_guard lock(menu_mutex_);
    return app_menu_;
}

void GtkApp::on_menu_event(MenuEventHandler handler) {
    std::lock_guard lock(menu_mutex_);
    menu_handler_ = std::move(handler);
}

void GtkApp::menu_chosen(const std::string& id) {
    MenuEventHandler handler;
    {
        std::lock_guard lock(menu_mutex_);
        // The handler is copied under the lock and called outside it. A handler that calls
        // on_menu_event or app_menu would otherwise deadlock on the non-recursive mutex.
        handler = menu_handler_;
    }
    if (handler) handler(shared_from_this(), id);
}

// Linear search by GTK window. Returns null for windows that are not webview windows, such as the
// About box.
std::shared_ptr<WebviewWindow> GtkApp::window_for(GtkWindow* window) {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, w] : windows_)
        if (w->gtk_window() == window) return w;
    return nullptr;
}

void GtkApp::perform(PredefinedItem which, const std::optional<AboutMetadata>& about) {
    GtkWindow* active = gtk_application_get_active_window(application_.get());
    auto target = active ? window_for(active) : nullptr;
    // Edit items only reach the active window's web view, and do nothing when that window is not
    // ours. Window items are tried next, and application-wide items last.
    if (const char* command = editing_command(which)) {
        if (target) webkit_web_view_execute_editing_command(target->web_view(), command);
        return;
    }
    if (act_on_window(which, active, target.get())) return;
    switch (which) {
        case PredefinedItem::About:
            present_about_box(about, context_.package, active);
            break;
        case PredefinedItem::Hide:
            // Hides every application window, the About box among them. ShowAll later shows all of
            // them again, including windows that were hidden some other way.
            for (GtkWindow* w : app_windows(application_.get())) gtk_widget_hide(GTK_WIDGET(w));
            break;
        case PredefinedItem::HideOthers:
            break;  // other programs' windows are the desktop's, not ours to hide
        case PredefinedItem::ShowAll:
            for (GtkWindow* w : app_windows(application_.get())) gtk_widget_show(GTK_WIDGET(w));
            break;
        case PredefinedItem::Quit:
            g_application_quit(G_APPLICATION(application_.get()));
            break;
        case PredefinedItem::BringAllToFront:
            for (GtkWindow* w : app_windows(application_.get()))
                if (gtk_widget_get_visible(GTK_WIDGET(w))) gtk_window_present(w);
            break;
        default:
            break;  // the page's and the window's items, above
    }
}

}  // namespace vantle::shell::gtk
