#include <gtest/gtest.h>

#include <chrono>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using namespace std::chrono;
using host_test::calls;
using host_test::make_app;
using shell::MenuItemKind;
using shell::PredefinedItem;
using shell::memory::MemoryMenuItem;

system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// ---- the menu bar as data ----

struct Expected {
    // The kind decides which other fields are checked: the id only for Custom rows, and an empty
    // accelerator for every row that is not Predefined.
    MenuItemKind kind;
    std::string label;
    std::string id = {};
    bool enabled = true;
    // This is compared with item->predefined() on every row, so custom rows and separators expect
    // nullopt. Rows holding About must also carry About metadata on their MemoryMenuItem.
    std::optional<PredefinedItem> which = std::nullopt;
};
// Predefined rows are always enabled and have an empty id; sep() leaves the label empty too.
Expected pre(PredefinedItem which, std::string label) { return {MenuItemKind::Predefined, std::move(label), "", true, which}; }
Expected sep() { return {MenuItemKind::Separator, ""}; }
Expected own(std::string id, std::string label, bool enabled) { return {MenuItemKind::Custom, std::move(label), std::move(id), enabled}; }

// The order here is the required order, both of the six submenus and of the items inside each. The
// About and check-update pair appears in both the first submenu and 帮助, which is why the metadata
// test expects two records. "new-chat" is the only disabled row.
const std::vector<std::pair<std::string, std::vector<Expected>>> kMenuBar = {
    {"砚澜助手",
     {pre(PredefinedItem::About, "关于砚澜助手"), own("check-update", "检查更新", true), sep(),
      pre(PredefinedItem::Hide, "隐藏砚澜助手"), pre(PredefinedItem::HideOthers, "隐藏其他"),
      pre(PredefinedItem::ShowAll, "全部显示"), sep(), pre(PredefinedItem::Quit, "退出砚澜助手")}},
    {"文件", {own("new-chat", "新建对话", false), sep(), pre(PredefinedItem::CloseWindow, "关闭窗口")}},
    {"编辑",
     {pre(PredefinedItem::Undo, "撤销"), pre(PredefinedItem::Redo, "重做"), sep(), pre(PredefinedItem::Cut, "剪切"),
      pre(PredefinedItem::Copy, "复制"), pre(PredefinedItem::Paste, "粘贴"), pre(PredefinedItem::SelectAll, "全选")}},
    {"视图", {pre(PredefinedItem::Fullscreen, "进入全屏")}},
    {"窗口",
     {pre(PredefinedItem::Minimize, "最小化"), pre(PredefinedItem::Maximize, "缩放"), sep(),
      pre(PredefinedItem::BringAllToFront, "全部置于顶层")}},
    {"帮助", {pre(PredefinedItem::About, "关于砚澜助手"), own("check-update", "检查更新", true)}},
};

