/*
 * Tests offset_traffic_lights, which moves a window's title-bar buttons, and setup_app, the
 * start-up hook that styles the main window, installs the Chinese menu and its handler, and
 * attaches a handler to the "main-tray" tray. Buttons are MemoryButton objects that write each
 * move to the app's call log, so the tests check both the frames that result and the order of the
 * calls. SetupFixture gives each HostSetup test a "main" window with all three buttons plus a
 * "main-tray" tray. Tests that need another layout build a fresh app of their own.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using host_test::calls;
using host_test::make_app;
using shell::Rect;
using shell::WindowButton;
using shell::memory::MemoryButton;
using shell::memory::MemoryNativeWindow;
using shell::memory::MemoryWindow;
using Strings = std::vector<std::string>;

// Starting frames as origin and size. A move adds 10 to x and y, so Close goes from (7, 6) to (17,
// 16), which is the set_frame_origin(17.000000,16.000000) expected in the hook's log.
const std::map<WindowButton, Rect> kFrames{
    {WindowButton::Close, {{7, 6}, {14, 16}}},
    {WindowButton::Miniaturize, {{27, 6}, {14, 16}}},
    {WindowButton::Zoom, {{47, 6}, {14, 16}}},
};

// Gives the window a native window holding the buttons named.
std::map<WindowButton, std::shared_ptr<MemoryButton>> give_buttons(MemoryWindow& window, shell::memory::CallLog& log,
                                                                   std::set<WindowButton> which) {
    // A new native window replaces any earlier one, so it holds only the buttons listed in which.
    window.native = std::make_unique<MemoryNativeWindow>();
    const std::map<WindowButton, std::string> names{
        {WindowButton::Close, "close"}, {WindowButton::Miniaturize, "miniaturize"}, {WindowButton::Zoom, "zoom"}};
    // Each button logs under its own name ("close", "miniaturize", "zoom") into the app's shared
    // log, which is what the prefix checks match on.
    for (auto b : which)
        window.native->buttons[b] = std::make_shared<MemoryButton>(kFrames.at(b), names.at(b), log);
    // The returned map shares the button objects with the window, so the tests can read the frames
    // after the window's buttons have moved.
    return window.native->buttons;
}

// ---- title-bar buttons ----

TEST(HostOffset, ButtonsMoveTogetherOrNotAtAll) {
    using B = WindowButton;
    struct Case {
        std::set<B> present;
        bool moved;
    };
    // Buttons move only when both close and miniaturize exist; zoom is optional. In every other
    // case nothing moves, yet the call still succeeds.
    const Case cases[] = {
        {{B::Close, B::Miniaturize, B::Zoom}, true},
        {{B::Close, B::Miniaturize}, true},  // no zoom button: the other two still move
        {{B::Miniaturize, B::Zoom}, false},
        {{B::Close, B::Zoom}, false},
        {{B::Close}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        // The trace tells cases apart only by the number of buttons, so the three two-button cases
        // share the label 2.
        SCOPED_TRACE(c.present.size());
        auto app = make_app();
        auto& window = app->add_window("main");
        auto buttons = give_buttons(window, app->log, c.present);
        // Success is required even when nothing moves; missing buttons are not an error.
        ASSERT_TRUE(offset_traffic_lights(window));
        for (const auto& [which, button] : buttons) {
            Rect want = kFrames.at(which);
            // Only the origin shifts, by +10 on each axis; the size stays the same.
            if (c.moved) want.origin = {want.origin.x + 10.0, want.origin.y + 10.0};
            const Rect got = button->frame();
            EXPECT_DOUBLE_EQ(got.origin.x, want.origin.x);
            EXPECT_DOUBLE_EQ(got.origin.y, want.origin.y);
            EXPECT_DOUBLE_EQ(got.size.width, want.size.width);
            EXPECT_DOUBLE_EQ(got.size.height, want.size.height);
        }
        // Close first, then miniaturize, then zoom; each moved once.
        Strings moves = calls(*app, "");
        if (c.moved) {
            // One logged move per button present. With two buttons there is no zoom entry, which
            // is why only the first two entries are checked by name.
            ASSERT_EQ(moves.size(), c.present.size());
            EXPECT_EQ(moves[0].rfind("close.", 0), 0u);
            EXPECT_EQ(moves[1].rfind("miniaturize.", 0), 0u);
        } else {
            EXPECT_TRUE(moves.empty());
        }
    }
}

TEST(HostOffset, NoNativeWindowIsAnError) {
    auto app = make_app();
    auto& window = app->add_window("main");
    auto moved = offset_traffic_lights(window);
    ASSERT_FALSE(moved);
    // A window without a native window is the one case in which offsetting fails.
    EXPECT_EQ(moved.error().message, "no native window");
}

// ---- the set-up hook ----

struct SetupFixture : ::testing::Test {
    // Members are initialized in declaration order, so app exists before window and tray are added
    // to it, and window before buttons are put on it.
    std::shared_ptr<shell::memory::MemoryApp> app = make_app();
    MemoryWindow& window = app->add_window("main");
    shell::memory::MemoryTray& tray = app->add_tray("main-tray");
    std::map<WindowButton, std::shared_ptr<MemoryButton>> buttons =
        give_buttons(window, app->log, {WindowButton::Close, WindowButton::Miniaturize, WindowButton::Zoom});
};

using HostSetup = SetupFixture;

TEST_F(HostSetup, StylesTheMainWindowThenInstallsMenuAndHandlers) {
    ASSERT_TRUE(setup_app(app));
    // The exact order: style, empty title, the three button moves, the menu install, the menu
    // handler, and last the tray handler.
    EXPECT_EQ(app->log.entries(),
              (Strings{"main.set_title_bar_style(overlay)", "main.set_title(\"\")",
                       "close.set_frame_origin(17.000000,16.000000)", "miniaturize.set_frame_origin(37.000000,16.000000)",
                       "zoom.set_frame_origin(57.000000,16.000000)", "set_app_menu", "on_menu_event",
                       "main-tray.set_on_event"}));
    EXPECT_EQ(window.title_bar_style, shell::TitleBarStyle::Overlay);
    EXPECT_EQ(window.title, "");
    ASSERT_NE(app->app_menu(), nullptr);
    // Six submenus, the same number as in the menu-bar table.
    EXPECT_EQ(app->app_menu()->items().value().size(), 6u);

    // The installed handlers are ours: a menu choice reaches the page, a tray click the window.
    app->log.clear();
    // Choosing the item goes through the handler the hook installed, so the emitted event proves
    // that it is the one in use.
    app->choose_menu_item("new-chat");
    ASSERT_EQ(app->emitted.size(), 1u);
    EXPECT_EQ(app->emitted[0].first, "menu-new-chat");
    ASSERT_TRUE(tray.handler);
    // A left-button release on the tray must show the main window first, before any other call on
    // it.
    tray.handler(app, shell::TrayClick{shell::MouseButton::Left, shell::ButtonState::Up});
    EXPECT_EQ(calls(*app, "main.").front(), "main.show");
}

TEST_F(HostSetup, FailingStyleOrTitleIsIgnored) {
    // Listed window calls fail, but the hook still succeeds and goes on to move buttons, install
    // the menu and set the tray handler.
    window.failing = {"set_title_bar_style", "set_title"};
    ASSERT_TRUE(setup_app(app));
    EXPECT_EQ(buttons.at(WindowButton::Close)->frame().origin.x, 17.0);
    EXPECT_NE(app->app_menu(), nullptr);
    EXPECT_TRUE(tray.handler);
}

TEST_F(HostSetup, WithoutAMainWebViewWindowOnlyMenuAndTrayAreSetUp) {
    // One pass has only a "settings" window. The other has a "main" window added with the flag
    // false, which the trace calls no web-view window. In both the log holds no window calls at
    // all.
    for (bool other_kind : {false, true}) {
        SCOPED_TRACE(other_kind ? "main is no web-view window" : "no main window");
        auto fresh = make_app();
        auto& t = fresh->add_tray("main-tray");
        fresh->add_window(other_kind ? "main" : "settings", !other_kind);
        ASSERT_TRUE(setup_app(fresh));
        EXPECT_EQ(fresh->log.entries(), (Strings{"set_app_menu", "on_menu_event", "main-tray.set_on_event"}));
        EXPECT_TRUE(t.handler);
    }
}

// Removing the native window makes the button step fail. The error ends the hook before the menu
// is installed or the tray handler is set.
TEST_F(HostSetup, NoNativeWindowFailsBeforeTheMenu) {
    window.native.reset();
    auto result = setup_app(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no native window");
    EXPECT_TRUE(calls(*app, "set_app_menu").empty());
    EXPECT_FALSE(tray.handler);
}

TEST_F(HostSetup, AFailingMenuFailsTheHookAndStopsIt) {
    struct Case {
        const char* name;
        int fail_at;
        bool fail_install;
        std::string error;
    };
    // Each case fails either a menu part or the install itself. With fail_at 0 the build is
    // expected to succeed, so only set_app_menu fails. In every case the hook stops: no menu
    // handler, no tray handler and no installed menu.
    const Case cases[] = {
        {"first part", 1, false, "menu part 1 failed"},
        {"the menu bar itself", 32, false, "menu part 32 failed"},
        {"installing it", 0, true, "set_app_menu failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = make_app();
        auto& t = fresh->add_tray("main-tray");
        fresh->menu_factory.fail_at = c.fail_at;
        fresh->fail_set_app_menu = c.fail_install;
        auto result = setup_app(fresh);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
        EXPECT_TRUE(calls(*fresh, "on_menu_event").empty());
        EXPECT_FALSE(t.handler);
        EXPECT_EQ(fresh->app_menu(), nullptr);
    }
}

TEST_F(HostSetup, WithoutTheTrayThereIsNoTrayHandler) {
    // The tray handler goes only to the tray named "main-tray"; any other tray is left alone,
    // while the menu is still installed.
    app->remove_tray("main-tray");
    auto other = &app->add_tray("other-tray");
    ASSERT_TRUE(setup_app(app));
    EXPECT_TRUE(calls(*app, "main-tray").empty());
    EXPECT_FALSE(other->handler);
    EXPECT_NE(app->app_menu(), nullptr);
}

TEST(HostSetupRun, TheShellCallsTheHookBeforeTheFirstRunEvent) {
    // Built the way start-up builds it: the configured main window and tray come from the shell.
    shell::memory::MemoryBuilder builder;
    // The hook is registered before build, the way start-up wires it.
    builder.setup(setup_app);
    const auto& tables = config::embedded_assets();
    auto built = builder.build(config::make_app_context(tables.map, tables.script_hashes, tables.pages));
    ASSERT_TRUE(built);
    auto app = builder.built;
    // The window gets only close and miniaturize after the build, which is enough for the buttons
    // to move.
    give_buttons(app->add_window("main"), app->log, {WindowButton::Close, WindowButton::Miniaturize});
    // run is expected to call the hook before its first run event and to keep its outcome in
    // setup_result.
    EXPECT_TRUE(app->run(handle_reopen));
    ASSERT_TRUE(app->setup_result.has_value());
    EXPECT_TRUE(*app->setup_result) << app->setup_result->error().message;
    EXPECT_NE(app->app_menu(), nullptr);
    // The single tray call is the set_on_event made by the hook.
    EXPECT_EQ(calls(*app, "main-tray.").size(), 1u);
}

}  // namespace
