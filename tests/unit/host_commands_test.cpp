/*
 * Tests dispatch_command with an in-memory app that logs every backend call. The tests cover name
 * routing, synchronous and spawned commands, argument checking, showing and hiding the main
 * window, switching the new-chat menu item, and find_menu_item's search. The dispatch helper waits
 * for the app to go idle, so an answer sent by a spawned task is in place before it is read.
 * calls() filters the app's log by prefix, which lets a test prove that a rejected or skipped call
 * touched nothing.
 */
#include <gtest/gtest.h>


#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using shell::Json;
using host_test::calls;
using host_test::make_app;
using host_test::make_call;
using host_test::Reply;
using shell::MenuItemKind;
using shell::memory::MemoryApp;
using shell::memory::MemoryMenu;
using shell::memory::MemoryMenuItem;
using Strings = std::vector<std::string>;

// What the install commands answer when the in-memory updater finds nothing newer.
const char* const kNoUpdate = "当前已是最新版本";

// handled is dispatch_command's result; reply holds what the command answered, if anything.
struct Answer {
    bool handled;
    std::shared_ptr<Reply> reply;
};

// Dispatches a call; an asynchronous one is awaited before the answer is looked at.
Answer dispatch(const std::shared_ptr<MemoryApp>& app, const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<Reply>();
    bool handled = dispatch_command(make_call(app, name, std::move(args), reply));
    // Without this wait an asynchronous command might not have answered yet.
    app->wait_idle();
    return {handled, reply};
}

// ---- routing ----

TEST(HostDispatch, NamesOutsideTheTableAreNotHandled) {
    // Names match exactly. A change of case, a blank, a newline, camel case, a plugin prefix or a
    // near-miss plural is not handled. The reply stays unanswered and the log stays empty.
    for (const char* name : {"", "unknown", "Show_main_window", "SHOW_MAIN_WINDOW", "show_main_window ",
                             " hide_main_window", "read_auth_file\n", "showMainWindow", "plugin:window|show",
                             "check_for_updates"}) {
        auto app = make_app();
        app->add_window("main");
        auto [handled, reply] = dispatch(app, name);
        EXPECT_FALSE(handled) << '"' << name << '"';
        EXPECT_EQ(reply->count, 0) << name;
        EXPECT_TRUE(app->log.entries().empty()) << name;
    }
}

TEST(HostDispatch, SynchronousCommandsAreAnsweredInsideTheCall) {
    const std::pair<const char*, Json> cases[] = {
        {"read_clipboard_files", Json::object()},
        {"set_new_chat_enabled", {{"enabled", true}}},
        {"show_main_window", Json::object()},
        {"hide_main_window", Json::object()},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        auto app = make_app();
        app->add_window("main");
        auto reply = std::make_shared<Reply>();
        auto call = make_call(app, name, args, reply);
        // The answer, the reply count and the thread are checked right after dispatch, with no
        // waiting, and no task may be spawned.
        ASSERT_TRUE(dispatch_command(call));
        EXPECT_TRUE(call->answered());
        EXPECT_EQ(reply->count, 1);
        EXPECT_TRUE(reply->ok);
        EXPECT_EQ(reply->thread, std::this_thread::get_id());
        EXPECT_TRUE(calls(*app, "spawn").empty());
    }
}

// Each of these spawns exactly one task and is answered on another thread. The in-memory updater
// finds nothing, so check_for_update answers null and both install commands fail with kNoUpdate.
TEST(HostDispatch, AsynchronousCommandsAreAnsweredByATask) {
    host_test::TempDir data;
    const std::pair<const char*, Json> cases[] = {
        {"check_for_update", Json::object()},
        {"install_update", {{"onEvent", "__CHANNEL__:3"}}},
        {"install_update_simple", Json::object()},
        {"read_auth_file", Json::object()},
    };
    for (const auto& [name, args] : cases) {
        SCOPED_TRACE(name);
        auto app = make_app();
        app->data_home = data.path().string();
        auto reply = std::make_shared<Reply>();
        ASSERT_TRUE(dispatch_command(make_call(app, name, args, reply)));
        EXPECT_EQ(calls(*app, "spawn").size(), 1u);
        app->wait_idle();
        EXPECT_EQ(reply->count, 1);
        EXPECT_NE(reply->thread, std::this_thread::get_id());
        if (std::string(name) == "read_auth_file") {
            EXPECT_TRUE(reply->ok);
            EXPECT_TRUE(reply->value.is_string());
        } else if (std::string(name) == "check_for_update") {
            EXPECT_TRUE(reply->ok);
            EXPECT_TRUE(reply->value.is_null());
        } else {
            EXPECT_FALSE(reply->ok);
            EXPECT_EQ(reply->value, kNoUpdate);
        }
        // A count of one means the task has released its call and with it the application.
        EXPECT_EQ(app.use_count(), 1);  // the task let go of the call and its application
    }
}

TEST(HostDispatch, FailuresArePlainStrings) {
    auto app = make_app();
    app->data_home = "";
    auto [handled, reply] = dispatch(app, "read_auth_file");
    ASSERT_TRUE(handled);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "unknown path");
}

