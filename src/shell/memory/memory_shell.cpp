/*
 * Implements the in-memory shell backend that tests drive instead of a real desktop. Windows,
 * trays, menu items, the pasteboard and spawned tasks write what is done to them into one shared
 * CallLog and keep their state in public fields that tests read and preset, including switches
 * such as failing, fail_at and fail_emit that make a chosen call fail. MemoryBuilder makes a
 * MemoryApp with the windows and tray named in the configuration. MemoryApp runs the setup hook,
 * hands menu and run events to the stored handlers, and answers updater calls and message dialogs
 * from scripts and queues the test fills in beforehand.
 */
#include "src/shell/memory/memory_shell.hpp"

#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::memory {
namespace {

const char* style_name(TitleBarStyle s) {
    switch (s) {
        case TitleBarStyle::Visible: return "visible";
        case TitleBarStyle::Transparent: return "transparent";
        case TitleBarStyle::Overlay: return "overlay";
    }
    // Reached only for a value outside the three named styles.
    return "?";
}

}  // namespace

void CallLog::add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

std::vector<std::string> CallLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void CallLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

MemoryWindow::MemoryWindow(std::string label, bool webview_window, CallLog& log)
    : label_(std::move(label)), webview_window_(webview_window), log_(log) {}

// Logs before checking failing, so a failed call still shows in the log. For label "main",
// set_title("Hi") logs main.set_title("Hi"); if failing holds "set_title" the result is the error
// "set_title failed".
Status MemoryWindow::record(const std::string& op, const std::string& detail) {
    log_.add(label_ + "." + op + (detail.empty() ? "" : "(" + detail + ")"));
    if (failing.count(op)) return Error{op + " failed"};
    return {};
}

Status MemoryWindow::show() {
    auto s = record("show");
    // State changes only when the call succeeds, so a failing show leaves visible as it was.
    if (s) visible = true;
    return s;
}
Status MemoryWindow::hide() {
    auto s = record("hide");
    if (s) visible = false;
    return s;
}
Status MemoryWindow::set_focus() {
    auto s = record("set_focus");
    if (s) focused = true;
    return s;
}
Status MemoryWindow::unminimize() {
    auto s = record("unminimize");
    if (s) minimized = false;
    return s;
}
Status MemoryWindow::set_always_on_top(bool on) {
    auto s = record("set_always_on_top", on ? "true" : "false");
    if (s) always_on_top = on;
    return s;
}
Status MemoryWindow::set_title(std::string_view t) {
    auto s = record("set_title", "\"" + std::string(t) + "\"");
    if (s) title = t;
    return s;
}
Status MemoryWindow::set_title_bar_style(TitleBarStyle style) {
    auto s = record("set_title_bar_style", style_name(style));
    if (s) title_bar_style = style;
    return s;
}

void MemoryTray::set_on_event(TrayHandler h) {
    log_.add(id_ + ".set_on_event");
    handler = std::move(h);
}

MemoryApp::MemoryApp(config::AppContext context, Builder::Plan s)
    : plan(std::move(s)), context_(std::move(context)), pool_(2) {}

// Waits for spawned tasks, which hold this pointer, before the members they use are destroyed.
MemoryApp::~MemoryApp() { wait_idle(); }

std::shared_ptr<Window> MemoryApp::get_webview_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    return it->second;
}

std::shared_ptr<Tray> MemoryApp::tray_by_id(std::string_view id) {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    if (it == trays_.end()) return nullptr;
    return it->second;
}

void MemoryApp::spawn(std::function<void()> task) {
    log.add("spawn");
    {
        std::lock_guard lock(idle_mutex_);
        // The count is raised before the task reaches the pool, so wait_idle cannot see zero
        // between spawn and the task starting.
        ++running_tasks_;
    }
    pool_.spawn([this, task = std::move(task)] {
        // The counter is lowered in a destructor so that it also drops when task throws.
        struct Done {
            MemoryApp* app;
            ~Done() {
                std::lock_guard lock(app->idle_mutex_);
                if (--app->running_tasks_ == 0) app->idle_.notify_all();
            }
        } done{this};
        task();
    });
}

void MemoryApp::wait_idle() {
    std::unique_lock lock(idle_mutex_);
    idle_.wait(lock, [this] { return running_tasks_ == 0; });
}

