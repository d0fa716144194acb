// The page's menu commands against the in-memory shell's menu parts: arguments, answers,
// errors and resource ids.
#include <gtest/gtest.h>

#include "src/shell/commands/menu_commands.hpp"
#include "src/shell/facilities/common.hpp"
#include "tests/unit/menu_tray_fixture.hpp"

namespace {

using namespace vantle;
using menu_tray_test::channel_arg;
using menu_tray_test::file_bytes;
using menu_tray_test::pixel;
using menu_tray_test::shown;
using shell::Json;
using shell::MenuItemKind;
using shell::PredefinedItem;
using shell::commands::Accelerator;
using shell::memory::MemoryMenuPart;

// Entries as the page lists them, [[rid, kind], ...]; the kind is not looked at.
Json of(std::initializer_list<std::uint32_t> rids) {
    // Each rid becomes a pair with the fixed kind "item". For example, of({3, 5}) gives [[3,
    // "item"], [5, "item"]]. That is why kind mismatches never matter in these tests, even when
    // the rid names a menu or a check.
    Json out = Json::array();
    for (auto rid : rids) out.push_back(Json::array({rid, "item"}));
    return out;
}

// The harness supplies facilities, icons, resources, call and messages. The parts member below is
// set up when the fixture is built, so it already exists when SetUp hands it to the menu commands.
class MenuCommands : public ::testing::Test, protected menu_tray_test::CommandHarness {
protected:
    void SetUp() override {
        // The product name given here comes back as the text of the first submenu that
        // plugin:menu|create_default builds.
        shell::commands::add_menu_commands(facilities, {parts, icons, resources, "砚澜助手"});
    }
    // The in-memory primitives count every call made outside parts->run. A nonzero count after any
    // test means a command touched the shell outside its run() wrapper.
    void TearDown() override { EXPECT_EQ(parts->outside_run, 0) << "a primitive was called outside run()"; }

    // Makes an entry and answers its rid (failing the test when refused).
    std::uint32_t make(const std::string& kind, Json options = Json::object(), Json extra = Json::object()) {
        // The options sit under "options", and extra is merged at the top level. This is how a
        // test passes a top-level argument such as handler beside the options.
        Json args = {{"kind", kind}, {"options", std::move(options)}};
        args.update(extra);
        auto a = call("plugin:menu|new", args);
        EXPECT_TRUE(a.ok) << shown(a);
        // A made entry answers [rid, id]. On refusal 0 is returned so the test goes on after the
        // failed expectation.
        return a.ok ? a.value[0].get<std::uint32_t>() : 0;
    }
    // The in-memory part the page holds under `rid`, through a menu made of it.
    std::shared_ptr<MemoryMenuPart> entry(std::uint32_t rid) {
        // The entry is wrapped in a fresh menu and installed as the app menu, so its part becomes
        // reachable. This replaces whatever menu was installed and uses up two more resources. The
        // answer of set_as_app_menu is ignored.
        auto menu = make("menu", {{"items", of({rid})}});
        (void)call("plugin:menu|set_as_app_menu", {{"rid", menu}});
        auto installed = parts->installed();
        // The answer is nullptr when nothing is installed or the first part is not a
        // MemoryMenuPart. at(0) throws if the installed menu holds no parts.
        return installed ? std::dynamic_pointer_cast<MemoryMenuPart>(installed->parts().at(0)) : nullptr;
    }

