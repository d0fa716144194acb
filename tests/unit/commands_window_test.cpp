// The window and app command rules against the in-memory windows: which window a call names,
// the answers in physical pixels, the monitors, and what each action does to the window.
#include <gtest/gtest.h>

#include "src/shell/commands/window_commands.hpp"
#include "src/shell/memory/windows.hpp"
#include "tests/unit/facility_fixture.hpp"

namespace {

using facility_test::Answer;
using facility_test::shown;
using vantle::shell::Json;
namespace commands = vantle::shell::commands;
using vantle::shell::memory::MemoryWindowSystem;

// All three command groups sit on one harness and share the in-memory windows. "main" gets scale
// 2, sizes, positions and a monitor; "settings" gets only a title.
struct WindowCommands : ::testing::Test {
    facility_test::Harness h;
    std::shared_ptr<MemoryWindowSystem> windows = std::make_shared<MemoryWindowSystem>(h.app->log);

    WindowCommands() {
        commands::add_window_commands(h.facilities, windows);
        commands::add_webview_commands(h.facilities, windows);
        commands::add_app_commands(h.facilities, h.app->context());
        auto& main = windows->add("main");
        main.title = "砚澜助手";
        main.scale = 2;
        main.outer = {400, 300};
        main.outer_position = {10, 20};
        main.webview = {400, 272};
        main.webview_screen_position = {10, 48};
        main.webview_position = {0, 28};
        main.monitor = commands::Monitor{"DP-1", {1920, 1080}, {0, 0}, 2};
        windows->add("settings").title = "设置";
    }
    // Sends a plugin:window command as if from the window labelled from, which defaults to "main".
    Answer window(const std::string& command, Json args = Json::object(), const std::string& from = "main") {
        return h.call("plugin:window|" + command, std::move(args), from);
    }
};

// Each geometry answer is the stored logical value times the scale of 2. outer 400x300 gives
// 800x600, the inner size comes from the webview's 400x272 as 800x544, and the inner position from
// webview_screen_position 10,48 as 20,96. The monitor's 1920x1080 doubles to 3840x2160.
TEST_F(WindowCommands, AnswersInPhysicalPixels) {
    struct Case {
        const char* plugin;
        const char* command;
        Json expected;
    } cases[] = {
        {"window", "outer_size", {{"width", 800}, {"height", 600}}},
        {"window", "inner_size", {{"width", 800}, {"height", 544}}},
        {"window", "outer_position", {{"x", 20}, {"y", 40}}},
        {"window", "inner_position", {{"x", 20}, {"y", 96}}},
        {"window", "scale_factor", 2},
        {"window", "title", "砚澜助手"},
        {"window", "current_monitor",
         {{"name", "DP-1"}, {"size", {{"width", 3840}, {"height", 2160}}}, {"position", {{"x", 0}, {"y", 0}}}, {"scaleFactor", 2}}},
    };
    for (const auto& c : cases) {
        // No label and no sender are passed, and the expected answers show these calls reach
        // "main".
        auto a = h.call(std::string("plugin:") + c.plugin + "|" + c.command);
        EXPECT_TRUE(a.ok) << c.command << ": " << shown(a);
        EXPECT_EQ(a.value, c.expected) << c.command;
    }
}

// A string label picks the window. With no label the sending window is used, and a label that is
// not a string falls back to the sender as well.
TEST_F(WindowCommands, TheLabelNamesTheWindowElseTheCallingOne) {
    EXPECT_EQ(window("title", {{"label", "settings"}}).value, "设置");
    EXPECT_EQ(window("title", Json::object(), "settings").value, "设置");
    EXPECT_EQ(window("title", {{"label", 7}}).value, "砚澜助手");  // no text: the calling window
    auto missing = window("title", {{"label", "nowhere"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "window not found: nowhere");
    // After "settings" is removed, a call sent from it reports it missing instead of reaching
    // another window.
    windows->remove("settings");
    EXPECT_EQ(window("show", Json::object(), "settings").value, "window not found: settings");
}

// Each action answers null, logs exactly one "label.action" entry and leaves a state its query can
// read. The two maximize toggles run in order, so the second reads false again. start_dragging and
// close leave the window visible.
TEST_F(WindowCommands, ActionsReachTheWindowTheyName) {
    struct Case {
        const char* command;
        const char* logged;
        const char* state;  // the query that sees the change
        Json after;
    } cases[] = {
        {"hide", "settings.hide", "is_visible", false},
        {"show", "settings.show", "is_visible", true},
        {"minimize", "settings.minimize", "is_minimized", true},
        {"set_focus", "settings.set_focus", "is_focused", true},
        {"internal_toggle_maximize", "settings.toggle_maximize", "is_maximized", true},
        {"internal_toggle_maximize", "settings.toggle_maximize", "is_maximized", false},
        {"start_dragging", "settings.start_dragging", "is_visible", true},
        {"close", "settings.close", "is_visible", true},
    };
    for (const auto& c : cases) {
        // The log is cleared per case so that each check sees only that command's entry.
        h.app->log.clear();
        auto a = window(c.command, {{"label", "settings"}});
        EXPECT_TRUE(a.ok && a.value.is_null()) << c.command << ": " << shown(a);
        EXPECT_EQ(h.app->log.entries(), std::vector<std::string>{c.logged}) << c.command;
        EXPECT_EQ(window(c.state, {{"label", "settings"}}).value, c.after) << c.command;
    }
    EXPECT_FALSE(windows->record("main").maximized) << "only the named window changes";
}

// The queries read the window record's flags. theme answers "light" until the window system's dark
// flag is set.
TEST_F(WindowCommands, StateQueriesReadTheWindow) {
    auto& w = windows->record("main");
    w.decorated = false;
    w.resizable = false;
    w.closable = false;
    w.enabled = false;
    w.fullscreen = true;
    w.always_on_top = true;
    struct Case {
        const char* command;
        Json expected;
    } cases[] = {
        {"is_decorated", false}, {"is_resizable", false},   {"is_maximizable", false}, {"is_minimizable", true},
        {"is_closable", false},  {"is_enabled", false},     {"is_fullscreen", true},   {"is_always_on_top", true},
        {"is_focused", false},   {"is_visible", true},      {"theme", "light"},
    };
    for (const auto& c : cases) EXPECT_EQ(window(c.command).value, c.expected) << c.command;
    windows->dark = true;
    EXPECT_EQ(window("theme").value, "dark");
}

// Monitor answers are built by monitor_json, which scales positions: right's x of 1280 at scale 2
// comes back as 2560. A missing name answers null. With no screens and no primary, primary_monitor
// is null and available_monitors an empty array. "settings" has no monitor, so its current_monitor
// is null.
TEST_F(WindowCommands, Monitors) {
    const commands::Monitor left{"HDMI-1", {1280, 1024}, {0, 0}, 1}, right{std::nullopt, {1920, 1080}, {1280, 0}, 2};
    windows->screens = {left, right};
    windows->primary = right;
    EXPECT_EQ(window("primary_monitor").value, commands::monitor_json(right));
    EXPECT_EQ(window("primary_monitor").value["name"], nullptr);
    EXPECT_EQ(window("primary_monitor").value["position"], (Json{{"x", 2560}, {"y", 0}}));
    EXPECT_EQ(window("available_monitors").value, (Json::array({commands::monitor_json(left), commands::monitor_json(right)})));
    windows->primary.reset();
    windows->screens.clear();
    EXPECT_EQ(window("primary_monitor").value, nullptr);
    EXPECT_EQ(window("available_monitors").value, Json::array());
    EXPECT_EQ(window("current_monitor", {{"label", "settings"}}).value, nullptr);
}

// Two 100x100 screens sit side by side at x 0 and 100. 150 falls on B and 99.9 on A, while 1e300
// and -5 fall on none. A non-number x, a missing y and array args all fail with the same message
// naming x.
TEST_F(WindowCommands, MonitorFromPoint) {
    windows->screens = {{"A", {100, 100}, {0, 0}, 1}, {"B", {100, 100}, {100, 0}, 1}};
    struct Case {
        Json args;
        bool ok;
        Json expected;
    } cases[] = {
        {{{"x", 150}, {"y", 50}}, true, commands::monitor_json(windows->screens[1])},
        {{{"x", 99.9}, {"y", 0}}, true, commands::monitor_json(windows->screens[0])},
        {{{"x", 1e300}, {"y", 0}}, true, nullptr},  // held to a screen coordinate, on no screen
        {{{"x", -5}, {"y", 0}}, true, nullptr},
        {{{"x", "1"}, {"y", 0}}, false, "invalid args `x` for command `plugin:window|monitor_from_point`: expected numbers x and y"},
        {{{"x", 1}}, false, "invalid args `x` for command `plugin:window|monitor_from_point`: expected numbers x and y"},
        {Json::array({1, 2}), false, "invalid args `x` for command `plugin:window|monitor_from_point`: expected numbers x and y"},
    };
    for (const auto& c : cases) {
        auto a = window("monitor_from_point", c.args);
        EXPECT_EQ(a.ok, c.ok) << c.args.dump() << ": " << shown(a);
        EXPECT_EQ(a.value, c.expected) << c.args.dump();
    }
}

// The stored cursor 30,40 is scaled by the target window: main's scale 2 gives 60,80, and
// "settings" answers it unchanged.
TEST_F(WindowCommands, CursorPositionInTheCallingWindowsScale) {
    windows->cursor = {30, 40};
    EXPECT_EQ(window("cursor_position").value, (Json{{"x", 60}, {"y", 80}}));
    EXPECT_EQ(window("cursor_position", {{"label", "settings"}}).value, (Json{{"x", 30}, {"y", 40}}));
}

// Labels come back in the order added. After "main" is removed, a call from "settings" still
// answers and lists only itself.
TEST_F(WindowCommands, EveryWindow) {
    EXPECT_EQ(window("get_all_windows").value, (Json{"main", "settings"}));
    windows->remove("main");
    EXPECT_EQ(window("get_all_windows", Json::object(), "settings").value, (Json{"settings"}));
}

// Both commands always fail with a "not supported on this platform" text rather than an empty
// answer.
TEST_F(WindowCommands, AppleOnlyCommandsAreRefused) {
    for (const char* command : {"activity_name", "scene_identifier"}) {
        auto a = window(command);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, std::string("plugin:window|") + command + " is not supported on this platform");
    }
}

// version and name come from the package, identifier from the configuration and shell_version from
// kShellVersion. bundle_type answers null, and both listener commands accept the call and answer
// null.
TEST_F(WindowCommands, AppCommandsAnswerThePackageAndConfiguration) {
    const auto& context = h.app->context();
    struct Case {
        const char* command;
        Json expected;
    } cases[] = {
        {"version", context.package.version.to_string()},
        {"name", context.package.name},
        {"identifier", "com.quzassistant"},
        {"shell_version", std::string(commands::kShellVersion)},
        {"bundle_type", nullptr},
        {"supports_multiple_windows", true},
        {"register_listener", nullptr},
        {"remove_listener", nullptr},
    };
    for (const auto& c : cases) {
        auto a = h.call(std::string("plugin:app|") + c.command);
        EXPECT_TRUE(a.ok) << c.command << ": " << shown(a);
        EXPECT_EQ(a.value, c.expected) << c.command;
    }
    // Keeps the name row from passing with two empty strings.
    EXPECT_FALSE(context.package.name.empty());
}

}  // namespace