Result<std::string> MemoryApp::app_data_dir() {
    if (data_home.empty()) return Error{facilities::kUnknownPath};
    // For data_home "/tmp/d" and identifier "com.x" the result is "/tmp/d/com.x".
    return data_home + "/" + context_.config.identifier;
}

Status MemoryApp::run(RunEventHandler on_run_event) {
    log.add("run");
    AppHandle self = shared_from_this();
    // Stored so that send_run_event can reach the same handler later.
    run_handler_ = on_run_event;
    if (plan.setup) setup_result = plan.setup(self);
    // Ready is delivered even when setup failed; the failure is returned only afterwards.
    if (on_run_event) on_run_event(self, RunEvent{RunEventKind::Ready});
    if (setup_result && !*setup_result) return Error{setup_hook_failure(setup_result->error().message)};
    return {};
}

MemoryWindow& MemoryApp::add_window(const std::string& label, bool webview_window) {
    std::lock_guard lock(mutex_);
    auto w = std::make_shared<MemoryWindow>(label, webview_window, log);
    // A second window with the same label replaces the first. The returned reference stays valid
    // while windows_ or another holder keeps the window.
    windows_[label] = w;
    return *w;
}

MemoryTray& MemoryApp::add_tray(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto t = std::make_shared<MemoryTray>(id, log);
    trays_[id] = t;
    return *t;
}

void MemoryApp::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

void MemoryApp::remove_tray(const std::string& id) {
    std::lock_guard lock(mutex_);
    trays_.erase(id);
}

Result<AppHandle> MemoryBuilder::build_impl(Plan plan, config::AppContext context) {
    auto app = std::make_shared<MemoryApp>(std::move(context), std::move(plan));
    for (const auto& w : app->context().config.windows)
        if (w.create) app->add_window(w.label, true);
    // Exactly one tray is added, under the configured id, and built keeps the app for the test to
    // inspect.
    app->add_tray(app->context().config.tray.id);
    built = app;
    return AppHandle(app);
}

std::unique_ptr<Builder> create_builder_memory() { return std::make_unique<MemoryBuilder>(); }

}  // namespace vantle::shell::memory

namespace vantle::shell {
std::unique_ptr<Builder> create_builder() { return memory::create_builder_memory(); }
}  // namespace vantle::shell

