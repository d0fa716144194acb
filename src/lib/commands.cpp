// The command handler of the bridge: the eight host commands, the argument extraction, the
// result convention, and the three commands that act on the main window and the menu.
//
// Result convention: success resolves the call with the command's JSON value (null for a
// command without one); failure rejects it with a plain JSON string.
#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

using shell::Json;

// ---- arguments ----

template <class T>
struct ArgumentType;

template <>
struct ArgumentType<bool> {
    static constexpr std::string_view expected = "a boolean";
    static std::optional<bool> from(const Json& value) {
        if (!value.is_boolean()) return std::nullopt;
        return value.get<bool>();
    }
};

// The named argument converted to its type, or the bridge's argument error, which names the
// argument and the command.
template <class T>
shell::Result<T> argument(const shell::Invoke& call, const std::string& key) {
    auto error = [&](std::string_view why) {
        return shell::Error{shell::invalid_args_message(call.name(), key, why)};
    };
    const Json& args = call.args();
    const auto found = args.find(key);  // end() as well when the arguments are no object
    if (found == args.end()) return error("missing required key");
    if (auto value = ArgumentType<T>::from(*found)) return std::move(*value);
    return error("expected " + std::string(ArgumentType<T>::expected));
}

// The channel the page passed under `key` (written "__CHANNEL__:<decimal id>").
shell::Result<shell::Channel> channel_argument(const shell::Invoke& call, const std::string& key) {
    const Json& args = call.args();
    if (args.find(key) == args.end())
        return shell::Error{shell::invalid_args_message(call.name(), key, "missing required key")};
    if (auto channel = call.channel(key)) return std::move(*channel);
    return shell::Error{shell::invalid_args_message(call.name(), key, "expected a channel")};
}

CommandResult to_result(const shell::Status& status) {
    if (!status) return status.error();
    return Json(nullptr);
}

// ---- the command table ----

enum class Kind { Synchronous, Asynchronous };

// Extracts the arguments and runs the body; an argument error means the body did not run.
using Body = CommandResult (*)(const shell::Invoke& call);

struct Command {
    std::string_view name;
    Kind kind;
    Body body;
};

const std::array<Command, 8> kCommands{{
    {"check_for_update", Kind::Asynchronous,
     [](const shell::Invoke& call) { return check_for_update(call.app()); }},
    {"install_update", Kind::Asynchronous,
     [](const shell::Invoke& call) -> CommandResult {
         auto on_event = channel_argument(call, "onEvent");
         if (!on_event) return on_event.error();
         return install_update(call.app(), on_event.value());
     }},
    {"install_update_simple", Kind::Asynchronous,
     [](const shell::Invoke& call) { return install_update_simple(call.app()); }},
    {"read_auth_file", Kind::Asynchronous,
     [](const shell::Invoke& call) { return read_auth_file(call.app()); }},
    {"read_clipboard_files", Kind::Synchronous,
     [](const shell::Invoke& call) -> CommandResult { return Json(read_clipboard_files(*call.app())); }},
    {"set_new_chat_enabled", Kind::Synchronous,
     [](const shell::Invoke& call) -> CommandResult {
         auto enabled = argument<bool>(call, "enabled");
         if (!enabled) return enabled.error();
         return to_result(set_new_chat_enabled(*call.app(), enabled.value()));
     }},
    {"show_main_window", Kind::Synchronous,
     [](const shell::Invoke& call) { return to_result(show_main_window(*call.app())); }},
    {"hide_main_window", Kind::Synchronous,
     [](const shell::Invoke& call) { return to_result(hide_main_window(*call.app())); }},
}};

// An exception from a body becomes a failure, so that the call is answered all the same.
CommandResult run_body(const Command& command, const shell::Invoke& call) {
    try {
        return command.body(call);
    } catch (const std::exception& e) {
        return shell::Error{e.what()};
    }
}

// Runs the body and sends the call's one reply.
void answer(const Command& command, shell::Invoke& call) {
    CommandResult result = run_body(command, call);
    if (result)
        call.resolve(std::move(result).value());
    else
        call.reject(Json(result.error().message));
}

}  // namespace

bool dispatch_command(const std::shared_ptr<shell::Invoke>& call) {
    for (const Command& command : kCommands) {
        if (command.name != call->name()) continue;
        if (command.kind == Kind::Synchronous) {
            answer(command, *call);
        } else {
            // The task holds the call until it has answered; the handle moves out of the
            // capture so that nothing of the call outlives the task's body.
            call->app()->spawn([&command, task_call = call]() mutable {
                auto own = std::move(task_call);
                answer(command, *own);
            });
        }
        return true;
    }
    return false;
}

shell::Status show_main_window(shell::App& app) {
    auto window = app.get_webview_window(kMainWindow);
    if (!window) return {};
    if (auto shown = window->show(); !shown) return shown;
    return window->set_focus();
}

shell::Status hide_main_window(shell::App& app) {
    auto window = app.get_webview_window(kMainWindow);
    if (!window) return {};
    return window->hide();
}

shell::MenuItemPtr find_menu_item(const std::vector<shell::MenuItemPtr>& entries) {
    for (const shell::MenuItemPtr& entry : entries) {
        if (!entry) continue;
        switch (entry->kind()) {
            case shell::MenuItemKind::Custom:
                if (entry->id() == "new-chat") return entry;
                break;
            case shell::MenuItemKind::Submenu: {
                auto children = entry->items();
                if (!children) break;  // a submenu that cannot be listed is skipped
                if (auto found = find_menu_item(children.value())) return found;
                break;
            }
            default:
                break;
        }
    }
    return nullptr;
}

shell::Status set_new_chat_enabled(shell::App& app, bool enabled) {
    auto menu = app.app_menu();
    if (!menu) return {};
    auto entries = menu->items();
    if (!entries) return {};
    auto item = find_menu_item(entries.value());
    if (!item) return {};
    return item->set_enabled(enabled);
}

}  // namespace vantle
