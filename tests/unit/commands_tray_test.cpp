// The page's tray commands against the in-memory shell's tray items: arguments, answers,
// errors, resource ids and the events sent to the page.
#include <gtest/gtest.h>

#include "src/shell/commands/tray_commands.hpp"
#include "src/shell/memory/tray_items.hpp"
#include "tests/unit/menu_tray_fixture.hpp"

namespace {

using namespace vantle;
using menu_tray_test::channel_arg;
using menu_tray_test::file_bytes;
using menu_tray_test::pixel;
using menu_tray_test::shown;
using shell::Json;

// These are the application's own tray settings that new icons start from. The test below shows
// that new icons take the title and template flag from here, but start with no tooltip and with
// menu_on_left_click on.
config::TraySettings app_tray() {
    config::TraySettings s;
    s.id = "main-tray";
    s.icon_as_template = true;
    s.menu_on_left_click = false;
    s.title = "砚澜助手";
    s.tooltip = "砚澜助手";
    return s;
}

class TrayCommands : public ::testing::Test, protected menu_tray_test::CommandHarness {
protected:
    // Tray commands get the in-memory trays together with the harness's icons and resource table.
    void SetUp() override { shell::commands::add_tray_commands(facilities, {trays, icons, resources}); }

    // Makes an icon and answers its rid (failing the test when refused).
    std::uint32_t make(Json options = Json::object(), Json extra = Json::object()) {
        // The options sit under "options", and extra is merged at the top level, for example a
        // handler.
        Json args = {{"options", std::move(options)}};
        args.update(extra);
        auto a = call("plugin:tray|new", args);
        EXPECT_TRUE(a.ok) << shown(a);
        // The answer is [rid, id]. On refusal 0 is returned so the test continues past the failed
        // expectation.
        return a.ok ? a.value[0].get<std::uint32_t>() : 0;
    }