    // Each test gets its own primitives, so install logs and the installed menu never carry over
    // between tests.
    std::shared_ptr<shell::memory::MemoryMenuPrimitives> parts = std::make_shared<shell::memory::MemoryMenuPrimitives>();
};

// ---- the key combinations the page writes ----

TEST(MenuAccelerator, ReadsModifiersAndKeyOrRefuses) {
    // Each case is one text and the parse it must give, or nullopt when parse_accelerator must
    // refuse it.
    struct Case {
        const char* text;
        std::optional<Accelerator> expected;
    };
    // Single letters come back lowercased ("N" to "n"), while named keys such as "F11" and
    // "Delete" keep their case. A trailing "+" after a modifier, or a lone "+", is read as the
    // plus key. "Ctrl+" has no key and is refused. "Hyper" is no known modifier and is refused.
    // "Ctrl+Shift" parses with Shift as the key.
    const Case cases[] = {
        {"CmdOrCtrl+Shift+N", Accelerator{true, true, false, false, "n"}},
        {"commandorcontrol+q", Accelerator{true, false, false, false, "q"}},
        {"Cmd+Option+Super+K", Accelerator{true, false, true, true, "k"}},
        {"Meta+Alt+F11", Accelerator{false, false, true, true, "F11"}},
        {"Control+Delete", Accelerator{true, false, false, false, "Delete"}},
        {"F5", Accelerator{false, false, false, false, "F5"}},
        {"Ctrl++", Accelerator{true, false, false, false, "+"}},
        {"+", Accelerator{false, false, false, false, "+"}},
        {"Ctrl+", std::nullopt},
        {"Hyper+X", std::nullopt},
        {"Ctrl+Shift", Accelerator{true, false, false, false, "Shift"}},  // a key name; the backend decides
        {"", std::nullopt},
    };
    // The text is streamed with each failure so the failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(shell::commands::parse_accelerator(c.text), c.expected) << c.text;
}

// ---- the bytes of a picture file, as the page lists them ----

TEST(ByteArrayArgument, TakesNumbersFrom0To255Only) {
    using shell::facilities::detail::byte_array_arg;
    using Bytes = std::vector<std::uint8_t>;
    // Only a JSON array whose elements are all integers from 0 to 255 is accepted, and an empty
    // array is a valid empty byte list. Out-of-range numbers, fractions, numeric strings, nested
    // arrays, objects, base64-looking strings and null are all refused.
    const std::pair<const char*, std::optional<Bytes>> cases[] = {
        {"[]", Bytes{}},
        {"[0, 137, 255]", Bytes{0, 137, 255}},
        {"[256]", std::nullopt},
        {"[-1]", std::nullopt},
        {"[1.5]", std::nullopt},
        {"[\"7\"]", std::nullopt},
        {"[[1]]", std::nullopt},
        {"{\"0\": 1}", std::nullopt},
        {"\"AAEC\"", std::nullopt},
        {"null", std::nullopt},
    };
    // Each case text is parsed as JSON first, so the cases test JSON types rather than raw text.
    for (const auto& [text, expected] : cases) EXPECT_EQ(byte_array_arg(Json::parse(text)), expected) << text;
}

// ---- arguments the commands refuse ----

TEST_F(MenuCommands, RefusesMalformedArgumentsWithTheirTexts) {
    // Each case names the command without its "plugin:menu|" prefix, the arguments, and the exact
    // error text it must answer.
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    // Argument errors on new share this middle part. The full form is "invalid args `<field>` for
    // command `<command>`: <reason>".
    const std::string n = "for command `plugin:menu|new`: ";
    // A missing kind gets the same text as an unknown kind. Rid 999999 was never handed out, so
    // the items list is refused as a whole. Icon errors carry no "invalid args" prefix. For rid, a
    // missing value, a string, a negative number and 5000000000 (above the 32-bit maximum
    // 4294967295) all get one text. A well-formed but unknown rid gets "no menu entry with this
    // resource id". The two macOS-only commands are refused whatever their arguments.
    const Case cases[] = {
        {"new", {{"kind", "bogus"}}, "invalid args `kind` " + n + "expected menu, submenu, item, check, icon or predefined"},
        {"new", Json::object(), "invalid args `kind` " + n + "expected menu, submenu, item, check, icon or predefined"},
        {"new", {{"kind", "item"}, {"options", 3}}, "invalid args `options` " + n + "expected an object"},
        {"new", {{"kind", "menu"}, {"options", {{"items", of({999999})}}}},
         "invalid args `options.items` " + n + "expected a list of [rid, kind] of menu entries"},
        {"new", {{"kind", "submenu"}, {"options", {{"items", "all"}}}},
         "invalid args `options.items` " + n + "expected a list of [rid, kind] of menu entries"},
        {"new", {{"kind", "item"}, {"options", {{"accelerator", "Hyper+X"}}}},
         "invalid args `options.accelerator` " + n + "not a key combination"},
        {"new", {{"kind", "check"}, {"options", {{"accelerator", "Ctrl+NoSuchKey"}}}},
         "invalid args `options.accelerator` " + n + "not a key combination"},
        {"new", {{"kind", "predefined"}, {"options", {{"item", "teleport"}}}},
         "invalid args `options.item` " + n + "not an item of this platform: teleport"},
        {"new", {{"kind", "icon"}, {"options", {{"icon", {1, 300}}}}}, "an icon's bytes are numbers from 0 to 255"},
        {"new", {{"kind", "icon"}, {"options", {{"icon", Json::object()}}}},
         "an icon is an image resource id, a path or a list of bytes"},
        {"new", {{"kind", "icon"}, {"options", {{"icon", 77}}}}, "no picture with this resource id"},
        {"new", {{"kind", "icon"}, {"options", {{"icon", "/elsewhere/icon.png"}}}}, "forbidden path: /elsewhere/icon.png"},
        {"new", {{"kind", "icon"}, {"options", {{"icon", {1, 2, 3}}}}}, "could not read the picture: unknown format"},
        {"text", Json::object(), "invalid args `rid` for command `plugin:menu|text`: expected a resource id"},
        {"set_text", {{"rid", "7"}}, "invalid args `rid` for command `plugin:menu|set_text`: expected a resource id"},
        {"items", {{"rid", -1}}, "invalid args `rid` for command `plugin:menu|items`: expected a resource id"},
        {"popup", {{"rid", 5000000000ull}}, "invalid args `rid` for command `plugin:menu|popup`: expected a resource id"},
        {"get", {{"rid", 4000000}}, "no menu entry with this resource id"},
        {"set_as_help_menu_for_nsapp", Json::object(),
         "plugin:menu|set_as_help_menu_for_nsapp is not supported on this platform: the help and windows menus are a macOS feature"},
        {"set_as_windows_menu_for_nsapp", {{"rid", 1}},
         "plugin:menu|set_as_windows_menu_for_nsapp is not supported on this platform: the help and windows menus are a macOS feature"},
    };
    // On refusal the answer's value holds the error text, which is why it is compared with a
    // string.
    for (const auto& c : cases) {
        auto a = call(std::string("plugin:menu|") + c.command, c.args);
        EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(a.value, c.error) << c.command << " " << c.args.dump();
    }
}

// One entry of each of three kinds serves as the target of the cases below.
TEST_F(MenuCommands, EntryCommandsRefuseWhatTheEntryCannotDo) {
    const auto item = make("item", {{"text", "Open"}});
    const auto check = make("check", {{"text", "Wrap"}});
    const auto menu = make("menu");
    struct Case {
        const char* command;
        std::uint32_t rid;
        Json args;
        std::string error;
    };
    // The leading space is included because the case texts end right at the closing backtick.
    auto for_ = [](const char* command) { return std::string(" for command `plugin:menu|") + command + "`: "; };
    // An empty error means the call must succeed. Order matters here: the second case appends item
    // to menu, so the menu holds one entry when insert at position 9 runs. A menu listed in its
    // own items is refused. Position -1 counts as "not a number". A menu has no text or
    // accelerator, and a plain item cannot be checked. A check refuses 1 because only a JSON
    // boolean is accepted.
    const Case cases[] = {
        {"append", item, {{"items", Json::array()}}, "only menus and submenus hold entries"},
        {"append", menu, {{"items", of({item})}}, ""},
        {"append", menu, {{"items", 1}}, "invalid args `items`" + for_("append") + "expected a list of [rid, kind] of menu entries"},
        {"append", menu, {{"items", of({menu})}},
         "invalid args `items`" + for_("append") + "expected a list of [rid, kind] of menu entries"},
        {"insert", menu, {{"items", of({check})}, {"position", 9}}, "invalid args `position`" + for_("insert") + "past the end of the menu"},
        {"insert", menu, {{"items", of({check})}, {"position", "first"}}, "invalid args `position`" + for_("insert") + "expected a number"},
        {"remove_at", menu, {{"position", -1}}, "invalid args `position`" + for_("remove_at") + "expected a number"},
        {"remove", menu, {{"item", 3}}, "invalid args `item`" + for_("remove") + "expected [rid, kind] of a menu entry"},
        {"popup", item, Json::object(), "only menus and submenus pop up"},
        {"set_text", menu, {{"text", "x"}}, "invalid args `text`" + for_("set_text") + "expected a string for an entry with a text"},
        {"set_text", item, {{"text", 3}}, "invalid args `text`" + for_("set_text") + "expected a string for an entry with a text"},
        {"set_enabled", item, {{"enabled", "no"}}, "invalid args `enabled`" + for_("set_enabled") + "expected a boolean for an entry"},
        {"set_checked", item, {{"checked", true}}, "invalid args `checked`" + for_("set_checked") + "expected a boolean for a check item"},
        {"set_checked", check, {{"checked", 1}}, "invalid args `checked`" + for_("set_checked") + "expected a boolean for a check item"},
        {"set_accelerator", item, {{"accelerator", 5}}, "invalid args `accelerator`" + for_("set_accelerator") + "not a key combination"},
        {"set_accelerator", menu, {{"accelerator", "Ctrl+A"}}, "invalid args `accelerator`" + for_("set_accelerator") + "not a key combination"},
        {"set_icon", item, {{"icon", nullptr}}, "only icon items show a picture"},
        {"set_as_app_menu", item, Json::object(), "only a menu can be the menu bar"},
        {"set_as_window_menu", check, {{"window", "main"}}, "only a menu can be the menu bar"},
    };
    // The rid is added to a copy because the case table is const, and this keeps each case's own
    // args unchanged.
    for (const auto& c : cases) {
        Json args = c.args;
        args["rid"] = c.rid;
        auto a = call(std::string("plugin:menu|") + c.command, args);
        if (c.error.empty()) {
            EXPECT_TRUE(a.ok) << c.command << " " << shown(a);
            continue;
        }
        EXPECT_FALSE(a.ok) << c.command << " " << args.dump();
        EXPECT_EQ(a.value, c.error) << c.command << " " << args.dump();
    }
}

// ---- resource ids ----

TEST_F(MenuCommands, NewEntriesAnswerTheirRidAndIdAndAWindowSeesOnlyItsOwn) {
    // The second entry gets a caller-chosen id while the other two are left to defaults.
    auto first = call("plugin:menu|new", {{"kind", "item"}, {"options", {{"text", "One"}}}});
    auto named = call("plugin:menu|new", {{"kind", "check"}, {"options", {{"id", "wrap"}, {"text", "Wrap"}}}});
    auto second = call("plugin:menu|new", {{"kind", "item"}});
    ASSERT_TRUE(first.ok && named.ok && second.ok) << shown(first) << shown(named) << shown(second);
    // Default ids are "menu-entry-" plus a running count of entries made.
    EXPECT_EQ(first.value[1], "menu-entry-1");
    EXPECT_EQ(named.value[1], "wrap");
    // The named entry still used up number 2, so the next default id ends in 3.
    EXPECT_EQ(second.value[1], "menu-entry-3");  // every entry counts, named or not
    EXPECT_NE(first.value[0], second.value[0]);

    auto mine = call("plugin:menu|text", {{"rid", first.value[0]}});
    EXPECT_TRUE(mine.ok);
    EXPECT_EQ(mine.value, "One");
    // The third argument is the window label the call comes from. A rid handed to the default
    // window is unknown in window "other".
    auto theirs = call("plugin:menu|text", {{"rid", first.value[0]}}, "other");
    EXPECT_FALSE(theirs.ok);
    EXPECT_EQ(theirs.value, "no menu entry with this resource id");
}

TEST_F(MenuCommands, ItemsAndGetDescribeEntriesUnderRidsThatReachThem) {
    // Two entries have ids and two are predefined entries without one. "Select_All" shows that the
    // predefined item name is accepted with this spelling and case.
    const auto open = make("item", {{"id", "open"}, {"text", "Open"}});
    const auto wrap = make("check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
    const auto sep = make("predefined", {{"item", "separator"}});
    const auto copy = make("predefined", {{"item", "Select_All"}});
    const auto sub = make("submenu", {{"text", "File"}, {"items", of({open, wrap, sep, copy})}});

    // items answers one object per entry with its id, kind and a rid that reaches that entry.
    auto all = call("plugin:menu|items", {{"rid", sub}, {"kind", "submenu"}});
    ASSERT_TRUE(all.ok) << shown(all);
    ASSERT_EQ(all.value.size(), 4u);
    // Predefined entries answer an empty id.
    const std::pair<const char*, const char*> expected[] = {{"open", "item"}, {"wrap", "check"}, {"", "predefined"}, {"", "predefined"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(all.value[i]["id"], expected[i].first) << i;
        EXPECT_EQ(all.value[i]["kind"], expected[i].second) << i;
    }
    // The rid answered by items reaches the entry, and the predefined entry's default text is
    // "Select All".
    EXPECT_EQ(call("plugin:menu|text", {{"rid", all.value[3]["rid"]}}).value, "Select All");
    EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", all.value[1]["rid"]}}).value, true);

    // get searches the submenu for an entry by id and answers that entry's id and kind, with a
    // rid.
    auto got = call("plugin:menu|get", {{"rid", sub}, {"id", "wrap"}});
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.value["kind"], "check");
    (void)call("plugin:menu|set_checked", {{"rid", got.value["rid"]}, {"checked", false}});
    // The rid from get is checked by changing the entry through it and reading it back through the
    // original rid.
    EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", wrap}}).value, false) << "the rid from get names the same entry";
    // An unknown id, or an id that is not a string, answers null rather than an error.
    EXPECT_EQ(call("plugin:menu|get", {{"rid", sub}, {"id", "nothing"}}).value, nullptr);
    EXPECT_EQ(call("plugin:menu|get", {{"rid", sub}, {"id", 3}}).value, nullptr);
}

TEST_F(MenuCommands, AppendPrependInsertAndRemoveKeepTheOrder) {
    const auto a = make("item", {{"id", "a"}});
    const auto b = make("item", {{"id", "b"}});
    const auto c = make("item", {{"id", "c"}});
    const auto d = make("item", {{"id", "d"}});
    const auto sub = make("submenu", {{"text", "Edit"}});
    // The lambda re-reads the submenu on every call, so each check sees the current order.
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& e : call("plugin:menu|items", {{"rid", sub}}).value) out.push_back(e["id"]);
        return out;
    };
    // The order builds up like this: append gives [b, d], prepend gives [a, b, d], and insert at 2
    // gives [a, b, c, d].
    EXPECT_TRUE(call("plugin:menu|append", {{"rid", sub}, {"items", of({b, d})}}).ok);
    EXPECT_TRUE(call("plugin:menu|prepend", {{"rid", sub}, {"items", of({a})}}).ok);
    EXPECT_TRUE(call("plugin:menu|insert", {{"rid", sub}, {"items", of({c})}, {"position", 2}}).ok);
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c", "d"}));

