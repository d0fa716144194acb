// The rules of the page's "window", "webview" and "app" commands.
#include "src/shell/commands/window_commands.hpp"

#include <algorithm>

#include "src/shell/facilities/common.hpp"

namespace vantle::shell::commands {
namespace {

using WindowBody = std::function<Json(WindowPrimitives&)>;

// Each dimension is multiplied by the integer scale, so an 800x600 size at scale 2 answers {width:
// 1600, height: 1200}.
Json size_json(Size s, int scale) { return Json{{"width", s.width * scale}, {"height", s.height * scale}}; }
// Positions scale the same way: (10, -5) at scale 2 answers {x: 20, y: -10}.
Json position_json(Position p, int scale) { return Json{{"x", p.x * scale}, {"y", p.y * scale}}; }

// A command on the window the call names ({label}, else the calling window), run on the main
// thread.
FacilityCommand on_window(const std::shared_ptr<WindowSystem>& windows, WindowBody body) {
    // The command keeps its own copies of the window system and the body, so it stays usable after
    // add_window_commands has returned.
    return [windows, body = std::move(body)](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        std::string label = call->window_label();
        // Only a string "label" argument picks another window; a number, null or any other value
        // is ignored, and the calling window stays the target.
        if (const Json* l = facilities::detail::member(call->args(), "label"); l && l->is_string()) label = l->get<std::string>();
        // The window is looked up inside the main-thread step, so it is found and used in the same
        // step.
        windows->on_main([&] {
            auto window = windows->window(label);
            // An unknown label is rejected with the label in the text, for example "window not
            // found: settings", and the body never runs.
            if (!window) {
                call->reject("window not found: " + label);
                return;
            }
            // The body's JSON is the answer; bodies that only act return done(), so the page
            // receives null.
            call->resolve(body(*window));
        });
    };
}

// A command that needs no window, run on the main thread.
FacilityCommand on_main(const std::shared_ptr<WindowSystem>& windows, std::function<Json()> body) {
    // This works like on_window but looks up no window: whatever the body returns resolves the
    // call on the main thread, and the body has no way to reject.
    return [windows, body = std::move(body)](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        windows->on_main([&] { call->resolve(body()); });
    };
}

// This is the null answer of commands that act and return nothing.
Json done() { return nullptr; }

}  // namespace

// A missing monitor answers null rather than rejecting the call.
Json monitor_json(const std::optional<Monitor>& monitor) {
    if (!monitor) return nullptr;
    // The monitor's own scale is used, not the calling window's; a 1920x1080 monitor at scale 2
    // reports 3840x2160.
    const int scale = monitor->scale;
    // A monitor without a name reports name null.
    return Json{{"name", monitor->name ? Json(*monitor->name) : Json(nullptr)},
                {"size", size_json(monitor->size, scale)},
                {"position", position_json(monitor->position, scale)},
                {"scaleFactor", scale}};
}

// Every name added here becomes "plugin:window|<name>" and runs through on_window, so each one
// accepts the optional label argument and rejects an unknown window.
void add_window_commands(Facilities& facilities, std::shared_ptr<WindowSystem> windows) {
    auto add = [&](const char* command, WindowBody body) {
        facilities.add(std::string("plugin:window|") + command, on_window(windows, std::move(body)));
    };
    using W = WindowPrimitives;
    // The comma operator runs the action first and then yields done(), so every body returns Json.
    add("close", [](W& w) { return w.close(), done(); });
    add("hide", [](W& w) { return w.hide(), done(); });
    add("show", [](W& w) { return w.show(), done(); });
    add("minimize", [](W& w) { return w.minimize(), done(); });
    add("set_focus", [](W& w) { return w.focus(), done(); });
    add("internal_toggle_maximize", [](W& w) { return w.toggle_maximize(), done(); });
    add("start_dragging", [](W& w) { return w.start_dragging(), done(); });
    add("title", [](W& w) { return Json(w.title()); });
    add("is_visible", [](W& w) { return Json(w.is_visible()); });
    add("is_focused", [](W& w) { return Json(w.is_focused()); });
    add("is_decorated", [](W& w) { return Json(w.is_decorated()); });
    add("is_resizable", [](W& w) { return Json(w.is_resizable()); });
    add("is_maximizable", [](W& w) { return Json(w.is_resizable()); });
    add("is_minimizable", [](W&) { return Json(true); });
    add("is_closable", [](W& w) { return Json(w.is_closable()); });
    add("is_enabled", [](W& w) { return Json(w.is_enabled()); });
    add("is_maximized", [](W& w) { return Json(w.is_maximized()); });
    add("is_minimized", [](W& w) { return Json(w.is_minimized()); });
    add("is_fullscreen", [](W& w) { return Json(w.is_fullscreen()); });
    add("is_always_on_top", [](W& w) { return Json(w.is_always_on_top()); });
    add("scale_factor", [](W& w) { return Json(w.scale_factor()); });
    // The answer comes from the window system's appearance, not from the window, but the window
    // lookup must still succeed.
    add("theme", [windows](W&) { return Json(windows->dark_appearance() ? "dark" : "light"); });
    // Inner sizes and positions are those of the webview, scaled by the window's scale factor.
    add("inner_size", [](W& w) { return size_json(w.webview_size(), w.scale_factor()); });
    add("outer_size", [](W& w) { return size_json(w.outer_size(), w.scale_factor()); });
    add("inner_position", [](W& w) { return position_json(w.webview_screen_position(), w.scale_factor()); });
    add("outer_position", [](W& w) { return position_json(w.outer_position(), w.scale_factor()); });
    add("current_monitor", [](W& w) { return monitor_json(w.current_monitor()); });
    // The pointer position is scaled by the target window's factor, even though the position
    // itself comes from the window system.
    add("cursor_position", [windows](W& w) { return position_json(windows->cursor_position(), w.scale_factor()); });
    // The page asks for these from any window; the calling window need not be named.
    add("primary_monitor", [windows](W&) { return monitor_json(windows->primary_monitor()); });
    // With no monitors the answer is an empty array, not null.
    add("available_monitors", [windows](W&) {
        Json all = Json::array();
        for (const auto& m : windows->monitors()) all.push_back(monitor_json(m));
        return all;
    });

    facilities.add("plugin:window|monitor_from_point", [windows](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        const Json* x = facilities::detail::member(call->args(), "x");
        const Json* y = facilities::detail::member(call->args(), "y");
        // Both coordinates must be JSON numbers; if one is missing or not a number, the call is
        // rejected before any main-thread work.
        if (!x || !y || !x->is_number() || !y->is_number()) {
            call->reject(invalid_args_message(call->name(), "x", "expected numbers x and y"));
            return;
        }
        // Any number the page sends, held to what a screen coordinate can be.
        auto coordinate = [](const Json& v) { return int(std::clamp(v.get<double>(), -1e9, 1e9)); };
        // The conversion truncates toward zero after clamping, so x = 5e12 becomes 1000000000 and
        // x = -3.7 becomes -3.
        const Position at{coordinate(*x), coordinate(*y)};
        // on_main builds a one-off command here and calls it at once with an empty access scope,
        // which that command does not read.
        on_main(windows, [windows, at] { return monitor_json(windows->monitor_at(at)); })(call, {});
    });
    // The labels are read and answered directly, without going through on_main.
    facilities.add("plugin:window|get_all_windows", [windows](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        Json labels = Json::array();
        for (const auto& label : windows->labels()) labels.push_back(label);
        call->resolve(labels);
    });
    // Each of these names is registered only to reject, using the full command name in the
    // message.
    for (const char* apple_only : {"activity_name", "scene_identifier"}) {
        facilities.add(std::string("plugin:window|") + apple_only, [](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
            call->reject(call->name() + " is not supported on this platform");
        });
    }
}

void add_webview_commands(Facilities& facilities, std::shared_ptr<WindowSystem> windows) {
    facilities.add("plugin:webview|get_all_webviews", [windows](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        Json all = Json::array();
        // Each window is listed as a webview whose label and windowLabel are both the window's
        // label.
        for (const auto& label : windows->labels()) all.push_back({{"label", label}, {"windowLabel", label}});
        call->resolve(all);
    });
    auto add = [&](const char* command, WindowBody body) {
        facilities.add(std::string("plugin:webview|") + command, on_window(windows, std::move(body)));
    };
    add("webview_position", [](WindowPrimitives& w) { return position_json(w.webview_position(), w.scale_factor()); });
    add("webview_size", [](WindowPrimitives& w) { return size_json(w.webview_size(), w.scale_factor()); });
    add("internal_toggle_devtools", [](WindowPrimitives& w) { return w.toggle_devtools(), done(); });
}

void add_app_commands(Facilities& facilities, const config::AppContext& context) {
    // Each value is captured once, at registration, and every call is answered with that same
    // value.
    auto constant = [&](std::string_view command, Json value) {
        facilities.add("plugin:app|" + std::string(command),
                       [value](const std::shared_ptr<Invoke>& call, const config::AccessScope&) { call->resolve(value); });
    };
    // The package version is answered as text.
    constant("version", context.package.version.to_string());
    constant("name", context.package.name);
    constant("identifier", context.config.identifier);
    constant(config::kShellVersionCommand, std::string(kShellVersion));
    constant("bundle_type", nullptr);  // run from the build, not from a package
    constant("supports_multiple_windows", true);
    // No application-level events (such as a back button) exist on this platform.
    constant("register_listener", nullptr);
    constant("remove_listener", nullptr);
}

}  // namespace vantle::shell::commands
