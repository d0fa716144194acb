// The window shell: the application object, its windows, tray icon, command bridge and
// asynchronous runtime, as plain C++ interfaces. The host reaches the platform only here.
//
// Threads: every method of App, Window and Tray may be called from any thread unless it says
// "main thread"; calls from other threads are carried to the main loop and wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "src/shell/menu.hpp"
#include "src/shell/native.hpp"
#include "src/shell/result.hpp"
#include "src/shell/updater.hpp"

namespace vantle::shell {

using Json = nlohmann::json;
using config::TitleBarStyle;

class App;
class Window;
class Tray;
using AppHandle = std::shared_ptr<App>;

// ---- events ----

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved, ScaleChanged, ThemeChanged };

struct WindowEvent {
    WindowEventKind kind;
    // Set by prevent_close() on a close request; the shell then keeps the window.
    bool* close_prevented = nullptr;
    void prevent_close() const {
        if (close_prevented) *close_prevented = true;
    }
};

enum class RunEventKind { Ready, Reopen, ExitRequested, Exit };
struct RunEvent {
    RunEventKind kind;
    bool has_visible_windows = false;  // Reopen only
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };
struct TrayClick { MouseButton button; ButtonState state; };
struct TrayDoubleClick { MouseButton button; };
struct TrayEnter {};
struct TrayMove {};
struct TrayLeave {};
using TrayEvent = std::variant<TrayClick, TrayDoubleClick, TrayEnter, TrayMove, TrayLeave>;

// ---- the command bridge ----

// Sends one message, as JSON text, on a channel of the page; fails when the page no longer
// listens. The page receives the text as written, so its keys keep their order.
using ChannelSender = std::function<Status(std::uint64_t channel, std::string message)>;

// A channel the page passed as an argument (the page writes it as "__CHANNEL__:<id>").
class Channel {
public:
    Channel(std::uint64_t id, ChannelSender sender) : id_(id), sender_(std::move(sender)) {}
    std::uint64_t id() const noexcept { return id_; }
    // Any thread; messages arrive in the order sent.
    Status send(const Json& message) const;
    // `json` must be one JSON value as text (for example an ordered object's dump()).
    Status send_text(std::string json) const { return sender_ ? sender_(id_, std::move(json)) : Error{"channel closed"}; }

private:
    std::uint64_t id_;
    ChannelSender sender_;
};

// One call from the page. Exactly one of resolve() or reject() answers it; later answers are
// dropped. May be answered from any thread.
class Invoke {
public:
    using Responder = std::function<void(bool ok, Json value)>;
    // `document` names the page document that sent the call (0: none in particular); what it
    // registers (listeners, channels) belongs to that document and goes with it.
    Invoke(std::string name, Json args, std::string window_label, AppHandle app, Responder respond,
           ChannelSender channels = {}, std::uint64_t document = 0)
        : name_(std::move(name)), args_(std::move(args)), window_label_(std::move(window_label)),
          app_(std::move(app)), respond_(std::move(respond)), channels_(std::move(channels)), document_(document) {}
    Invoke(const Invoke&) = delete;
    Invoke& operator=(const Invoke&) = delete;

    const std::string& name() const noexcept { return name_; }
    const Json& args() const noexcept { return args_; }
    const std::string& window_label() const noexcept { return window_label_; }
    const AppHandle& app() const noexcept { return app_; }
    std::uint64_t document() const noexcept { return document_; }

    // The channel the page passed under `key`: a text "__CHANNEL__:" followed by its number.
    std::optional<Channel> channel(std::string_view key) const;

    void resolve(Json value) { answer(true, std::move(value)); }
    void reject(Json value) { answer(false, std::move(value)); }
    bool answered() const noexcept { return answered_.load(std::memory_order_acquire); }

private:
    void answer(bool ok, Json value) {
        // The first answer wins, whichever thread gives it.
        if (answered_.exchange(true, std::memory_order_acq_rel)) return;
        if (respond_) respond_(ok, std::move(value));
    }
    std::string name_;
    Json args_;
    std::string window_label_;
    AppHandle app_;
    Responder respond_;
    ChannelSender channels_;
    std::uint64_t document_ = 0;
    std::atomic<bool> answered_{false};
};

