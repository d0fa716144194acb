// The webview command rules against the in-memory windows.
#include <gtest/gtest.h>

#include "src/shell/commands/window_commands.hpp"
#include "src/shell/memory/windows.hpp"
#include "tests/unit/facility_fixture.hpp"

namespace {

using facility_test::shown;
using vantle::shell::Json;
namespace commands = vantle::shell::commands;

// Each test gets a fresh harness and an in-memory window system writing to the harness log, so
// window actions can be checked in the log.
struct WebviewCommands : ::testing::Test {
    facility_test::Harness h;
    std::shared_ptr<vantle::shell::memory::MemoryWindowSystem> windows =
        std::make_shared<vantle::shell::memory::MemoryWindowSystem>(h.app->log);

    // "main" gets scale 2 and "settings" sets none; the size test expects the settings values back
    // unchanged.
    WebviewCommands() {
        commands::add_webview_commands(h.facilities, windows);
        auto& main = windows->add("main");
        main.scale = 2;
        main.webview = {400, 272};
        main.webview_position = {0, 28};
        auto& settings = windows->add("settings");
        settings.webview = {300, 200};
        settings.webview_position = {0, 0};
    }
};

// Stored sizes are logical, and answers multiply them by the window's scale. For example, main's
// 400x272 at scale 2 gives 800x544, and its y of 28 gives 56. An unknown label fails with an error
// text.
TEST_F(WebviewCommands, SizeAndPlaceInPhysicalPixels) {
    struct Case {
        const char* command;
        const char* label;
        Json expected;
    } cases[] = {
        {"webview_size", "main", {{"width", 800}, {"height", 544}}},
        {"webview_position", "main", {{"x", 0}, {"y", 56}}},
        {"webview_size", "settings", {{"width", 300}, {"height", 200}}},
        {"webview_position", "settings", {{"x", 0}, {"y", 0}}},
        {"webview_size", "gone", "window not found: gone"},
    };
    for (const auto& c : cases) {
        auto a = h.call(std::string("plugin:webview|") + c.command, {{"label", c.label}});
        // ok is expected exactly when the expected value is an object, so the one string row
        // serves as the failure message.
        EXPECT_EQ(a.ok, c.expected.is_object()) << c.command << " " << c.label << ": " << shown(a);
        EXPECT_EQ(a.value, c.expected) << c.command << " " << c.label;
    }
}

// get_all_webviews lists one entry per window, each carrying that window's own label, in the order
// the fixture added them.
TEST_F(WebviewCommands, EveryWebviewIsItsWindowsOwn) {
    EXPECT_EQ(h.call("plugin:webview|get_all_webviews").value,
              (Json{{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "settings"}, {"windowLabel", "settings"}}}));
}

// Toggling flips the devtools flag of the named window only. A second toggle turns it back off,
// and each toggle logs one entry.
TEST_F(WebviewCommands, DevtoolsToggleOnTheNamedWindow) {
    auto a = h.call("plugin:webview|internal_toggle_devtools", {{"label", "settings"}});
    EXPECT_TRUE(a.ok && a.value.is_null()) << shown(a);
    EXPECT_TRUE(windows->record("settings").devtools);
    EXPECT_FALSE(windows->record("main").devtools);
    h.call("plugin:webview|internal_toggle_devtools", {{"label", "settings"}});
    EXPECT_FALSE(windows->record("settings").devtools);
    EXPECT_EQ(h.app->log.entries(), (std::vector<std::string>{"settings.toggle_devtools", "settings.toggle_devtools"}));
}

}  // namespace
