// The application object of the GTK backend.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "src/shell/gtk/gobject_ptr.hpp"
#include "src/shell/gtk/main_thread.hpp"
#include "src/shell/gtk/tray_sni.hpp"
#include "src/shell/shell.hpp"
#include "src/shell/thread_pool.hpp"

namespace vantle::shell::gtk {

class GtkApp;

// A window created together with its one web view. Methods may be called from any thread.
class WebviewWindow : public Window {
public:
    WebviewWindow(GtkApp& app, const config::WindowSettings& settings);
    ~WebviewWindow() override;

    std::string label() const override { return label_; }
    bool is_webview_window() const override { return true; }
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Status set_always_on_top(bool on) override;
    Status set_title(std::string_view title) override;
    Status set_title_bar_style(TitleBarStyle style) override;
    Result<NativeWindow*> native_window() override;

    // Main thread.
    GtkWindow* gtk_window() const noexcept { return window_; }
    WebKitWebView* web_view() const noexcept { return web_view_; }
    void load_content();

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);

    GtkApp& app_;
    std::string label_;
    std::string url_;
    GtkWindow* window_ = nullptr;      // owned by GTK once shown; destroyed with the application
    WebKitWebView* web_view_ = nullptr;
    TitleBarStyle title_bar_style_ = TitleBarStyle::Visible;
};

class GtkApp : public App, public std::enable_shared_from_this<GtkApp> {
public:
    GtkApp(Builder::Spec spec, config::AppContext context, GtkApplication* application);
    ~GtkApp() override;

    const config::AppContext& context() const override { return context_; }
    std::shared_ptr<Window> get_webview_window(std::string_view label) override;
    std::shared_ptr<Tray> tray_by_id(std::string_view id) override;
    void spawn(std::function<void()> task) override;
    Result<std::string> app_data_dir() override;
    MenuFactory& menus() override;
    Result<MenuPtr> set_app_menu(MenuPtr menu) override;
    MenuPtr app_menu() override;
    void on_menu_event(MenuEventHandler handler) override;
    Status emit(std::string_view event, const Json& payload) override;
    Pasteboard& pasteboard() override;
    [[noreturn]] void restart() override;
    void run(RunEventHandler on_run_event) override;

    // Backend internals, main thread unless noted.
    Status create_tray();
    const MainThread& main_thread() const noexcept { return main_; }  // any thread
    WebKitWebContext* web_context() const noexcept { return web_context_.get(); }
    WebKitUserContentFilter* content_filter() const noexcept { return content_filter_.get(); }
    const Builder::Spec& spec() const noexcept { return spec_; }
    GtkApplication* application() const noexcept { return application_.get(); }
    void window_event(Window& window, const WindowEvent& event);

private:
    static void on_startup(GApplication*, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    static int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self);
    void startup();
    Status prepare_web_context();
    void compile_content_filter(std::function<void()> then);
    void run_event(const RunEvent& event);

    MainThread main_;
    Builder::Spec spec_;
    config::AppContext context_;
    GPtr<GtkApplication> application_;
    GPtr<WebKitWebContext> web_context_;
    GPtr<WebKitUserContentFilter> content_filter_;
    std::shared_ptr<SniTray> tray_;
    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows_;
    RunEventHandler on_run_event_;
    ThreadPool pool_;
};

}  // namespace vantle::shell::gtk
