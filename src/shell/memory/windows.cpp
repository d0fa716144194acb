// The in-memory backend's windows and screens.
#include "src/shell/memory/windows.hpp"

namespace vantle::shell::memory {
namespace {

// Wraps one WindowRecord held by reference inside the system's map. Each action logs
// "<label>.<action>" and updates the record, and each query reads it. The object is usable only
// while remove() has not erased that label.
class RecordedWindow : public commands::WindowPrimitives {
public:
    RecordedWindow(std::string label, WindowRecord& r, CallLog& log) : label_(std::move(label)), r_(r), log_(log) {}

    // Close only logs. The record stays in the map and stays visible.
    void close() override { note("close"); }
    void hide() override { note("hide"); r_.visible = false; }
    void show() override { note("show"); r_.visible = true; }
    void minimize() override { note("minimize"); r_.minimized = true; }
    // The log entry is "set_focus". Focusing also shows and unminimizes the window, so a hidden,
    // minimized window ends up focused, visible and not minimized.
    void focus() override {
        note("set_focus");
        r_.focused = r_.visible = true;
        r_.minimized = false;
    }
    void toggle_maximize() override { note("toggle_maximize"); r_.maximized = !r_.maximized; }
    void start_dragging() override { note("start_dragging"); }
    void toggle_devtools() override { note("toggle_devtools"); r_.devtools = !r_.devtools; }

    std::string title() const override { return r_.title; }
    bool is_visible() const override { return r_.visible; }
    bool is_focused() const override { return r_.focused; }
    bool is_decorated() const override { return r_.decorated; }
    bool is_resizable() const override { return r_.resizable; }
    bool is_closable() const override { return r_.closable; }
    bool is_enabled() const override { return r_.enabled; }
    bool is_maximized() const override { return r_.maximized; }
    bool is_minimized() const override { return r_.minimized; }
    bool is_fullscreen() const override { return r_.fullscreen; }
    bool is_always_on_top() const override { return r_.always_on_top; }
    int scale_factor() const override { return r_.scale; }
    commands::Size outer_size() const override { return r_.outer; }
    commands::Position outer_position() const override { return r_.outer_position; }
    commands::Size webview_size() const override { return r_.webview; }
    commands::Position webview_screen_position() const override { return r_.webview_screen_position; }
    commands::Position webview_position() const override { return r_.webview_position; }
    std::optional<commands::Monitor> current_monitor() const override { return r_.monitor; }

private:
    // For example, label "main" and action "minimize" give "main.minimize".
    void note(const char* what) { log_.add(label_ + "." + what); }
    std::string label_;
    WindowRecord& r_;
    CallLog& log_;
};

}  // namespace

// operator[] makes a default record for a new label. An existing label returns its record
// unchanged. The reference is used after the lock is released.
WindowRecord& MemoryWindowSystem::add(const std::string& label) {
    std::lock_guard lock(mutex_);
    return windows_[label];
}

void MemoryWindowSystem::remove(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

// The body runs synchronously on the calling thread, before this returns.
void MemoryWindowSystem::on_main(const std::function<void()>& body) { body(); }

// The transparent std::less<> comparator lets a string_view find a std::string key without a copy.
// An unknown label gives nullptr.
std::unique_ptr<commands::WindowPrimitives> MemoryWindowSystem::window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    return std::make_unique<RecordedWindow>(it->first, it->second, log_);
}

// The labels come back in the map's sorted key order, not in the order they were added.
std::vector<std::string> MemoryWindowSystem::labels() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> all;
    for (const auto& [label, w] : windows_) all.push_back(label);
    return all;
}

// Bounds are half-open. A screen at (0,0) of width 1920 holds x from 0 to 1919, so (1920, 0)
// belongs to the next screen. Where screens overlap, the first one in the list wins.
std::optional<commands::Monitor> MemoryWindowSystem::monitor_at(commands::Position at) {
    for (const auto& m : screens)
        if (at.x >= m.position.x && at.x < m.position.x + m.size.width && at.y >= m.position.y &&
            at.y < m.position.y + m.size.height)
            return m;
    return std::nullopt;
}

}  // namespace vantle::shell::memory