    // The black one-pixel picture is the icon new tray icons show when they are given none.
    std::shared_ptr<shell::memory::MemoryTrayPrimitives> trays =
        std::make_shared<shell::memory::MemoryTrayPrimitives>(app_tray(), pixel(0, 0, 0));
};

TEST_F(TrayCommands, NewIconsStartFromTheApplicationsTrayAndTakeTheirOptions) {
    auto plain = call("plugin:tray|new");
    ASSERT_TRUE(plain.ok) << shown(plain);
    // Default ids are "tray-" plus a running count of icons made, and number holds that count.
    EXPECT_EQ(plain.value[1], "tray-1");
    auto first = trays->shown("tray-1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 1u);
    EXPECT_EQ(first->settings.tooltip, "") << "a new icon has no tooltip unless given";
    EXPECT_EQ(first->settings.title, "砚澜助手");
    EXPECT_TRUE(first->settings.menu_on_left_click);
    EXPECT_TRUE(first->settings.icon_as_template);
    EXPECT_EQ(first->icon.rgba, pixel(0, 0, 0).rgba);

    auto named = call("plugin:tray|new", {{"options",
                                           {{"id", "status"}, {"tooltip", "在线"}, {"title", "状态"}, {"showMenuOnLeftClick", false},
                                            {"icon", file_bytes(pixel(5, 6, 7))}}}});
    ASSERT_TRUE(named.ok) << shown(named);
    EXPECT_EQ(named.value[1], "status");
    auto status = trays->shown("status");
    ASSERT_TRUE(status);
    // The named icon still takes number 2 in the count.
    EXPECT_EQ(status->number, 2u);
    EXPECT_EQ(status->settings.tooltip, "在线");
    EXPECT_EQ(status->settings.title, "状态");
    EXPECT_FALSE(status->settings.menu_on_left_click);
    EXPECT_EQ(status->icon.rgba, pixel(5, 6, 7).rgba);

    // Options of the wrong JSON type are ignored without error: the id falls back to the default
    // "tray-3", the tooltip stays empty and menu_on_left_click stays on.
    auto odd = call("plugin:tray|new", {{"options", {{"id", 5}, {"tooltip", 6}, {"title", 7}, {"showMenuOnLeftClick", "no"}}}});
    ASSERT_TRUE(odd.ok) << shown(odd);
    EXPECT_EQ(odd.value[1], "tray-3") << "options that are no text fall back";
    EXPECT_EQ(trays->shown("tray-3")->settings.tooltip, "");
    EXPECT_TRUE(trays->shown("tray-3")->settings.menu_on_left_click);
}

TEST_F(TrayCommands, RefusesMalformedArgumentsWithTheirTexts) {
    (void)make({{"id", "taken"}});
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Icon errors and the duplicate-id error carry no "invalid args" prefix. A well-formed but
    // unknown rid answers "no tray icon with this resource id".
    const Case cases[] = {
        {"new", {{"options", 5}}, "invalid args `options` for command `plugin:tray|new`: expected an object"},
        {"new", {{"options", {{"id", "taken"}}}}, "a tray icon with the id \"taken\" exists already"},
        {"new", {{"options", {{"icon", {256}}}}}, "an icon's bytes are numbers from 0 to 255"},
        {"new", {{"options", {{"icon", 12}}}}, "no picture with this resource id"},
        {"new", {{"options", {{"icon", true}}}}, "an icon is an image resource id, a path or a list of bytes"},
        {"get_by_id", Json::object(), "invalid args `id` for command `plugin:tray|get_by_id`: expected a string"},
        {"remove_by_id", {{"id", 3}}, "invalid args `id` for command `plugin:tray|remove_by_id`: expected a string"},
        {"set_tooltip", Json::object(), "invalid args `rid` for command `plugin:tray|set_tooltip`: expected a resource id"},
        {"set_title", {{"rid", "1"}}, "invalid args `rid` for command `plugin:tray|set_title`: expected a resource id"},
        {"set_visible", {{"rid", 4000000}}, "no tray icon with this resource id"},
    };
    for (const auto& c : cases) {
        auto a = call(std::string("plugin:tray|") + c.command, c.args);
        EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(a.value, c.error) << c.command << " " << c.args.dump();
    }
    // The unnamed refused icons would have taken the id "tray-2" if any had been kept.
    EXPECT_FALSE(trays->shown("tray-2")) << "a refused icon is not kept";
}

TEST_F(TrayCommands, AFailureToShowTheIconIsTheAnswer) {
    // Setting refuse makes the in-memory trays fail to show an icon with this text.
    trays->refuse = "no D-Bus session bus for the tray icon";
    auto a = call("plugin:tray|new", {{"options", {{"id", "x"}}}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "no D-Bus session bus for the tray icon");
    // The failed icon is not kept under its id either.
    EXPECT_FALSE(trays->find("x"));
}

TEST_F(TrayCommands, SettersReachTheIcon) {
    const auto rid = make({{"id", "t"}, {"tooltip", "a"}, {"title", "b"}});
    // icon points at the live item, so each setter's effect is read from this same object.
    auto icon = trays->shown("t");
    ASSERT_TRUE(icon);
    struct Case {
        const char* command;
        Json args;
        std::function<bool(const shell::memory::MemoryTrayItem&)> holds;
    };
    using Item = shell::memory::MemoryTrayItem;
    // A null tooltip empties it, while a null title unsets it, since the title is optional. A null
    // icon leaves an empty picture of width 0. set_temp_dir_path is accepted with no effect on the
    // item.
    const Case cases[] = {
        {"set_tooltip", {{"value", "忙碌"}}, [](const Item& i) { return i.settings.tooltip == "忙碌"; }},
        {"set_tooltip", {{"value", nullptr}}, [](const Item& i) { return i.settings.tooltip.empty(); }},
        {"set_title", {{"value", "标题"}}, [](const Item& i) { return i.settings.title == "标题"; }},
        {"set_title", {{"value", nullptr}}, [](const Item& i) { return !i.settings.title; }},
        {"set_visible", {{"value", false}}, [](const Item& i) { return !i.visible; }},
        {"set_visible", {{"value", true}}, [](const Item& i) { return i.visible; }},
        {"set_show_menu_on_left_click", {{"value", false}}, [](const Item& i) { return !i.settings.menu_on_left_click; }},
        {"set_show_menu_on_left_click", {{"value", true}}, [](const Item& i) { return i.settings.menu_on_left_click; }},
        {"set_icon", {{"value", file_bytes(pixel(1, 1, 1))}}, [](const Item& i) { return i.icon.rgba == pixel(1, 1, 1).rgba; }},
        {"set_icon_with_as_template", {{"icon", file_bytes(pixel(2, 2, 2))}, {"asTemplate", true}},
         [](const Item& i) { return i.icon.rgba == pixel(2, 2, 2).rgba; }},
        {"set_icon", {{"value", nullptr}}, [](const Item& i) { return i.icon.rgba.empty() && i.icon.width == 0; }},
        {"set_temp_dir_path", {{"value", "/tmp/x"}}, [](const Item&) { return true; }},
    };
    for (const auto& c : cases) {
        Json args = c.args;
        args["rid"] = rid;
        auto a = call(std::string("plugin:tray|") + c.command, args);
        EXPECT_TRUE(a.ok) << c.command << " " << shown(a);
        // Every setter answers null on success.
        EXPECT_EQ(a.value, nullptr) << c.command;
        EXPECT_TRUE(c.holds(*icon)) << c.command << " " << args.dump();
    }

    // refused and errors are parallel arrays read by the same index, so both must keep the same
    // length and order.
    const std::pair<const char*, Json> refused[] = {
        {"set_visible", {{"value", "yes"}}},
        {"set_icon", {{"value", "/not/allowed.png"}}},
        {"set_menu", {{"value", 3}}},
        {"set_icon_as_template", {{"value", true}}},
    };
    const std::string errors[] = {
        "invalid args `value` for command `plugin:tray|set_visible`: expected a boolean",
        "forbidden path: /not/allowed.png",
        "plugin:tray|set_menu is not supported on this platform: tray icons here have no menu",
        "plugin:tray|set_icon_as_template is not supported on this platform: template pictures are a macOS feature",
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        Json args = refused[i].second;
        args["rid"] = rid;
        auto a = call(std::string("plugin:tray|") + refused[i].first, args);
        EXPECT_FALSE(a.ok) << refused[i].first;
        EXPECT_EQ(a.value, errors[i]) << refused[i].first;
    }
}

TEST_F(TrayCommands, GetByIdHandsOutRidsAndRemoveByIdEndsThem) {
    // make returns the rid from creation, which is compared below with the rid from get_by_id.
    const auto made = make({{"id", "t"}});
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "nothing"}}).value, nullptr);
    auto again = call("plugin:tray|get_by_id", {{"id", "t"}});
    ASSERT_TRUE(again.ok && again.value.is_number_unsigned()) << shown(again);
    // get_by_id hands out a new rid, and both it and made reach the icon.
    EXPECT_NE(again.value, made);
    ASSERT_TRUE(call("plugin:tray|set_tooltip", {{"rid", again.value}, {"value", "via get"}}).ok);
    EXPECT_EQ(trays->shown("t")->settings.tooltip, "via get");

    // Another window gets its own rid for the same icon, and cannot use this window's.
    auto elsewhere = call("plugin:tray|set_tooltip", {{"rid", made}, {"value", "x"}}, "other");
    EXPECT_EQ(elsewhere.value, "no tray icon with this resource id");
    auto theirs = call("plugin:tray|get_by_id", {{"id", "t"}}, "other");
    EXPECT_TRUE(theirs.value.is_number_unsigned());

    // Removing the icon ends every rid that reached it, checked below for both made and again.
    ASSERT_TRUE(call("plugin:tray|remove_by_id", {{"id", "t"}}).ok);
    EXPECT_FALSE(trays->find("t"));
    EXPECT_TRUE(call("plugin:tray|remove_by_id", {{"id", "t"}}).ok) << "removing what is gone is no error";
    for (const Json& rid : {Json(made), again.value}) {
        auto a = call("plugin:tray|set_title", {{"rid", rid}, {"value", "x"}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, "no tray icon with this resource id");
    }
    // Once the icon is removed its id can be used again.
    EXPECT_TRUE(call("plugin:tray|new", {{"options", {{"id", "t"}}}}).ok) << "the id is free again";
}