namespace vantle::shell::memory {

bool MemoryMenuItem::is_enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

Status MemoryMenuItem::set_enabled(bool enabled) {
    // The log names the item by id, or by text when the id is empty, and is written even when the
    // call then fails.
    log_.add("menu." + (id_.empty() ? text_ : id_) + ".set_enabled(" + (enabled ? "true" : "false") + ")");
    if (fail_set_enabled) return Error{"set_enabled failed"};
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
    return {};
}

Result<std::vector<MenuItemPtr>> MemoryMenuItem::items() const {
    if (fail_items) return Error{"items failed"};
    return children;
}

Result<std::vector<MenuItemPtr>> MemoryMenu::items() const {
    if (fail_items) return Error{"items failed"};
    return items_;
}

Status MemoryMenuFactory::next() {
    ++created;
    // created counts the failing attempt too: with fail_at 3, the third part made fails, and it is
    // not added to made.
    if (fail_at == created) return Error{"menu part " + std::to_string(created) + " failed"};
    return {};
}

Result<MenuItemPtr> MemoryMenuFactory::custom_item(std::string id, std::string text, bool enabled) {
    if (auto s = next(); !s) return s.error();
    auto item = std::make_shared<MemoryMenuItem>(MenuItemKind::Custom, std::move(id), std::move(text), enabled, log_);
    made.push_back(item);
    return MenuItemPtr(item);
}

Result<MenuItemPtr> MemoryMenuFactory::predefined_item(PredefinedItem which, std::optional<std::string> text,
                                                       std::optional<AboutMetadata> about) {
    if (auto s = next(); !s) return s.error();
    // Predefined items have an empty id, and their text is empty when none is given.
    auto item = std::make_shared<MemoryMenuItem>(MenuItemKind::Predefined, "", text.value_or(""), true, log_);
    item->predefined_ = which;
    item->about = std::move(about);
    made.push_back(item);
    return MenuItemPtr(item);
}

Result<MenuItemPtr> MemoryMenuFactory::separator() {
    if (auto s = next(); !s) return s.error();
    auto item = std::make_shared<MemoryMenuItem>(MenuItemKind::Separator, "", "", true, log_);
    made.push_back(item);
    return MenuItemPtr(item);
}

Result<MenuItemPtr> MemoryMenuFactory::submenu(std::string text, bool enabled, std::vector<MenuItemPtr> items) {
    if (auto s = next(); !s) return s.error();
    auto item = std::make_shared<MemoryMenuItem>(MenuItemKind::Submenu, "", std::move(text), enabled, log_);
    item->children = std::move(items);
    made.push_back(item);
    return MenuItemPtr(item);
}

Result<MenuPtr> MemoryMenuFactory::menu(std::vector<MenuItemPtr> items) {
    if (auto s = next(); !s) return s.error();
    auto m = std::make_shared<MemoryMenu>(std::move(items));
    made.push_back(m);
    return MenuPtr(m);
}

void MemoryButton::set_frame_origin(Point origin) {
    log_.add(name_ + ".set_frame_origin(" + std::to_string(origin.x) + "," + std::to_string(origin.y) + ")");
    frame_.origin = origin;
}

std::shared_ptr<NativeButton> MemoryNativeWindow::standard_button(WindowButton which) {
    auto it = buttons.find(which);
    if (it == buttons.end()) return nullptr;
    return it->second;
}

std::size_t MemoryPasteboard::item_count() { return items.size(); }

std::optional<std::string> MemoryPasteboard::file_url_string(std::size_t item) {
    // An index past the end gives nothing rather than failing.
    if (item >= items.size()) return std::nullopt;
    return items[item];
}

std::optional<std::vector<std::uint8_t>> MemoryPasteboard::png_data() { return png; }

Result<NativeWindow*> MemoryWindow::native_window() {
    if (!native) return Error{"no native window"};
    return static_cast<NativeWindow*>(native.get());
}

Result<MenuPtr> MemoryApp::set_app_menu(MenuPtr menu) {
    log.add("set_app_menu");
    // On failure the old menu stays installed; on success the previous menu is handed back.
    if (fail_set_app_menu) return Error{"set_app_menu failed"};
    std::lock_guard lock(mutex_);
    auto previous = std::move(app_menu_);
    app_menu_ = std::move(menu);
    return previous;
}

MenuPtr MemoryApp::app_menu() {
    std::lock_guard lock(mutex_);
    return app_menu_;
}

void MemoryApp::on_menu_event(MenuEventHandler handler) {
    log.add("on_menu_event");
    std::lock_guard lock(mutex_);
    menu_handler_ = std::move(handler);
}

void MemoryApp::choose_menu_item(const std::string& id) {
    MenuEventHandler handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock and called outside it, so it may install another
        // handler.
        handler = menu_handler_;
    }
    if (handler) handler(shared_from_this(), id);
}

void MemoryApp::send_run_event(const RunEvent& event) {
    // Does nothing until run has stored a handler.
    if (run_handler_) run_handler_(shared_from_this(), event);
}

Status MemoryApp::emit(std::string_view event, const Json& payload) {
    log.add("emit(" + std::string(event) + ")");
    if (fail_emit) return Error{"emit failed"};
    std::lock_guard lock(mutex_);
    emitted.emplace_back(std::string(event), payload);
    return {};
}

void MemoryApp::restart() {
    log.add("restart");
    // Never returns: the test catches Restarted.
    throw Restarted{};
}

}  // namespace vantle::shell::memory

namespace vantle::shell::memory {
namespace {

// Follows the application's script; every step is logged.
class ScriptedUpdater : public Updater {
public:
    // updaters_alive lets a test check that every updater it got has been destroyed.
    explicit ScriptedUpdater(MemoryApp& app) : app_(app) { ++app_.updaters_alive; }
    ~ScriptedUpdater() override { --app_.updaters_alive; }

    Result<std::optional<Release>> check() override {
        app_.log.add("updater.check");
        std::lock_guard lock(app_.script_mutex);
        auto& checks = app_.updater_script.checks;
        // An empty queue means no release is available; each queued result is used once.
        if (checks.empty()) return std::optional<Release>();
        auto next = std::move(checks.front());
        checks.pop_front();
        return next;
    }

