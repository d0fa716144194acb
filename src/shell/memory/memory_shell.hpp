// A window shell that keeps everything in memory and records every call, for tests of the
// host's algorithms without a display.
#pragma once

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

class MemoryApp : public App, public std::enable_shared_from_this<MemoryApp> {
public:
    explicit MemoryApp(config::AppContext context, Builder::Spec spec = {});
    ~MemoryApp() override;

    const config::AppContext& context() const override { return context_; }
    std::shared_ptr<Window> get_webview_window(std::string_view label) override;
    std::shared_ptr<Tray> tray_by_id(std::string_view id) override;
    void spawn(std::function<void()> task) override;
    Result<std::string> app_data_dir() override;
    // Calls the set-up hook, hands Ready to the handler, then returns.
    void run(RunEventHandler on_run_event) override;

    MemoryWindow& add_window(const std::string& label, bool webview_window = true);
    MemoryTray& add_tray(const std::string& id);
    void remove_window(const std::string& label);
    void remove_tray(const std::string& id);
    // Waits until every spawned task has finished.
    void wait_idle();

    CallLog log;
    Builder::Spec spec;
    std::string data_home = "/tmp/vantle-memory-shell/data";
    std::optional<Status> setup_result;  // what the set-up hook answered in run()

private:
    config::AppContext context_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<MemoryWindow>, std::less<>> windows_;
    std::map<std::string, std::shared_ptr<MemoryTray>, std::less<>> trays_;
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
    Result<AppHandle> build_impl(Spec spec, config::AppContext context) override;
};

}  // namespace vantle::shell::memory