    // remove_at 1 takes b out and answers its id and kind, leaving [a, c, d].
    auto gone = call("plugin:menu|remove_at", {{"rid", sub}, {"position", 1}});
    ASSERT_TRUE(gone.ok);
    EXPECT_EQ(gone.value["id"], "b");
    EXPECT_EQ(gone.value["kind"], "item");
    // With three entries left, position 3 is past the end, so the answer is null, not an error.
    EXPECT_EQ(call("plugin:menu|remove_at", {{"rid", sub}, {"position", 3}}).value, nullptr);
    // remove finds the entry by the rid in its [rid, kind] pair. Removing d leaves [a, c], and
    // removing b again succeeds without change.
    EXPECT_TRUE(call("plugin:menu|remove", {{"rid", sub}, {"item", Json::array({d, "item"})}}).ok);
    EXPECT_TRUE(call("plugin:menu|remove", {{"rid", sub}, {"item", Json::array({b, "item"})}}).ok) << "an entry not held is no error";
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"}));
}

// ---- what the entries become ----

TEST_F(MenuCommands, SettersReachThePart) {
    // The entry is made disabled and with an accelerator, so the part shows the options taken at
    // creation.
    const auto rid = make("item", {{"id", "save"}, {"text", "Save"}, {"enabled", false}, {"accelerator", "CmdOrCtrl+S"}});
    // The part is the live object in the installed menu. The setters below must change this same
    // object for its reads to pass.
    auto part = entry(rid);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->kind(), MenuItemKind::Custom);
    EXPECT_FALSE(part->is_enabled());
    // On this platform "CmdOrCtrl+S" is written to the part as "Ctrl+S".
    EXPECT_EQ(part->accelerator(), "Ctrl+S");
    EXPECT_EQ(call("plugin:menu|is_enabled", {{"rid", rid}}).value, false);

    EXPECT_TRUE(call("plugin:menu|set_text", {{"rid", rid}, {"text", "保存"}}).ok);
    EXPECT_TRUE(call("plugin:menu|set_enabled", {{"rid", rid}, {"enabled", true}}).ok);
    // The combination reaches the part in the order written, with no reordering of modifiers.
    EXPECT_TRUE(call("plugin:menu|set_accelerator", {{"rid", rid}, {"accelerator", "Shift+Alt+F2"}}).ok);
    EXPECT_EQ(part->text(), "保存");
    EXPECT_EQ(call("plugin:menu|text", {{"rid", rid}}).value, "保存");
    EXPECT_TRUE(part->is_enabled());
    EXPECT_EQ(part->accelerator(), "Shift+Alt+F2");

    auto refused = call("plugin:menu|set_accelerator", {{"rid", rid}, {"accelerator", "Ctrl+Nowhere"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(part->accelerator(), "Shift+Alt+F2") << "a refused combination leaves the old one";
    // A null accelerator clears it to an empty text.
    EXPECT_TRUE(call("plugin:menu|set_accelerator", {{"rid", rid}, {"accelerator", nullptr}}).ok);
    EXPECT_EQ(part->accelerator(), "");
}

TEST_F(MenuCommands, IconItemsTakeAPictureByRidPathOrBytes) {
    // Pictures are stored per window and id, so picture 41 exists only for window "main". The path
    // maps to encoded bytes that the icon source can read.
    icons->pictures[{"main", 41}] = pixel(1, 2, 3);
    icons->files["/pictures/blue.rgba"] = shell::memory::MemoryIconSource::encode(pixel(0, 0, 9));
    // The picture is given as file bytes. Each pixel() picture is one pixel, so its rgba holds
    // four bytes ending in alpha 255.
    const auto rid = make("icon", {{"text", "Pin"}, {"icon", file_bytes(pixel(9, 9, 9))}});
    auto part = entry(rid);
    ASSERT_TRUE(part && part->icon());
    EXPECT_EQ(part->icon()->rgba, (std::vector<std::uint8_t>{9, 9, 9, 255}));

    struct Case {
        Json icon;
        std::optional<std::vector<std::uint8_t>> shown;
    };
    // A picture can be given by its resource id, by a readable path, or as null, which clears it.
    const Case cases[] = {
        {41, std::vector<std::uint8_t>{1, 2, 3, 255}},
        {"/pictures/blue.rgba", std::vector<std::uint8_t>{0, 0, 9, 255}},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        auto a = call("plugin:menu|set_icon", {{"rid", rid}, {"icon", c.icon}});
        EXPECT_TRUE(a.ok) << c.icon.dump() << " " << shown(a);
        if (c.shown) {
            ASSERT_TRUE(part->icon()) << c.icon.dump();
            EXPECT_EQ(part->icon()->rgba, *c.shown) << c.icon.dump();
        } else {
            EXPECT_FALSE(part->icon()) << c.icon.dump();
        }
    }
    // The same picture rid works again after clearing. A call from window "other" does not find
    // it, because pictures are kept per window.
    auto theirs = call("plugin:menu|set_icon", {{"rid", rid}, {"icon", 41}});
    EXPECT_TRUE(theirs.ok);
    auto other_window = call("plugin:menu|new", {{"kind", "icon"}, {"options", {{"icon", 41}}}}, "other");
    EXPECT_FALSE(other_window.ok);
    EXPECT_EQ(other_window.value, "no picture with this resource id") << "a window uses its own pictures only";
}

TEST_F(MenuCommands, ChoosingAnItemWithAHandlerSendsItsIdOnTheChannel) {
    // The handler is a top-level argument, so it goes through make's extra argument and not
    // through the options.
    const auto with = make("item", {{"id", "new-chat"}}, {{"handler", channel_arg(12)}});
    const auto check = make("check", {{"id", "wrap"}}, {{"handler", channel_arg(13)}});
    const auto without = make("item", {{"id", "quiet"}});
    const auto menu = make("menu", {{"items", of({with, check, without})}});
    ASSERT_TRUE(call("plugin:menu|set_as_app_menu", {{"rid", menu}}).ok);
    auto shown_parts = parts->installed()->parts();
    // Every installed part is chosen in order. The entry without a handler must add no message.
    for (const auto& p : shown_parts) std::dynamic_pointer_cast<MemoryMenuPart>(p)->choose();
    // Only the two entries with handlers send, each sending just its id on its own channel. The
    // check sends its id, not its checked state.
    EXPECT_EQ(messages(), (std::vector<std::pair<std::uint64_t, Json>>{{12, "new-chat"}, {13, "wrap"}}));
}

TEST_F(MenuCommands, PredefinedItemsCarryTheirTextAndAboutBox) {
    // The about item takes an object, and its website of 7 is not text.
    const auto about = make("predefined", {{"item", {{"about", {{"name", "砚澜"}, {"version", "2.1"}, {"website", 7}}}}}});
    // A text given for a predefined item replaces its default. paste, made without a text, keeps
    // the default "Paste".
    const auto quit = make("predefined", {{"item", "quit"}, {"text", "退出"}});
    const auto paste = make("predefined", {{"item", "paste"}});
    const auto sub = make("submenu", {{"text", "App"}, {"items", of({about, quit, paste})}});
    auto menu = make("menu", {{"items", of({sub})}});
    ASSERT_TRUE(call("plugin:menu|set_as_app_menu", {{"rid", menu}}).ok);
    // The installed menu's first part is the submenu, and its children are the three predefined
    // entries in order.
    auto held = parts->installed()->parts().at(0)->children();
    ASSERT_EQ(held.size(), 3u);
    auto about_part = std::dynamic_pointer_cast<MemoryMenuPart>(held[0]);
    EXPECT_EQ(about_part->predefined(), PredefinedItem::About);
    ASSERT_TRUE(about_part->about());
    EXPECT_EQ(about_part->about()->name, "砚澜");
    EXPECT_EQ(about_part->about()->version, "2.1");
    EXPECT_FALSE(about_part->about()->website) << "a field that is no text is left out";
    EXPECT_EQ(held[1]->text(), "退出");
    EXPECT_EQ(held[1]->predefined(), PredefinedItem::Quit);
    EXPECT_EQ(held[2]->text(), "Paste");
}

// ---- the menu bar and pop-ups ----

TEST_F(MenuCommands, SetAsAppMenuAnswersTheMenuItReplaces) {
    const auto first = make("menu", {{"id", "first"}});
    const auto second = make("menu", {{"id", "second"}});
    // Nothing was installed yet, so the answer is null.
    auto none = call("plugin:menu|set_as_app_menu", {{"rid", first}});
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(none.value, nullptr);
    // The answer is the [rid, id] of the menu being replaced, which here is the page's own first
    // menu.
    auto back = call("plugin:menu|set_as_window_menu", {{"rid", second}, {"window", "main"}});
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.value, Json::array({first, "first"})) << "the page's own menu comes back under its rid";

    // A menu the page did not make (or another window's) comes back under a new rid.
    parts->run([&] { ASSERT_TRUE(parts->install(parts->menu({}))); });
    // The menu installed directly inside run() was never handed to the page. So it answers a fresh
    // rid with id "menu-bar", and its items list is empty because it was built with no parts.
    auto foreign = call("plugin:menu|set_as_app_menu", {{"rid", first}});
    ASSERT_TRUE(foreign.ok);
    ASSERT_TRUE(foreign.value.is_array());
    EXPECT_EQ(foreign.value[1], "menu-bar");
    EXPECT_EQ(call("plugin:menu|items", {{"rid", foreign.value[0]}}).value, Json::array());
    auto other = call("plugin:menu|new", {{"kind", "menu"}}, "other");
    ASSERT_TRUE(other.ok);
    // The replaced menu belongs to window "main", so window "other" gets a new rid instead of
    // first.
    auto from_other = call("plugin:menu|set_as_app_menu", {{"rid", other.value[0]}}, "other");
    ASSERT_TRUE(from_other.ok);
    EXPECT_EQ(from_other.value[1], "menu-bar");
    EXPECT_NE(from_other.value[0], first);
}

TEST_F(MenuCommands, AShownMenuBarFollowsChangesOfItsMenu) {
    const auto item = make("item");
    const auto menu = make("menu");
    const auto hidden = make("menu");
    ASSERT_TRUE(call("plugin:menu|set_as_app_menu", {{"rid", menu}}).ok);
    ASSERT_TRUE(call("plugin:menu|append", {{"rid", menu}, {"items", of({item})}}).ok);
    ASSERT_TRUE(call("plugin:menu|append", {{"rid", hidden}, {"items", of({item})}}).ok);
    ASSERT_TRUE(call("plugin:menu|remove_at", {{"rid", menu}, {"position", 0}}).ok);
    // The log holds one "install N" per install, where N is the number of entries the installed
    // menu had at that time (0, then 1, then 0 again). The append to the uninstalled hidden menu
    // adds no line. The same item may be held by both menus.
    EXPECT_EQ(parts->log, (std::vector<std::string>{"install 0", "install 1", "install 0"}));
}

TEST_F(MenuCommands, PopupShowsMenusAndSubmenus) {
    const auto item = make("item");
    const auto sub = make("submenu", {{"text", "More"}, {"items", of({item})}});
    const auto menu = make("menu", {{"items", of({sub})}});
    // A menu may pop up at a given position, and a submenu without one.
    EXPECT_TRUE(call("plugin:menu|popup", {{"rid", menu}, {"at", {{"x", 3}, {"y", 4}}}}).ok);
    EXPECT_TRUE(call("plugin:menu|popup", {{"rid", sub}}).ok);
    // A menu pops up as its entry count, and a submenu pops up by its text.
    EXPECT_EQ(parts->log, (std::vector<std::string>{"popup 1", "popup submenu More"}));
}

TEST_F(MenuCommands, CreateDefaultIsTheStandardMenuBarUnderTheProductName) {
    // No arguments are needed, and the answer's id is "default-menu".
    auto made = call("plugin:menu|create_default");
    ASSERT_TRUE(made.ok) << shown(made);
    EXPECT_EQ(made.value[1], "default-menu");
    auto top = call("plugin:menu|items", {{"rid", made.value[0]}});
    ASSERT_EQ(top.value.size(), 3u);
    // The first submenu takes the product name handed to add_menu_commands in SetUp.
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"砚澜助手", {"About", "Hide", "Quit"}},
        {"Edit", {"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}},
        {"Window", {"Minimize", "Zoom", "Close Window"}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(top.value[i]["kind"], "submenu");
        EXPECT_EQ(call("plugin:menu|text", {{"rid", top.value[i]["rid"]}}).value, expected[i].first);
        std::vector<std::string> items;
        for (const auto& e : call("plugin:menu|items", {{"rid", top.value[i]["rid"]}}).value)
            items.push_back(call("plugin:menu|text", {{"rid", e["rid"]}}).value);
        EXPECT_EQ(items, expected[i].second) << expected[i].first;
    }
}

TEST_F(MenuCommands, TooManyResourcesIsRefusedNotLost) {
    // The default window's resource table is filled to its limit, so the next resource it adds
    // must be refused.
    for (std::size_t i = 0; i < shell::facilities::ResourceTable::kMaxPerOwner; ++i)
        ASSERT_TRUE(resources->add("main", std::make_shared<shell::facilities::Resource>()));
    // Both a single entry and the whole default menu are refused with the same text instead of
    // failing quietly.
    auto a = call("plugin:menu|new", {{"kind", "item"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "too many open resources");
    auto d = call("plugin:menu|create_default");
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.value, "too many open resources");
}

}  // namespace