TEST_F(TrayCommands, EveryEventOfTheIconGoesToTheHandlerAsJson) {
    (void)make({{"id", "t"}}, {{"handler", channel_arg(21)}});
    (void)make({{"id", "silent"}});
    using shell::ButtonState;
    using shell::MouseButton;
    struct Case {
        shell::TrayEvent event;
        Json sent;
    };
    const Case cases[] = {
        {shell::TrayClick{MouseButton::Left, ButtonState::Down},
         {{"type", "Click"}, {"id", "t"}, {"button", "Left"}, {"buttonState", "Down"}}},
        {shell::TrayClick{MouseButton::Right, ButtonState::Up},
         {{"type", "Click"}, {"id", "t"}, {"button", "Right"}, {"buttonState", "Up"}}},
        {shell::TrayDoubleClick{MouseButton::Middle}, {{"type", "DoubleClick"}, {"id", "t"}, {"button", "Middle"}}},
        {shell::TrayEnter{}, {{"type", "Enter"}, {"id", "t"}}},
        {shell::TrayMove{}, {{"type", "Move"}, {"id", "t"}}},
        {shell::TrayLeave{}, {{"type", "Leave"}, {"id", "t"}}},
    };
    for (const auto& c : cases) {
        // The harness's sent store is emptied before each event, so each check sees only that
        // event's message.
        sent.clear();
        // deliver answers whether the event reached a handler. Each event sends exactly one JSON
        // message on channel 21, carrying the icon's id.
        ASSERT_TRUE(trays->shown("t")->deliver(c.event));
        EXPECT_EQ(messages(), (std::vector<std::pair<std::uint64_t, Json>>{{21, c.sent}})) << c.sent.dump();
    }
    // The icon made without a handler has nowhere to send, so deliver answers false.
    EXPECT_FALSE(trays->shown("silent")->deliver(shell::TrayEnter{})) << "an icon made without a handler has none";
}

}  // namespace