    Result<std::unique_ptr<DownloadedPackage>> download(const Release& release, const ChunkCallback& on_chunk,
                                                        const DownloadedCallback& on_downloaded) override {
        app_.log.add("updater.download(" + release.version + ")");
        UpdaterScript script;
        {
            std::lock_guard lock(app_.script_mutex);
            // The script is copied so the callbacks below run without script_mutex held.
            script = app_.updater_script;
        }
        std::uint64_t size = 0;
        for (auto chunk : script.chunks) {
            size += chunk;
            if (on_chunk) on_chunk(chunk, script.total);
        }
        app_.log.add("updater.downloaded");
        // on_downloaded fires before download_error is checked, so it is called even for a failing
        // download.
        if (on_downloaded) on_downloaded();
        if (script.download_error) return Error{*script.download_error};
        return std::unique_ptr<DownloadedPackage>(std::make_unique<Package>(release.version, size));
    }

    Status install(DownloadedPackage& package) override {
        // The package must be one this updater's download returned.
        app_.log.add("updater.install(" + static_cast<Package&>(package).version + ")");
        std::lock_guard lock(app_.script_mutex);
        if (app_.updater_script.install_error) return Error{*app_.updater_script.install_error};
        return {};
    }

private:
    struct Package : DownloadedPackage {
        Package(std::string v, std::uint64_t n) : version(std::move(v)), bytes(n) {}
        std::uint64_t size() const override { return bytes; }
        std::string version;
        std::uint64_t bytes;
    };
    MemoryApp& app_;
};

std::string dialog_entry(const MessageDialog& d) {
    std::string entry = "dialog " + d.title + "|" + d.message;
    // With OK and Cancel the entry reads "dialog Title|Message|OK|Cancel".
    if (d.ok_cancel) entry += "|" + d.ok_cancel->ok + "|" + d.ok_cancel->cancel;
    return entry;
}

}  // namespace

Release scripted_release(std::string version) {
    Release release;
    release.version = std::move(version);
    release.package_url = "https://updates.invalid/package";
    release.signature = "untrusted comment: scripted\n";
    return release;
}

Result<std::unique_ptr<Updater>> MemoryApp::updater() {
    log.add("updater");
    {
        std::lock_guard lock(script_mutex);
        auto& obtain = updater_script.obtain;
        // Each scripted result is used once; a success or an empty queue yields a working updater.
        if (!obtain.empty()) {
            Status next = std::move(obtain.front());
            obtain.pop_front();
            if (!next) return next.error();
        }
    }
    return std::unique_ptr<Updater>(std::make_unique<ScriptedUpdater>(*this));
}

void MemoryApp::show_message_dialog(MessageDialog dialog, DialogAnswer answer) {
    log.add(dialog_entry(dialog));
    std::lock_guard lock(dialogs_mutex_);
    // The answer is kept until answer_dialog calls it.
    dialogs_.push_back(ShownDialog{std::move(dialog), false, std::move(answer)});
}

bool MemoryApp::show_message_dialog_and_wait(MessageDialog dialog) {
    log.add(dialog_entry(dialog) + " (waits)");
    // Without a user function the dialog counts as cancelled; it is recorded as waiting, with no
    // answer to call later.
    const bool ok = user ? user(dialog) : false;
    {
        std::lock_guard lock(dialogs_mutex_);
        dialogs_.push_back(ShownDialog{std::move(dialog), true, DialogAnswer()});
    }
    log.add(std::string("dialog answered ") + (ok ? "ok" : "cancel"));
    return ok;
}

std::vector<ShownDialog> MemoryApp::dialogs() {
    std::lock_guard lock(dialogs_mutex_);
    return dialogs_;
}

void MemoryApp::answer_dialog(std::size_t index, bool ok) {
    DialogAnswer answer;
    {
        std::lock_guard lock(dialogs_mutex_);
        // An index past the end is ignored.
        if (index >= dialogs_.size()) return;
        answer = std::exchange(dialogs_[index].answer, DialogAnswer());
    }
    // Called after the lock is released, so it may show another dialog.
    answer(ok);
}

}  // namespace vantle::shell::memory