// The bridge's answer to an argument the page got wrong:
// "invalid args `<key>` for command `<command>`: <why>".
inline std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// Returns whether the host took the call; an untaken call is rejected by the bridge with
// "Command <name> not found".
using CommandHandler = std::function<bool(const std::shared_ptr<Invoke>&)>;

// ---- plug-ins ----

using SecondInstanceHandler =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;

struct SingleInstancePlugin { SecondInstanceHandler on_second_instance; };
struct DialogPlugin {};
struct FsPlugin {};
struct UpdaterPlugin {};
enum class AutostartKind { LaunchAgent, AppleScript };
struct AutostartPlugin { AutostartKind kind; std::vector<std::string> args; };
struct OpenerPlugin { bool open_js_links_on_click; };
using Plugin = std::variant<SingleInstancePlugin, DialogPlugin, FsPlugin, UpdaterPlugin,
                            AutostartPlugin, OpenerPlugin>;

// ---- windows and tray ----

// What Window::native_window() fails with for a window that has no platform window.
inline constexpr const char* kNoNativeWindow = "the window has no native window";

class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    // Whether the window was created together with its single web view.
    virtual bool is_webview_window() const = 0;
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status unminimize() = 0;
    virtual Status set_always_on_top(bool on) = 0;
    virtual Status set_title(std::string_view title) = 0;
    virtual Status set_title_bar_style(TitleBarStyle style) = 0;
    // The platform window behind it; fails when there is none (kNoNativeWindow).
    virtual Result<NativeWindow*> native_window() = 0;
};

using TrayHandler = std::function<void(const AppHandle&, const TrayEvent&)>;

class Tray {
public:
    virtual ~Tray() = default;
    virtual std::string id() const = 0;
    virtual void set_on_event(TrayHandler handler) = 0;
};

// ---- message dialogs ----

// A message box with one OK button, or with a pair of OK and cancel buttons.
struct MessageDialog {
    std::string title;
    std::string message;
    // The labels of the two buttons; none: the facility's single default OK button.
    struct Buttons {
        std::string ok, cancel;
    };
    std::optional<Buttons> ok_cancel;
};

// The answer to a dialog: called once, with true when the OK button was chosen and false
// otherwise. An answer that is dropped without having been called (the dialog never came up,
// or the program quits first) is called with false then, on the thread that drops it.
class DialogAnswer {
public:
    DialogAnswer() = default;
    explicit DialogAnswer(std::function<void(bool ok)> on_answer)
        : state_(std::make_shared<State>(std::move(on_answer))) {}
    // Any thread; only the first call of all the copies counts.
    void operator()(bool ok) const {
        if (state_) state_->answer(ok);
    }

private:
    struct State {
        explicit State(std::function<void(bool)> f) : on_answer(std::move(f)) {}
        State(const State&) = delete;
        ~State() { answer(false); }
        void answer(bool ok) {
            if (done.exchange(true)) return;
            auto f = std::move(on_answer);
            on_answer = nullptr;
            if (f) f(ok);
        }
        std::function<void(bool)> on_answer;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<State> state_;
};

// ---- the application ----

using WindowEventHandler = std::function<void(Window&, const WindowEvent&)>;
using MenuEventHandler = std::function<void(const AppHandle&, const std::string& id)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;
using SetupHook = std::function<Status(const AppHandle&)>;

class App {
public:
    virtual ~App() = default;

    // The context the application was built from; read-only for the life of the process.
    virtual const config::AppContext& context() const = 0;

    // The web-view window with this label, or nothing.
    virtual std::shared_ptr<Window> get_webview_window(std::string_view label) = 0;
    // The tray icon with this id, or nothing.
    virtual std::shared_ptr<Tray> tray_by_id(std::string_view id) = 0;