// ---- arguments ----

TEST(HostDispatch, ArgumentErrorsRejectWithoutRunningTheBody) {
    // Argument errors read "invalid args `<key>` for command `<name>`: " followed by the reason.
    const std::string enabled = "invalid args `enabled` for command `set_new_chat_enabled`: ";
    const std::string on_event = "invalid args `onEvent` for command `install_update`: ";
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // Keys must match exactly, and "enabled" must be a real boolean, not "true", 1 or null. A
    // channel must be "__CHANNEL__:" followed by decimal digits that fit. 23 nines overflow and
    // are refused, while the largest unsigned 64-bit value is accepted in
    // AValidChannelReachesTheBody.
    const Case cases[] = {
        {"set_new_chat_enabled", Json::object(), enabled + "missing required key"},
        {"set_new_chat_enabled", Json(nullptr), enabled + "missing required key"},
        {"set_new_chat_enabled", {{"Enabled", true}}, enabled + "missing required key"},
        {"set_new_chat_enabled", {{"enabled", "true"}}, enabled + "expected a boolean"},
        {"set_new_chat_enabled", {{"enabled", 1}}, enabled + "expected a boolean"},
        {"set_new_chat_enabled", {{"enabled", nullptr}}, enabled + "expected a boolean"},
        {"install_update", Json::object(), on_event + "missing required key"},
        {"install_update", {{"on_event", "__CHANNEL__:1"}}, on_event + "missing required key"},
        {"install_update", {{"onEvent", 1}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", "1"}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", "__CHANNEL__:"}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", "__CHANNEL__:12a"}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", "__CHANNEL__:-1"}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", "__channel__:1"}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", "__CHANNEL__:99999999999999999999999"}}, on_event + "expected a channel"},
        {"install_update", {{"onEvent", {{"id", 1}}}}, on_event + "expected a channel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args.dump());
        auto app = make_app();
        // setup_app builds the menu, and clearing the log afterwards leaves calls() seeing only
        // what this dispatch did.
        ASSERT_TRUE(setup_app(app));
        app->log.clear();
        auto [handled, reply] = dispatch(app, c.name, c.args);
        ASSERT_TRUE(handled);
        EXPECT_EQ(reply->count, 1);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, c.error);
        EXPECT_TRUE(calls(*app, "menu.").empty());
        // The new-chat item is still disabled, so the body never ran.
        EXPECT_FALSE(find_menu_item(app->app_menu()->items().value())->is_enabled());
    }
}

TEST(HostDispatch, AValidChannelReachesTheBody) {
    for (const char* channel : {"__CHANNEL__:0", "__CHANNEL__:42", "__CHANNEL__:18446744073709551615"}) {
        auto app = make_app();
        // An extra key is ignored, and the body runs far enough to ask the updater once.
        auto [handled, reply] = dispatch(app, "install_update", {{"onEvent", channel}, {"other", 1}});
        ASSERT_TRUE(handled);
        EXPECT_EQ(reply->value, kNoUpdate) << channel;
        EXPECT_EQ(calls(*app, "updater.check").size(), 1u) << channel;
    }
}

// ---- show and hide ----

struct WindowCase {
    const char* name;
    std::set<std::string> failing;
    bool ok;
    Json value;
    Strings log;
};

TEST(HostShowMainWindow, ShowsThenFocuses) {
    // Showing comes before focusing. A failed show stops before any focus, and each failure
    // answers "<operation> failed".
    const WindowCase cases[] = {
        {"hidden window", {}, true, nullptr, {"main.show", "main.set_focus"}},
        {"show fails: no focus", {"show"}, false, "show failed", {"main.show"}},
        {"focus fails", {"set_focus"}, false, "set_focus failed", {"main.show", "main.set_focus"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto app = make_app();
        auto& window = app->add_window("main");
        window.visible = false;
        window.failing = c.failing;
        auto [handled, reply] = dispatch(app, "show_main_window");
        EXPECT_EQ(reply->ok, c.ok);
        EXPECT_EQ(reply->value, c.value);
        EXPECT_EQ(app->log.entries(), c.log);
        if (c.ok) {
            EXPECT_TRUE(window.visible && window.focused);
        }
    }
}

TEST(HostHideMainWindow, HidesAndSucceedsTwice) {
    auto app = make_app();
    auto& window = app->add_window("main");
    // Hiding a window that is already hidden still succeeds.
    for (int i = 0; i < 2; ++i) {
        auto [handled, reply] = dispatch(app, "hide_main_window");
        EXPECT_TRUE(reply->ok);
        EXPECT_TRUE(reply->value.is_null());
        EXPECT_FALSE(window.visible);
    }
    window.failing.insert("hide");
    auto [handled, reply] = dispatch(app, "hide_main_window");
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "hide failed");
}

// With no window named "main", both commands succeed and make no window calls.
TEST(HostWindowCommands, WithoutAMainWindowTheySucceedAndTouchNothing) {
    for (const char* name : {"show_main_window", "hide_main_window"}) {
        auto app = make_app();
        app->add_window("settings");
        auto [handled, reply] = dispatch(app, name);
        EXPECT_TRUE(reply->ok) << name;
        EXPECT_TRUE(reply->value.is_null()) << name;
        EXPECT_TRUE(app->log.entries().empty()) << name;
    }
}

// ---- "新建对话" ----

struct NewChatFixture : ::testing::Test {
    // Finds the new-chat item once, and fails the fixture unless it exists with the expected text;
    // the log is then cleared.
    void SetUp() override {
        ASSERT_TRUE(setup_app(app));
        item = find_menu_item(app->app_menu()->items().value());
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->text(), "新建对话");
        app->log.clear();
    }
    Answer set(Json enabled) { return dispatch(app, "set_new_chat_enabled", {{"enabled", std::move(enabled)}}); }
    std::shared_ptr<MemoryApp> app = make_app();
    shell::MenuItemPtr item;
};
using HostSetNewChatEnabled = NewChatFixture;

