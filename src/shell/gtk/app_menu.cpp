// The application-wide menu and what its predefined items do on this platform.
#include "src/shell/gtk/about_box.hpp"
#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

std::vector<GtkWindow*> app_windows(GtkApplication* app) {
    std::vector<GtkWindow*> out;
    for (GList* l = gtk_application_get_windows(app); l; l = l->next) out.push_back(GTK_WINDOW(l->data));
    return out;
}

}  // namespace

MenuFactory& GtkApp::menus() { return menu_factory_; }

Result<MenuPtr> GtkApp::set_app_menu(MenuPtr menu) {
    auto bar = std::dynamic_pointer_cast<GtkMenuBarModel>(menu);
    if (menu && !bar) return Error{"a menu of another backend"};
    return main_.invoke([this, bar]() -> Result<MenuPtr> {
        std::shared_ptr<GtkMenuBarModel> previous;
        {
            std::lock_guard lock(menu_mutex_);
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
        handler = menu_handler_;
    }
    if (handler) handler(shared_from_this(), id);
}

std::shared_ptr<WebviewWindow> GtkApp::window_for(GtkWindow* window) {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, w] : windows_)
        if (w->gtk_window() == window) return w;
    return nullptr;
}

void GtkApp::perform(PredefinedItem which, const std::optional<AboutMetadata>& about) {
    GtkWindow* active = gtk_application_get_active_window(application_.get());
    auto target = active ? window_for(active) : nullptr;
    auto edit = [&](const char* command) {
        if (target) webkit_web_view_execute_editing_command(target->web_view(), command);
    };
    switch (which) {
        case PredefinedItem::About:
            present_about_box(about, context_.package, active);
            break;
        case PredefinedItem::Hide:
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
        case PredefinedItem::CloseWindow:
            if (active) gtk_window_close(active);
            break;
        case PredefinedItem::Undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
        case PredefinedItem::Redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
        case PredefinedItem::Cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
        case PredefinedItem::Copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
        case PredefinedItem::Paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
        case PredefinedItem::SelectAll: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case PredefinedItem::Fullscreen:
            if (target) {
                if (target->is_fullscreen()) gtk_window_unfullscreen(active);
                else gtk_window_fullscreen(active);
            }
            break;
        case PredefinedItem::Minimize:
            if (active) gtk_window_iconify(active);
            break;
        case PredefinedItem::Maximize:
            if (active) {
                if (gtk_window_is_maximized(active)) gtk_window_unmaximize(active);
                else gtk_window_maximize(active);
            }
            break;
        case PredefinedItem::BringAllToFront:
            for (GtkWindow* w : app_windows(application_.get()))
                if (gtk_widget_get_visible(GTK_WIDGET(w))) gtk_window_present(w);
            break;
    }
}

}  // namespace vantle::shell::gtk