    // Runs the task on the asynchronous runtime (a thread pool); never on the main thread.
    virtual void spawn(std::function<void()> task) = 0;

    // The per-user application-data directory: the data directory joined with the identifier.
    virtual Result<std::string> app_data_dir() = 0;

    // Menus: parts, the application-wide menu and the handler of chosen custom items.
    virtual MenuFactory& menus() = 0;
    // Installs `menu` as the application-wide menu; answers the menu it replaces (may be none).
    virtual Result<MenuPtr> set_app_menu(MenuPtr menu) = 0;
    virtual MenuPtr app_menu() = 0;
    virtual void on_menu_event(MenuEventHandler handler) = 0;

    // Sends an event with a JSON payload to every listener of every web view.
    virtual Status emit(std::string_view event, const Json& payload) = 0;

    virtual Pasteboard& pasteboard() = 0;

    // Ends the process and starts the application again.
    [[noreturn]] virtual void restart() = 0;

    // A new updater, configured from the updater settings: their endpoint and public key, the
    // package version, this platform's target and the running program file. Fails with an
    // error that has a display text.
    virtual Result<std::unique_ptr<Updater>> updater() = 0;

    // Any thread. Puts the dialog up on the main thread and returns at once; `answer` is called
    // when the user closes it (on the main thread), or with false when the program quits first.
    virtual void show_message_dialog(MessageDialog dialog, DialogAnswer answer) = 0;
    // Any thread but the main one. Shows the dialog and waits for the answer: true when the OK
    // button was chosen. Only the calling thread waits, never the main loop; false when the
    // program quits before the user answers.
    virtual bool show_message_dialog_and_wait(MessageDialog dialog) {
        auto answered = std::make_shared<std::promise<bool>>();
        auto future = answered->get_future();
        show_message_dialog(std::move(dialog), DialogAnswer([answered](bool ok) { answered->set_value(ok); }));
        return future.get();
    }

    // Main thread, once: runs the event loop until the application quits, then returns; an
    // error when start-up failed inside the loop (its text is the report).
    virtual Status run(RunEventHandler on_run_event) = 0;
};

// Collects plug-ins and handlers, then builds the application. The shared rules live here;
// each backend supplies build_impl().
class Builder {
public:
    // What the builder has collected: the plug-ins in order and the three handlers.
    struct Plan {
        std::vector<Plugin> plugins;
        WindowEventHandler on_window_event;
        CommandHandler on_command;
        SetupHook setup;
    };

    virtual ~Builder() = default;
    Builder& plugin(Plugin p) { plan_.plugins.push_back(std::move(p)); return *this; }
    Builder& on_window_event(WindowEventHandler h) { plan_.on_window_event = std::move(h); return *this; }
    Builder& invoke_handler(CommandHandler h) { plan_.on_command = std::move(h); return *this; }
    Builder& setup(SetupHook h) { plan_.setup = std::move(h); return *this; }
    const Plan& plan() const noexcept { return plan_; }

    // Builds the application; the plug-ins initialise here. An error is fatal at start.
    Result<AppHandle> build(config::AppContext context);

protected:
    virtual Result<AppHandle> build_impl(Plan plan, config::AppContext context) = 0;

private:
    Plan plan_;
};

// The start-up reports: the application could not be built (by build(), or by run() before
// the window opens), or the set-up hook failed (run() answers with it).
inline std::string build_failure(std::string_view why) {
    return "error while building the application: " + std::string(why);
}
inline std::string setup_hook_failure(std::string_view why) {
    return "error while running the set-up hook: " + std::string(why);
}

// The environment of this application's updater: the updater settings of the context (its
// endpoint and key), the package version, this platform's target and the program file
// `install_path` that a package replaces.
Result<UpdaterEnvironment> updater_environment(const config::AppContext& context, std::string install_path);

// Defined by the backend the program links (the GTK backend, or the in-memory one).
std::unique_ptr<Builder> create_builder();

}  // namespace vantle::shell