TEST_F(HostSetNewChatEnabled, SwitchesTheItem) {
    // Setting the same value twice in a row succeeds each time.
    for (bool value : {true, true, false, false, true}) {
        auto [handled, reply] = set(value);
        EXPECT_TRUE(reply->ok);
        EXPECT_TRUE(reply->value.is_null());
        EXPECT_EQ(item->is_enabled(), value);
    }
}

TEST_F(HostSetNewChatEnabled, AFailureToSwitchIsTheCallsFailure) {
    // A failed switch becomes the call's error and leaves the item disabled.
    dynamic_cast<MemoryMenuItem&>(*item).fail_set_enabled = true;
    auto [handled, reply] = set(true);
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->value, "set_enabled failed");
    EXPECT_FALSE(item->is_enabled());
}

TEST_F(HostSetNewChatEnabled, NoMenuUnlistableMenuOrNoItemSucceedsWithoutAChange) {
    auto unlistable = std::make_shared<MemoryMenu>(app->app_menu()->items().value());
    unlistable->fail_items = true;
    auto other = std::make_shared<MemoryMenuItem>(MenuItemKind::Custom, "check-update", "检查更新", true, app->log);
    // No menu, a menu whose items cannot be listed, and a menu with no new-chat item all succeed
    // without touching any menu.
    const std::pair<const char*, shell::MenuPtr> cases[] = {
        {"no menu", nullptr},
        {"listing fails", unlistable},
        {"no new-chat item", std::make_shared<MemoryMenu>(std::vector<shell::MenuItemPtr>{other})},
    };
    for (const auto& [name, menu] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(app->set_app_menu(menu));
        app->log.clear();
        auto [handled, reply] = set(true);
        EXPECT_TRUE(reply->ok);
        EXPECT_TRUE(reply->value.is_null());
        EXPECT_TRUE(calls(*app, "menu.").empty());
        // item still points at the first menu's item, which none of these calls touched.
        EXPECT_FALSE(item->is_enabled());
    }
}

// ---- the search ----

TEST(HostFindMenuItem, FirstNewChatDepthFirstInMenuOrder) {
    shell::memory::CallLog log;
    // Builds a menu item that is enabled, has an empty label and logs to the local log, with
    // optional children.
    auto make = [&](MenuItemKind kind, std::string id, std::vector<shell::MenuItemPtr> children = {}) {
        auto item = std::make_shared<MemoryMenuItem>(kind, std::move(id), "", true, log);
        item->children = std::move(children);
        return item;
    };
    auto deep = make(MenuItemKind::Custom, "new-chat");
    auto top = make(MenuItemKind::Custom, "new-chat");
    auto hidden = make(MenuItemKind::Custom, "new-chat");
    auto unlistable = make(MenuItemKind::Submenu, "", {hidden});
    unlistable->fail_items = true;
    // Look-alikes that are not custom items, or custom items with another id.
    auto decoys = make(MenuItemKind::Submenu, "",
                       {make(MenuItemKind::Check, "new-chat"), make(MenuItemKind::Icon, "new-chat"),
                        make(MenuItemKind::Predefined, "new-chat"), make(MenuItemKind::Separator, "new-chat"),
                        make(MenuItemKind::Custom, "New-Chat"), make(MenuItemKind::Custom, "new-chat ")});
    struct Case {
        const char* name;
        std::vector<shell::MenuItemPtr> entries;
        shell::MenuItemPtr want;
    };
    // The search is depth first in menu order, so an item nested in an earlier submenu beats a
    // later top-level one. Only a Custom item whose id is exactly "new-chat" counts. A submenu
    // that cannot be listed is skipped and the search goes on.
    const Case cases[] = {
        {"empty", {}, nullptr},
        {"only look-alikes", {decoys}, nullptr},
        {"a submenu without it does not end the search", {decoys, top}, top},
        {"inside a nested submenu before a later top-level one",
         {decoys, make(MenuItemKind::Submenu, "", {make(MenuItemKind::Submenu, "", {deep})}), top}, deep},
        {"a submenu that cannot be listed is skipped", {unlistable, top}, top},
        {"the first of two at the top", {top, deep}, top},
    };
    for (const auto& c : cases) EXPECT_EQ(find_menu_item(c.entries), c.want) << c.name;
}

}  // namespace