TEST(HostMenu, MenuBarMatchesTheTable) {
    auto app = make_app();
    auto menu = build_chinese_menu(*app, utc(2030, 6, 1));
    ASSERT_TRUE(menu) << menu.error().message;
    auto submenus = menu.value()->items();
    ASSERT_TRUE(submenus);
    // The sizes must match before kMenuBar is indexed by s below; the ASSERT stops the test
    // instead of reading out of range.
    ASSERT_EQ(submenus.value().size(), kMenuBar.size());
    for (std::size_t s = 0; s < kMenuBar.size(); ++s) {
        const auto& sub = submenus.value()[s];
        const auto& [title, expected] = kMenuBar[s];
        SCOPED_TRACE(title);
        EXPECT_EQ(sub->kind(), MenuItemKind::Submenu);
        EXPECT_EQ(sub->text(), title);
        EXPECT_TRUE(sub->is_enabled());
        auto items = sub->items();
        ASSERT_TRUE(items);
        ASSERT_EQ(items.value().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& item = items.value()[i];
            const auto& want = expected[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(item->kind(), want.kind);
            EXPECT_EQ(item->text(), want.label);
            EXPECT_EQ(item->is_enabled(), want.enabled);
            if (want.kind == MenuItemKind::Custom) {
                EXPECT_EQ(item->id(), want.id);
            }
            EXPECT_EQ(item->predefined(), want.which);
            // Our own items carry no key equivalent; only predefined ones have the facility's.
            if (want.kind != MenuItemKind::Predefined) {
                EXPECT_EQ(item->accelerator(), "");
            }
            // Menus built by MemoryApp are expected to consist of MemoryMenuItem objects, whose
            // about field is visible only through the cast.
            auto* memory_item = dynamic_cast<MemoryMenuItem*>(item.get());
            ASSERT_NE(memory_item, nullptr);
            // About metadata must be present exactly on the About rows and absent on every other
            // row, separators included.
            EXPECT_EQ(memory_item->about.has_value(), want.which == PredefinedItem::About);
        }
    }
}

TEST(HostMenu, BothAboutItemsCarryTheSameMetadata) {
    auto app = make_app();
    auto menu = build_chinese_menu(*app, utc(2031, 3, 4, 5, 6, 7));
    ASSERT_TRUE(menu);
    std::vector<shell::AboutMetadata> found;
    const auto submenus = menu.value()->items().value();
    for (const auto& sub : submenus) {
        const auto items = sub->items().value();
        for (const auto& item : items)
            if (auto* m = dynamic_cast<MemoryMenuItem*>(item.get()); m && m->about) found.push_back(*m->about);
    }
    // Two records: one from the application submenu and one from the help submenu.
    ASSERT_EQ(found.size(), 2u);
    for (const auto& about : found) {
        EXPECT_EQ(about.name, "砚澜助手");
        EXPECT_EQ(about.version, "1.4.5");
        // The holder comes from the build's own configuration rather than the test, so it is read
        // here and must be non-empty for the expected string to mean anything.
        const std::string holder = app->context().config.rights_holder;
        ASSERT_FALSE(holder.empty());
        EXPECT_EQ(about.copyright, "Copyright © 2031 " + holder + ". All rights reserved.");
        for (const auto* unset : {&about.short_version, &about.authors, &about.comments, &about.license,
                                  &about.website, &about.website_label, &about.credits})
            EXPECT_FALSE(unset->has_value());
    }
}

TEST(HostMenu, AboutMetadataNamesThePackageItIsGiven) {
    // A build of another version shows that version: nothing in the menu names one itself.
    config::PackageInfo package{"砚澜助手 测试", *config::parse_semver("2.0.0-rc.1+linux.7"), "", "", ""};
    // about_metadata is given the time, package and holder directly, so no application is needed
    // for this check.
    const auto about = about_metadata(utc(2030, 6, 1), package, "Holder Ltd");
    EXPECT_EQ(about.name, "砚澜助手 测试");
    // The version is rendered whole, with its pre-release and build parts kept.
    EXPECT_EQ(about.version, "2.0.0-rc.1+linux.7");
    EXPECT_EQ(about.copyright, "Copyright © 2030 Holder Ltd. All rights reserved.");
}

TEST(HostMenu, AboutYearIsTheUtcYearAndBefore1970Is2026) {
    // From the epoch onward the result is the UTC calendar year: 2027-01-01 minus 1 ns is still
    // 2026, and a leap day counts as usual. Any instant before the epoch, even 1 ns before it,
    // gives 2026.
    const std::pair<system_clock::time_point, int> cases[] = {
        {system_clock::time_point{}, 1970},
        {utc(1999, 12, 31, 23, 59, 59), 1999},
        {utc(2024, 2, 29, 12), 2024},
        {utc(2027, 1, 1), 2027},
        {utc(2027, 1, 1) - nanoseconds{1}, 2026},
        {utc(2100, 12, 31, 23, 59, 59), 2100},
        {system_clock::time_point{} - nanoseconds{1}, 2026},
        {utc(1969, 7, 20), 2026},
        {utc(1900, 1, 1), 2026},
    };
    // On failure the raw tick count is printed to identify the case.
    for (const auto& [now, year] : cases)
        EXPECT_EQ(about_year(now), year) << now.time_since_epoch().count();
}

// ---- failures ----

TEST(HostMenu, AFailingPartReturnsItsErrorAndReleasesEverythingMade) {
    int parts = 0;
    {
        auto app = make_app();
        ASSERT_TRUE(build_chinese_menu(*app));
        // created counts every part that the successful build made, which gives the range of
        // failure points to try.
        parts = app->menu_factory.created;
    }
    ASSERT_GT(parts, 0);
    // Each part from 1 to parts is failed in its own fresh application, so every failure point is
    // covered once.
    for (int n = 1; n <= parts; ++n) {
        SCOPED_TRACE(n);
        auto app = make_app();
        app->menu_factory.fail_at = n;
        auto menu = build_chinese_menu(*app);
        ASSERT_FALSE(menu);
        EXPECT_EQ(menu.error().message, "menu part " + std::to_string(n) + " failed");
        // The failing part is counted but nothing follows it; with n = 3 parts 1 and 2 were made
        // and part 3 was attempted.
        EXPECT_EQ(app->menu_factory.created, n);  // nothing is created after the failure
        // made holds weak references, so expired means the builder dropped every owner of the
        // parts it had made before the error.
        for (const auto& made : app->menu_factory.made) EXPECT_TRUE(made.expired());
    }
}

// ---- menu events ----

TEST(HostMenuEvent, NewChatTellsThePageWithNull) {
    auto app = make_app();
    // "new-chat" only notifies the page: one event with a null payload and no spawned flow.
    handle_menu_event(app, "new-chat");
    ASSERT_EQ(app->emitted.size(), 1u);
    EXPECT_EQ(app->emitted[0].first, "menu-new-chat");
    EXPECT_TRUE(app->emitted[0].second.is_null());
    EXPECT_TRUE(calls(*app, "spawn").empty());
}

TEST(HostMenuEvent, AFailingEmitIsIgnored) {
    auto app = make_app();
    app->fail_emit = true;
    handle_menu_event(app, "new-chat");
    // The failed emit is the only logged call; nothing is retried and nothing else happens.
    EXPECT_EQ(app->log.entries(), std::vector<std::string>{"emit(menu-new-chat)"});
}

TEST(HostMenuEvent, EachCheckUpdateStartsItsOwnFlow) {
    auto app = make_app();
    // Two events start two separate flows instead of sharing one; neither emits to the page.
    handle_menu_event(app, "check-update");
    handle_menu_event(app, "check-update");
    EXPECT_EQ(calls(*app, "spawn").size(), 2u);
    EXPECT_TRUE(app->emitted.empty());
    // Waiting for both flows to finish makes the use_count check below exact.
    app->wait_idle();
    // The flows hold no reference to the application once they have ended.
    EXPECT_EQ(app.use_count(), 1);
}

TEST(HostMenuEvent, OtherIdsDoNothing) {
    // Ids must match exactly: case, a trailing space, an underscore, a plural and "about" are all
    // ignored, and nothing is logged.
    for (const char* id : {"", "New-Chat", "new-chat ", "new_chat", "check-updates", "CHECK-UPDATE", "about"}) {
        auto app = make_app();
        handle_menu_event(app, id);
        EXPECT_TRUE(app->log.entries().empty()) << '"' << id << '"';
    }
}

}  // namespace
