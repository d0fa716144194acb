// The application object of the GTK backend.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "src/shell/bridge.hpp"
#include "src/shell/commands/event_commands.hpp"
#include "src/shell/events.hpp"
#include "src/shell/facilities/facilities.hpp"
#include "src/shell/gtk/appearance.hpp"
#include "src/shell/gtk/c_entry.hpp"
#include "src/shell/gtk/gobject_ptr.hpp"
#include "src/shell/gtk/gtk_menu.hpp"
#include "src/shell/gtk/main_thread.hpp"
#include "src/shell/gtk/message_dialogs.hpp"
#include "src/shell/gtk/picture.hpp"
#include "src/shell/gtk/title_bar.hpp"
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
    GtkWindow* gtk_window() const noexcept { return window_.get(); }
    WebKitWebView* web_view() const noexcept { return web_view_.get(); }
    GtkBox* layout() const noexcept { return layout_.get(); }
    bool is_fullscreen() const noexcept { return is_fullscreen_; }
    void load_content();
    // Shows the window as its settings say, once the set-up hook has run.
    void present_initial();
    // Puts the menu bar above the page; the page keeps its content size.
    void install_menu_bar(GtkMenuBarModel& menu);

    // Runs the page's callback `handler` with `data` (main thread), when `document` is still
    // the one the page shows; a callback of a document that is gone is dropped.
    void run_page_callback(std::uint64_t document, std::uint64_t handler, const Json& data);
    // The same with the callback's {id, data} already written as JSON text.
    void run_page_callback_text(std::uint64_t document, const std::string& detail);
    // The same for the document shown now.
    void run_page_callback(std::uint64_t handler, const Json& data);
    // Any thread; channel messages go out in the order sent, to the document that made the
    // channel only: once it is gone, the channel is closed.
    Status send_channel(std::uint64_t document, std::uint64_t channel, std::string message);
    // The document the page shows now (main thread).
    std::uint64_t document() const noexcept { return trust_.current(); }

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_configure(GtkWidget* window, GdkEventConfigure* event, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static void on_scale_factor(GObject* window, GParamSpec*, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    // Building the window, in this order: the window, its page, what the page hears, the
    // layout around the page, the window's own events.
    void build_window(const config::WindowSettings& settings);
    void build_web_view(const config::WindowSettings& settings);
    void connect_load_events();
    void build_layout();
    void connect_window_events();
    // Whether the message was answered, or will be.
    bool script_message(JSCValue* value, WebKitScriptMessageReply* reply);
    Invoke::Responder responder(JSCValue* value, WebKitScriptMessageReply* reply, Json id);
    void document_committed();
    // Drags over the page (main thread).
    void drag_motion(GdkDragContext* context, int x, int y);
    void drag_left(GdkDragContext* context);
    void drag_dropped(GdkDragContext* context, int x, int y);
    void drag_data(GdkDragContext* context, GtkSelectionData* data);
    void drop_now();
    void drag_reset();
    void install_scripts(WebKitUserContentManager* manager);
    void connect_page_events();
    void connect_drag_events();
    // Sends one of the shell's own events to this window's page (main thread).
    void emit_page_event(const commands::PageEvent& event);

    GtkApp& app_;
    std::string label_;
    std::string url_;
    GPtr<GtkWindow> window_;  // destroyed with this window, with the widgets inside
    GPtr<WebKitWebView> web_view_;
    GPtr<GtkBox> layout_;  // the menu bar, when there is one, then the page
    GPtr<GtkWidget> menu_bar_;
    GPtr<GtkAccelGroup> accel_group_;
    SignalConnection script_messages_;  // on the web view's content manager
    int content_width_ = 0, content_height_ = 0;
    bool visible_ = true, focus_ = true, maximized_ = false, fullscreen_ = false;
    bool is_fullscreen_ = false;
    // The drag over the page, from its first motion until it leaves or drops. The data a drag
    // carries arrives while it moves (the web view asks for it); only a drop of that drag
    // reports its files and opens the file-system scope for them.
    struct Drag {
        GPtr<GdkDragContext> context;
        std::optional<std::vector<std::string>> paths;  // once its file list has arrived
        bool dropped = false;
        bool finished = false;  // dropped and reported
        int drop_x = 0, drop_y = 0;
        std::uint64_t leave_check = 0;  // a leave waits for a drop that may follow at once
    };
    Drag drag_;
    std::uint64_t drag_serial_ = 0;
    DocumentTrust trust_;
    std::optional<std::string> error_page_;  // the address of the error page the web view shows next
    int last_width_ = 0, last_height_ = 0, last_x_ = G_MININT, last_y_ = G_MININT;
    std::unique_ptr<TitleBar> title_bar_;
    std::unique_ptr<AppearanceWatch> appearance_;
    TitleBarStyle title_bar_style_ = TitleBarStyle::Visible;
    std::mutex channels_mutex_;
    std::uint64_t channels_document_ = 0;                    // the document channel_next_ counts for
    std::map<std::uint64_t, std::uint64_t> channel_next_;  // channel -> index of its next message
};

class GtkApp : public App, public std::enable_shared_from_this<GtkApp> {
public:
    GtkApp(Builder::Plan plan, config::AppContext context, GtkApplication* application);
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
    Result<std::unique_ptr<Updater>> updater() override;
    void show_message_dialog(MessageDialog dialog, DialogAnswer answer) override;
    bool show_message_dialog_and_wait(MessageDialog dialog) override;
    Status run(RunEventHandler on_run_event) override;

    // Backend internals, main thread unless noted.
    Status create_tray();
    const MainThread& main_thread() const noexcept { return main_; }  // any thread
    WebKitWebContext* web_context() const noexcept { return web_context_.get(); }
    WebKitUserContentFilter* content_filter() const noexcept { return content_filter_.get(); }
    const Builder::Plan& plan() const noexcept { return plan_; }
    GtkApplication* application() const noexcept { return application_.get(); }
    void window_event(Window& window, const WindowEvent& event);
    // A call from a page, with what the web view reports about it.
    void page_call(const CallSite& site, std::shared_ptr<Invoke> call);
    EventBus& events() noexcept { return events_; }
    const std::shared_ptr<facilities::ResourceTable>& resources() const noexcept { return resources_; }
    std::shared_ptr<WebviewWindow> webview_window(std::string_view label);
    std::shared_ptr<WebviewWindow> window_for(GtkWindow* window);
    void menu_chosen(const std::string& id);
    // Opens the file-system scope for a path the user picked or dropped.
    void remember_picked(const std::string& path, bool folder);
    void files_dropped(WebviewWindow& window, const std::vector<std::string>& paths, commands::Position at);
    // The labels of every window, in label order (any thread).
    std::vector<std::string> window_labels();
    void perform(PredefinedItem which, const std::optional<AboutMetadata>& about);

private:
    static void on_startup(GApplication*, gpointer self);
    static void on_activate(GApplication*, gpointer self);
    static int on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self);
    void startup();
    int command_line(GApplicationCommandLine* cmdline);
    Status prepare_web_context();
    void compile_content_filter(std::function<void()> then);
    void compile_content_filter_in(const std::string& dir, bool may_fall_back, std::function<void()> then);
    static void on_content_filter_saved(GObject* store, GAsyncResult* result, gpointer pending);
    // The compiled rules, or the failure (`filter` null) of compiling them.
    void content_filter_saved(WebKitUserContentFilter* filter, const GError* error, bool may_fall_back,
                              std::function<void()> then);
    void run_event(const RunEvent& event);
    // Ends the event loop; run() answers with `report`.
    void fail_startup(std::string report);
    void add_window_commands();
    void add_dialog_commands();
    void add_tray_commands();
    void add_menu_commands();
    // A file's bytes, when the file-system scope admits the path.
    Result<std::vector<std::uint8_t>> read_in_fs_scope(const std::string& path);
    // Where the menu and tray commands find the pictures an icon argument names.
    std::shared_ptr<commands::IconSource> icon_source();
    friend class GtkTrayPrimitives;

    MainThread main_;
    MessageDialogs dialogs_;
    Builder::Plan plan_;
    config::AppContext context_;
    GPtr<GtkApplication> application_;
    SignalConnection application_handlers_[3];
    GPtr<WebKitWebContext> web_context_;
    // A boxed type of its own, not a GObject.
    std::unique_ptr<WebKitUserContentFilter, decltype(&webkit_user_content_filter_unref)> content_filter_{
        nullptr, &webkit_user_content_filter_unref};
    std::string content_rules_folder_;  // a private temporary folder, when the cache is unusable
    std::mutex trays_mutex_;
    std::map<std::string, std::shared_ptr<SniTray>, std::less<>> trays_;
    unsigned trays_made_ = 0;
    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<WebviewWindow>, std::less<>> windows_;
    RunEventHandler on_run_event_;
    std::optional<std::string> startup_failure_;
    EventBus events_;
    Facilities facilities_;
    std::shared_ptr<config::ScopeExtensions> picked_ = std::make_shared<config::ScopeExtensions>();
    std::shared_ptr<facilities::ResourceTable> resources_ = std::make_shared<facilities::ResourceTable>();
    GtkMenuFactory menu_factory_{*this};
    std::shared_ptr<commands::IconSource> icons_;
    std::mutex menu_mutex_;
    std::shared_ptr<GtkMenuBarModel> app_menu_;
    MenuEventHandler menu_handler_;
    std::unique_ptr<Pasteboard> pasteboard_;
    ThreadPool pool_;
};

}  // namespace vantle::shell::gtk
