// A window shell that keeps everything in memory and records every call, for tests of the
// host's algorithms without a display.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "src/shell/shell.hpp"
#include "src/shell/thread_pool.hpp"

namespace vantle::shell::memory {

// Every call, in order, as text: "main.show", "main.set_always_on_top(true)", ...
class CallLog {
public:
    void add(std::string entry);
    std::vector<std::string> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// ---- menus ----

class MemoryMenuItem : public MenuItem {
public:
    MemoryMenuItem(MenuItemKind kind, std::string id, std::string text, bool enabled, CallLog& log)
        : kind_(kind), id_(std::move(id)), text_(std::move(text)), enabled_(enabled), log_(log) {}
    MenuItemKind kind() const override { return kind_; }
    std::string id() const override { return id_; }
    std::string text() const override { return text_; }
    bool is_enabled() const override;
    Status set_enabled(bool enabled) override;
    std::optional<PredefinedItem> predefined() const override { return predefined_; }
    std::string accelerator() const override { return accelerator_; }
    Result<std::vector<MenuItemPtr>> items() const override;

    std::optional<PredefinedItem> predefined_;
    std::optional<AboutMetadata> about;
    std::string accelerator_;
    std::vector<MenuItemPtr> children;
    bool fail_set_enabled = false;
    bool fail_items = false;

private:
    MenuItemKind kind_;
    std::string id_, text_;
    mutable std::mutex mutex_;
    bool enabled_;
    CallLog& log_;
};

class MemoryMenu : public Menu {
public:
    explicit MemoryMenu(std::vector<MenuItemPtr> items) : items_(std::move(items)) {}
    Result<std::vector<MenuItemPtr>> items() const override;
    bool fail_items = false;

private:
    std::vector<MenuItemPtr> items_;
};

class MemoryMenuFactory : public MenuFactory {
public:
    explicit MemoryMenuFactory(CallLog& log) : log_(log) {}
    Result<MenuItemPtr> custom_item(std::string id, std::string text, bool enabled) override;
    Result<MenuItemPtr> predefined_item(PredefinedItem which, std::optional<std::string> text,
                                        std::optional<AboutMetadata> about) override;
    Result<MenuItemPtr> separator() override;
    Result<MenuItemPtr> submenu(std::string text, bool enabled, std::vector<MenuItemPtr> items) override;
    Result<MenuPtr> menu(std::vector<MenuItemPtr> items) override;

    // Creation number N (counting from 1, every part) fails with "menu part N failed".
    int fail_at = 0;
    int created = 0;
    // Parts alive that this factory made (to see that a failed build releases them).
    std::vector<std::weak_ptr<void>> made;

private:
    Status next();
    CallLog& log_;
};

// ---- native layer ----

class MemoryButton : public NativeButton {
public:
    MemoryButton(Rect frame, std::string name, CallLog& log) : frame_(frame), name_(std::move(name)), log_(log) {}
    Rect frame() const override { return frame_; }
    void set_frame_origin(Point origin) override;

private:
    Rect frame_;
    std::string name_;
    CallLog& log_;
};

class MemoryNativeWindow : public NativeWindow {
public:
    std::shared_ptr<NativeButton> standard_button(WindowButton which) override;
    std::map<WindowButton, std::shared_ptr<MemoryButton>> buttons;
};

class MemoryPasteboard : public Pasteboard {
public:
    std::size_t item_count() override;
    std::optional<std::string> file_url_string(std::size_t item) override;
    std::optional<std::vector<std::uint8_t>> png_data() override;

    // One entry per item: its file-URL string, or nothing for an item without one.
    std::vector<std::optional<std::string>> items;
    std::optional<std::vector<std::uint8_t>> png;
};

// Thrown by MemoryApp::restart so a test sees the restart without leaving the process.
struct Restarted {};

class MemoryWindow : public Window {
public:
    MemoryWindow(std::string label, bool webview_window, CallLog& log);
    std::string label() const override { return label_; }
    bool is_webview_window() const override { return webview_window_; }
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status unminimize() override;
    Status set_always_on_top(bool on) override;
    Status set_title(std::string_view title) override;
    Status set_title_bar_style(TitleBarStyle style) override;
    Result<NativeWindow*> native_window() override;

    // Nothing makes native_window() fail.
    std::unique_ptr<MemoryNativeWindow> native;

