/*
 * Tests the handlers for window close requests, tray events, app reopen and a second launch
 * against in-memory windows. Each window method is recorded in the app log as "label.method", so
 * the expected call sequence can be compared directly. A name placed in a window's `failing` set
 * makes that method fail; the tests use it to show that the handlers still run their later steps.
 * The tray, reopen and second-launch handlers act only on the window labelled "main".
 */
#include <gtest/gtest.h>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using host_test::calls;
using host_test::make_app;
using shell::ButtonState;
using shell::MouseButton;
using Strings = std::vector<std::string>;

// ---- close requests ----

TEST(HostWindowClose, CloseRequestIsPreventedAndTheAskingWindowHidden) {
    for (const char* label : {"main", "settings"}) {
        for (bool hide_fails : {false, true}) {
            SCOPED_TRACE(std::string(label) + (hide_fails ? ", hide fails" : ""));
            auto app = make_app();
            auto& window = app->add_window(label);
            auto& other = app->add_window(std::string(label) == "main" ? "other" : "main");
            if (hide_fails) window.failing.insert("hide");
            bool prevented = false;
            // The close event carries a pointer to the caller's flag, and the handler sets it to
            // stop the close.
            handle_window_close(window, {shell::WindowEventKind::CloseRequested, &prevented});
            EXPECT_TRUE(prevented);
            // Only the window that asked is hidden; no other method is called on it.
            EXPECT_EQ(calls(*app, label + std::string(".")), Strings{label + std::string(".hide")});
            // When `hide` fails the window stays visible; the close is still prevented.
            EXPECT_EQ(window.visible, hide_fails);
            // The other window is never touched, whichever of the two asked.
            EXPECT_TRUE(calls(*app, other.label() + ".").empty());
        }
    }
}

TEST(HostWindowClose, OtherWindowEventsAreLeftAlone) {
    using K = shell::WindowEventKind;
    // Every kind other than `CloseRequested` must leave the flag unset and log nothing.
    for (K kind : {K::Destroyed, K::Focused, K::Unfocused, K::Resized, K::Moved, K::ScaleChanged, K::ThemeChanged}) {
        auto app = make_app();
        auto& window = app->add_window("main");
        bool prevented = false;
        handle_window_close(window, {kind, &prevented});
        EXPECT_FALSE(prevented) << static_cast<int>(kind);
        EXPECT_TRUE(app->log.entries().empty()) << static_cast<int>(kind);
    }
}

// ---- tray ----

const Strings kTrayBringsForward{"main.show", "main.set_focus", "main.set_always_on_top(true)",
                                 "main.set_always_on_top(false)"};

// Only a left-button release shows and focuses the main window, then sets always-on-top on and off
// again; the window ends visible but not on top.
TEST(HostTray, OnlyTheReleaseOfTheLeftButtonActs) {
    struct Case {
        const char* name;
        shell::TrayEvent event;
        bool acts;
    };
    const Case cases[] = {
        {"left up", shell::TrayClick{MouseButton::Left, ButtonState::Up}, true},
        {"left down", shell::TrayClick{MouseButton::Left, ButtonState::Down}, false},
        {"right up", shell::TrayClick{MouseButton::Right, ButtonState::Up}, false},
        {"right down", shell::TrayClick{MouseButton::Right, ButtonState::Down}, false},
        {"middle up", shell::TrayClick{MouseButton::Middle, ButtonState::Up}, false},
        {"double left", shell::TrayDoubleClick{MouseButton::Left}, false},
        {"enter", shell::TrayEnter{}, false},
        {"move", shell::TrayMove{}, false},
        {"leave", shell::TrayLeave{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = make_app();
        auto& window = app->add_window("main");
        window.visible = false;
        handle_tray_click(app, c.event);
        EXPECT_EQ(app->log.entries(), c.acts ? kTrayBringsForward : Strings{});
        EXPECT_EQ(window.visible, c.acts);
        // The on-then-off toggle must leave `always_on_top` false in every case.
        EXPECT_FALSE(window.always_on_top);
    }
}

// A failing method is still logged as attempted, and every later step still runs, so the log
// matches the full sequence.
TEST(HostTray, EveryStepRunsWhenAnEarlierOneFails) {
    for (const char* failing : {"show", "set_focus", "set_always_on_top"}) {
        SCOPED_TRACE(failing);
        auto app = make_app();
        app->add_window("main").failing.insert(failing);
        handle_tray_click(app, shell::TrayClick{MouseButton::Left, ButtonState::Up});
        EXPECT_EQ(app->log.entries(), kTrayBringsForward);
    }
}

// ---- reopen and second launch ----

TEST(HostReopen, ShowsAndFocusesWithoutUnminimizing) {
    // The event's visible-windows flag does not change the outcome.
    for (bool has_visible : {false, true}) {
        auto app = make_app();
        auto& window = app->add_window("main");
        window.visible = false;
        window.minimized = true;
        handle_reopen(app, {shell::RunEventKind::Reopen, has_visible});
        EXPECT_EQ(app->log.entries(), (Strings{"main.show", "main.set_focus"}));
        // Reopen shows and focuses the window but leaves it minimized.
        EXPECT_TRUE(window.visible && window.focused && window.minimized);
    }
}

// Ready and the two exit events are ignored without touching the window.
TEST(HostReopen, OtherRunEventsDoNothing) {
    for (auto kind : {shell::RunEventKind::Ready, shell::RunEventKind::ExitRequested, shell::RunEventKind::Exit}) {
        auto app = make_app();
        app->add_window("main");
        handle_reopen(app, {kind});
        EXPECT_TRUE(app->log.entries().empty()) << static_cast<int>(kind);
    }
}

// The launch arguments and working directory are ignored; unlike reopen, this handler unminimizes
// the window first.
TEST(HostSecondInstance, UnminimizesShowsAndFocusesWhateverTheArguments) {
    auto app = make_app();
    auto& window = app->add_window("main");
    window.visible = false;
    window.minimized = true;
    handle_second_instance(app, {"quz_assistant", "--autostart", "file.txt"}, "/somewhere");
    EXPECT_EQ(app->log.entries(), (Strings{"main.unminimize", "main.show", "main.set_focus"}));
    EXPECT_TRUE(window.visible && window.focused && !window.minimized);
}

TEST(HostSecondInstance, EveryStepRunsWhenAnEarlierOneFails) {
    for (const char* failing : {"unminimize", "show", "set_focus"}) {
        SCOPED_TRACE(failing);
        auto app = make_app();
        app->add_window("main").failing.insert(failing);
        handle_second_instance(app, {}, "");
        EXPECT_EQ(app->log.entries(), (Strings{"main.unminimize", "main.show", "main.set_focus"}));
    }
}

// With no window labelled "main", all three handlers do nothing, even though another window
// exists.
TEST(HostWindowHandlers, WithoutAMainWindowNothingIsTouched) {
    auto app = make_app();
    app->add_window("settings");
    handle_tray_click(app, shell::TrayClick{MouseButton::Left, ButtonState::Up});
    handle_reopen(app, {shell::RunEventKind::Reopen, false});
    handle_second_instance(app, {}, "");
    EXPECT_TRUE(app->log.entries().empty());
}

}  // namespace
