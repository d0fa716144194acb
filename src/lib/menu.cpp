// The Chinese menu bar: six submenus of predefined items with Chinese labels, plus the two
// items of our own, "新建对话" (id "new-chat") and "检查更新" (id "check-update", twice).
#include <string>
#include <utility>
#include <vector>

#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

using shell::PredefinedItem;

constexpr std::string_view kNewChat = "new-chat";
constexpr std::string_view kCheckUpdate = "check-update";

enum class EntryKind { Custom, Predefined, About, Separator };

struct Entry {
    EntryKind kind;
    std::string_view label = {};
    std::string_view id = {};              // custom items
    bool enabled = true;                   // custom items
    PredefinedItem which = PredefinedItem::About;  // predefined items
};

struct Submenu {
    std::string_view title;
    std::vector<Entry> entries;
};

Entry custom(std::string_view id, std::string_view label, bool enabled) {
    return {EntryKind::Custom, label, id, enabled};
}
Entry predefined(PredefinedItem which, std::string_view label) {
    return {EntryKind::Predefined, label, {}, true, which};
}
Entry about(std::string_view label) { return {EntryKind::About, label, {}, true, PredefinedItem::About}; }
Entry separator() { return {EntryKind::Separator}; }

// The menu bar in order. Key equivalents are the menu facility's own for each predefined item.
std::vector<Submenu> menu_bar() {
    return {
        {"砚澜助手",
         {about("关于砚澜助手"), custom(kCheckUpdate, "检查更新", true), separator(),
          predefined(PredefinedItem::Hide, "隐藏砚澜助手"), predefined(PredefinedItem::HideOthers, "隐藏其他"),
          predefined(PredefinedItem::ShowAll, "全部显示"), separator(),
          predefined(PredefinedItem::Quit, "退出砚澜助手")}},
        {"文件",
         {custom(kNewChat, "新建对话", false), separator(), predefined(PredefinedItem::CloseWindow, "关闭窗口")}},
        {"编辑",
         {predefined(PredefinedItem::Undo, "撤销"), predefined(PredefinedItem::Redo, "重做"), separator(),
          predefined(PredefinedItem::Cut, "剪切"), predefined(PredefinedItem::Copy, "复制"),
          predefined(PredefinedItem::Paste, "粘贴"), predefined(PredefinedItem::SelectAll, "全选")}},
        {"视图", {predefined(PredefinedItem::Fullscreen, "进入全屏")}},
        {"窗口",
         {predefined(PredefinedItem::Minimize, "最小化"), predefined(PredefinedItem::Maximize, "缩放"), separator(),
          predefined(PredefinedItem::BringAllToFront, "全部置于顶层")}},
        {"帮助", {about("关于砚澜助手"), custom(kCheckUpdate, "检查更新", true)}},
    };
}

shell::Result<shell::MenuItemPtr> make_entry(shell::MenuFactory& factory, const Entry& e,
                                             const shell::AboutMetadata& metadata) {
    switch (e.kind) {
        case EntryKind::Custom: return factory.custom_item(std::string(e.id), std::string(e.label), e.enabled);
        case EntryKind::Predefined: return factory.predefined_item(e.which, std::string(e.label));
        case EntryKind::About: return factory.predefined_item(PredefinedItem::About, std::string(e.label), metadata);
        case EntryKind::Separator: return factory.separator();
    }
    return shell::Error{"unknown menu entry"};
}

}  // namespace

int about_year(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    if (now < system_clock::time_point{}) return 2026;
    return static_cast<int>(year_month_day{floor<days>(now)}.year());
}

shell::AboutMetadata about_metadata(std::chrono::system_clock::time_point now, const config::PackageInfo& package,
                                    std::string_view rights_holder) {
    shell::AboutMetadata m;
    m.name = package.name;
    m.version = package.version.to_string();
    m.copyright = "Copyright © " + std::to_string(about_year(now)) + " " + std::string(rights_holder) +
                  ". All rights reserved.";
    return m;
}

shell::Result<shell::MenuPtr> build_chinese_menu(shell::App& app) {
    return build_chinese_menu(app, std::chrono::system_clock::now());
}

shell::Result<shell::MenuPtr> build_chinese_menu(shell::App& app, std::chrono::system_clock::time_point now) {
    const config::AppContext& context = app.context();
    const shell::AboutMetadata metadata = about_metadata(now, context.package, context.config.rights_holder);
    shell::MenuFactory& factory = app.menus();
    // Every part made so far is held here only, so an early return releases them all.
    std::vector<shell::MenuItemPtr> submenus;
    for (const Submenu& sub : menu_bar()) {
        std::vector<shell::MenuItemPtr> items;
        for (const Entry& e : sub.entries) {
            auto item = make_entry(factory, e, metadata);
            if (!item) return item.error();
            items.push_back(std::move(item).value());
        }
        auto submenu = factory.submenu(std::string(sub.title), true, std::move(items));
        if (!submenu) return submenu.error();
        submenus.push_back(std::move(submenu).value());
    }
    return factory.menu(std::move(submenus));
}

void handle_menu_event(const shell::AppHandle& app, const std::string& id) {
    if (id == kNewChat) {
        (void)app->emit("menu-new-chat", nullptr);
    } else if (id == kCheckUpdate) {
        // Each choice starts its own flow; nobody waits for it. The handle moves into the flow,
        // so the task holds no reference to the application once the flow has returned.
        app->spawn([handle = app]() mutable { check_update_dialog(std::move(handle)); });
    }
}

}  // namespace vantle