    // Operations named here fail with an error whose text is "<operation> failed".
    std::set<std::string> failing;
    bool visible = true, focused = false, minimized = false, always_on_top = false;
    std::string title;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;

private:
    Status record(const std::string& op, const std::string& detail = {});
    std::string label_;
    bool webview_window_;
    CallLog& log_;
};

class MemoryTray : public Tray {
public:
    MemoryTray(std::string id, CallLog& log) : id_(std::move(id)), log_(log) {}
    std::string id() const override { return id_; }
    void set_on_event(TrayHandler handler) override;
    TrayHandler handler;

private:
    std::string id_;
    CallLog& log_;
};

// ---- updater and message dialogs ----

// What the scripted updaters of one application do. Every updater the application hands out
// follows the same script, so a flow's first and second checks may answer differently.
struct UpdaterScript {
    // Each updater() takes the next; none left: it succeeds.
    std::deque<Status> obtain;
    // Each check() takes the next; none left: no update.
    std::deque<Result<std::optional<Release>>> checks;
    // A download delivers these chunk lengths with the declared length `total`, then fails with
    // `download_error` (a signature that does not verify, say) or succeeds.
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> total;
    std::optional<std::string> download_error;
    std::optional<std::string> install_error;
};

// A release as the scripts offer it.
Release scripted_release(std::string version);

// A dialog the host put up.
struct ShownDialog {
    MessageDialog dialog;
    bool waited = false;  // shown with show_message_dialog_and_wait
    DialogAnswer answer;  // a dialog shown without waiting, until answer_dialog() answers it
};

class MemoryApp : public App, public std::enable_shared_from_this<MemoryApp> {
public:
    explicit MemoryApp(config::AppContext context, Builder::Plan plan = {});
    ~MemoryApp() override;

    const config::AppContext& context() const override { return context_; }
    std::shared_ptr<Window> get_webview_window(std::string_view label) override;
    std::shared_ptr<Tray> tray_by_id(std::string_view id) override;
    void spawn(std::function<void()> task) override;
    Result<std::string> app_data_dir() override;
    MenuFactory& menus() override { return menu_factory; }
    Result<MenuPtr> set_app_menu(MenuPtr menu) override;
    MenuPtr app_menu() override;
    void on_menu_event(MenuEventHandler handler) override;
    Status emit(std::string_view event, const Json& payload) override;
    Pasteboard& pasteboard() override { return pasteboard_; }
    [[noreturn]] void restart() override;
    // An updater that follows `updater_script`; logs "updater", then "updater.check",
    // "updater.download(<version>)", "updater.downloaded" and "updater.install(<version>)".
    Result<std::unique_ptr<Updater>> updater() override;
    // Records the dialog and logs "dialog <title>|<message>[|<ok>|<cancel>]"; it stays open
    // until answer_dialog() answers it.
    void show_message_dialog(MessageDialog dialog, DialogAnswer answer) override;
    // Records the dialog, logs it with " (waits)" and answers with what `user` chooses.
    bool show_message_dialog_and_wait(MessageDialog dialog) override;
    // Calls the set-up hook, hands Ready to the handler, then returns.
    Status run(RunEventHandler on_run_event) override;

    // Delivers a chosen menu item's id to the installed handler, as the menu bar would.
    void choose_menu_item(const std::string& id);
    // Runs the run-event handler given to run() with this event.
    void send_run_event(const RunEvent& event);

    MemoryWindow& add_window(const std::string& label, bool webview_window = true);
    MemoryTray& add_tray(const std::string& id);
    void remove_window(const std::string& label);
    void remove_tray(const std::string& id);
    // Waits until every spawned task has finished.
    void wait_idle();

    // The dialogs shown so far, in order.
    std::vector<ShownDialog> dialogs();
    // Answers dialog number `index` (counting from 0) that was shown without waiting.
    void answer_dialog(std::size_t index, bool ok);
    // The user's choice for each dialog the host waits for: true for OK. None: false.
    std::function<bool(const MessageDialog&)> user;
    // The updaters' script; change it under script_mutex once tasks run.
    std::mutex script_mutex;
    UpdaterScript updater_script;
    // Updaters handed out and not yet destroyed.
    std::atomic<int> updaters_alive{0};

    CallLog log;
    Builder::Plan plan;
    MemoryMenuFactory menu_factory{log};
    MemoryPasteboard pasteboard_;
    bool fail_set_app_menu = false;
    bool fail_emit = false;
    // Events emitted to the page, in order.
    std::vector<std::pair<std::string, Json>> emitted;
    std::string data_home = "/tmp/vantle-memory-shell/data";
    std::optional<Status> setup_result;  // what the set-up hook answered in run()

private:
    config::AppContext context_;
    std::mutex mutex_;
    MenuPtr app_menu_;
    MenuEventHandler menu_handler_;
    RunEventHandler run_handler_;
    std::map<std::string, std::shared_ptr<MemoryWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<MemoryTray>, std::less<>> trays_;
    std::mutex dialogs_mutex_;
    std::vector<ShownDialog> dialogs_;
    std::mutex idle_mutex_;
    std::condition_variable idle_;
    int running_tasks_ = 0;
    ThreadPool pool_;
};

class MemoryBuilder : public Builder {
public:
    // The last application this builder built.
    std::shared_ptr<MemoryApp> built;

protected:
    Result<AppHandle> build_impl(Plan plan, config::AppContext context) override;
};

}  // namespace vantle::shell::memory
