// The page's "menu" commands: menus and their entries, held by resource id.
//
// An entry is described as {rid, id, kind}, kind one of "menu", "submenu", "item", "check",
// "icon", "predefined"; arguments name one as [rid, kind].
//   plugin:menu|new {kind, options, handler?: channel} -> [rid, id]
//       options: {id?, text?, enabled?, accelerator?, checked?, icon?, item?, items?: [[rid, kind]]}
//       (item, for "predefined": "separator", "copy", "paste", "quit", ... or {about: {...}});
//       choosing an item made with a handler sends its id on that channel
//   plugin:menu|append / prepend {rid, kind, items}     insert {rid, kind, items, position}
//   plugin:menu|remove {rid, kind, item: [rid, kind]}  remove_at {rid, kind, position} -> entry | null
//   plugin:menu|items {rid, kind} -> [entry]           get {rid, kind, id} -> entry | null
//   plugin:menu|popup {rid, kind, at?: {x, y}, window?} shows it as a pop-up at the pointer or at `at`
//   plugin:menu|create_default -> [rid, id]             the standard menu bar of this platform
//   plugin:menu|set_as_app_menu {rid} / set_as_window_menu {rid, window} -> the menu replaced, [rid, id] | null
//   plugin:menu|text / set_text {text} / is_enabled / set_enabled {enabled} / set_accelerator {accelerator}
//               / is_checked / set_checked {checked} / set_icon {icon}   {rid, kind, ...}
//   plugin:menu|set_as_help_menu_for_nsapp, set_as_windows_menu_for_nsapp: refused (an Apple notion)
//
// A missing or malformed rid is an invalid argument ("invalid args `rid` for command ..."); a
// well-formed one the window does not hold answers "no menu entry with this resource id".
#include "src/shell/commands/menu_commands.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

#include "src/shell/facilities/common.hpp"

namespace vantle::shell::commands {
namespace {

using facilities::detail::rid_arg;

// Only ASCII A to Z change. Every other byte, including the bytes of UTF-8 sequences, passes
// through, so the result does not depend on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// One table entry per handle the page holds. A "menu" sets `menu`, and every other kind sets
// `part`. The commands decide what an entry can do by which of the two is set, not by `kind`.
struct MenuResource : facilities::Resource {
    MenuPartPtr part;  // entries
    MenuBarPtr menu;   // kind "menu"
    // The id the page sees, which is not always the part's own id (see make_predefined).
    std::string id;
    std::string kind;
};

// A separator is described as "predefined" because the page makes one through kind "predefined"
// with item "separator". The kind it reads back can therefore be passed to plugin:menu|new again.
const char* kind_name(MenuItemKind k) {
    switch (k) {
        case MenuItemKind::Submenu: return "submenu";
        case MenuItemKind::Custom: return "item";
        case MenuItemKind::Predefined: return "predefined";
        case MenuItemKind::Check: return "check";
        case MenuItemKind::Icon: return "icon";
        case MenuItemKind::Separator: return "predefined";
    }
    // Reached only for a value outside the enumerators listed above.
    return "item";
}

std::optional<PredefinedItem> predefined_named(const std::string& name) {
    std::string n;
    // Drops '_', '-' and spaces and lowercases ASCII. "Select All", "select_all" and "SELECT-ALL"
    // all become "selectall".
    for (char c : name)
        if (c != '_' && c != '-' && c != ' ') n += ascii_lower(c);
    static const std::pair<const char*, PredefinedItem> names[] = {
        {"about", PredefinedItem::About},     {"hide", PredefinedItem::Hide},
        {"hideothers", PredefinedItem::HideOthers}, {"showall", PredefinedItem::ShowAll},
        {"quit", PredefinedItem::Quit},       {"closewindow", PredefinedItem::CloseWindow},
        {"undo", PredefinedItem::Undo},       {"redo", PredefinedItem::Redo},
        {"cut", PredefinedItem::Cut},         {"copy", PredefinedItem::Copy},
        {"paste", PredefinedItem::Paste},     {"selectall", PredefinedItem::SelectAll},
        {"fullscreen", PredefinedItem::Fullscreen}, {"minimize", PredefinedItem::Minimize},
        {"maximize", PredefinedItem::Maximize}, {"bringalltofront", PredefinedItem::BringAllToFront},
    };
    // A plain scan of the table. An unknown name gives nullopt, and the caller rejects with the
    // name as given.
    for (const auto& [key, item] : names)
        if (n == key) return item;
    return std::nullopt;
}

std::string invalid(const Invoke& call, std::string_view key, std::string_view why) {
    return invalid_args_message(call.name(), key, why);
}

// The text under `key`, or `fallback` when it is absent or no text.
std::string text_or(const Json& object, const char* key, std::string fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// The flag under `key`: true or false as given, `fallback` when absent or no boolean.
bool flag_or(const Json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// The About box's texts an "about" predefined item carries.
AboutMetadata about_of(const Json& given) {
    // A non-object `about` (or null) is taken as an empty object, so every text is absent.
    const Json a = given.is_object() ? given : Json::object();
    // A key whose value is not a string counts as absent.
    auto field = [&](const char* key) -> std::optional<std::string> {
        auto it = a.find(key);
        return it != a.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    };
    AboutMetadata m;
    m.name = field("name");
    m.version = field("version");
    m.copyright = field("copyright");
    m.comments = field("comments");
    m.website = field("website");
    return m;
}

// Sets the key combination the page wrote; "" removes it. False when it names no key.
bool apply_accelerator(MenuPart& part, const std::string& text) {
    // An empty text clears the accelerator, and set_accelerator's answer is passed on.
    if (text.empty()) return part.set_accelerator(std::nullopt);
    auto accelerator = parse_accelerator(text);
    // A text that does not parse never reaches the part, so the old accelerator stays.
    return accelerator && part.set_accelerator(*accelerator);
}

// The command set, sharing the state the commands keep between calls.
class MenuCommands : public std::enable_shared_from_this<MenuCommands> {
public:
    // Built once per add_menu_commands. Every handler it registers shares this object's table of
    // known menus and its id counter.
    explicit MenuCommands(MenuCommandDeps deps) : deps_(std::move(deps)) {}
    void add_to(Facilities& facilities);

private:
    using Body = std::function<void(const std::shared_ptr<Invoke>&, MenuResource&)>;
    // The rid and id each menu the page made was handed out under (inside run() only).
    struct Known {
        // The label of the window that made the menu; a match counts only for that same window.
        std::string owner;
        std::uint32_t rid;
        std::string id;
    };

    Json describe(const std::string& owner, const MenuPartPtr& part);
    std::shared_ptr<MenuResource> lookup(const Invoke& call, const Json& rid) const;
    bool parts_of(const Invoke& call, const Json& list, std::vector<MenuPartPtr>& out) const;
    // Registers a command that first resolves the entry named by the call's rid, then runs `body`
    // on it.
    void on_entry(Facilities& facilities, const char* command, Body body);
    void refresh(const MenuResource& held);
    void make(const std::shared_ptr<Invoke>& call);
    bool make_item(const std::shared_ptr<Invoke>& call, MenuResource& held, const Json& options);
    bool make_predefined(const std::shared_ptr<Invoke>& call, MenuResource& held, const Json& options);
    void change(const std::shared_ptr<Invoke>& call, MenuResource& held, std::optional<std::size_t> at);
    void remove(const std::shared_ptr<Invoke>& call, MenuResource& held);
    void remove_at(const std::shared_ptr<Invoke>& call, MenuResource& held);
    void set_icon(const std::shared_ptr<Invoke>& call, MenuResource& held);
    void install(const std::shared_ptr<Invoke>& call, MenuResource& held);
    void create_default(const std::shared_ptr<Invoke>& call);
    std::vector<MenuPartPtr> entries(const MenuResource& held) const;

    MenuCommandDeps deps_;
    // Numbers default ids "menu-entry-1", "menu-entry-2", and so on, across all windows. It counts
    // up even when the entry is then rejected.
    std::atomic<unsigned> counter_{0};
    // Keyed by the menu bar's address. install uses it to hand back a replaced bar under the rid
    // the page first got, and only if the table still holds that rid for the same window.
    std::map<const MenuBar*, Known> known_;
};

// Each call adds a fresh resource. Listing the same entry twice yields two rids for one part, and
// all of them reach the same entry. A full table gives null instead of a description.
Json MenuCommands::describe(const std::string& owner, const MenuPartPtr& part) {
    auto held = std::make_shared<MenuResource>();
    held->part = part;
    held->id = part->id();
    held->kind = kind_name(part->kind());
    auto rid = deps_.resources->add(owner, held);
    if (!rid) return nullptr;
    return Json{{"rid", *rid}, {"id", held->id}, {"kind", held->kind}};
}

std::shared_ptr<MenuResource> MenuCommands::lookup(const Invoke& call, const Json& rid) const {
    // Accepts only an unsigned value that fits in 32 bits. Anything else finds nothing rather than
    // wrapping around.
    auto id = facilities::detail::uint_value(rid);
    if (!id || *id > UINT32_MAX) return nullptr;
    // Scoped to the calling window, so another window's rid finds nothing.
    return deps_.resources->get<MenuResource>(call.window_label(), std::uint32_t(*id));
}

bool MenuCommands::parts_of(const Invoke& call, const Json& list, std::vector<MenuPartPtr>& out) const {
    if (!list.is_array()) return false;
    for (const auto& e : list) {
        // Only the first element, the rid, is read; the kind beside it is ignored. A "menu" has no
        // part, so it cannot be put inside another entry.
        auto held = e.is_array() && !e.empty() ? lookup(call, e[0]) : nullptr;
        // On failure `out` may already hold the parts before the bad one, and the callers reject
        // without using them.
        if (!held || !held->part) return false;
        out.push_back(held->part);
    }
    return true;
}

std::vector<MenuPartPtr> MenuCommands::entries(const MenuResource& held) const {
    // A menu lists its top-level parts, and a part lists its children. An entry with neither lists
    // nothing.
    return held.menu ? held.menu->parts() : held.part ? held.part->children() : std::vector<MenuPartPtr>{};
}

// Runs `body` where the parts live, with the entry the call names.
void MenuCommands::on_entry(Facilities& facilities, const char* command, Body body) {
    // The rid is checked and looked up on the calling thread, and only `body` runs through
    // parts->run. Capturing `self` keeps this object alive for as long as the command is
    // registered.
    facilities.add(std::string("plugin:menu|") + command,
                   [self = shared_from_this(), body](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
                       auto rid = rid_arg(*call);
                       if (!rid) return;
                       auto held = self->lookup(*call, *rid);
                       if (!held) {
                           call->reject("no menu entry with this resource id");
                           return;
                       }
                       self->deps_.parts->run([&] { body(call, *held); });
                   });
}

// A shown menu bar follows changes of its menu.
void MenuCommands::refresh(const MenuResource& held) {
    // Re-installs only when this very menu is the current bar. A menu that is not shown, or a
    // submenu, is left alone, and the install result is ignored.
    if (held.menu && deps_.parts->installed() == held.menu) (void)deps_.parts->install(held.menu);
}

void MenuCommands::make(const std::shared_ptr<Invoke>& call) {
    const Json& args = call->args();
    // A missing or non-string kind becomes "". It is rejected by the final branch, but only after
    // options and items have been checked.
    const std::string kind = text_or(args, "kind", "");
    // Every key of `options` is optional, and so is `options` itself.
    const Json* given = facilities::detail::member(args, "options");
    if (given && !given->is_object()) {
        call->reject(invalid(*call, "options", "expected an object"));
        return;
    }
    // A copy, so the work inside run does not read the call's arguments.
    const Json options = given ? *given : Json::object();
    deps_.parts->run([&] {
        auto held = std::make_shared<MenuResource>();
        held->kind = kind;
        // The page's options.id wins when it is a string. For "predefined" it can still be
        // replaced by the part's own id.
        held->id = text_or(options, "id", "menu-entry-" + std::to_string(++counter_));
        std::vector<MenuPartPtr> items;
        // Every listed entry must belong to the calling window and be an entry rather than a menu.
        // One bad element rejects the whole call.
        if (options.contains("items") && !parts_of(*call, options["items"], items)) {
            call->reject(invalid(*call, "options.items", "expected a list of [rid, kind] of menu entries"));
            return;
        }
        if (kind == "menu") {
            held->menu = deps_.parts->menu(std::move(items));
        } else if (kind == "submenu") {
            // The text defaults to empty and enabled to true when the options leave them out.
            auto made = deps_.parts->submenu(text_or(options, "text", ""), flag_or(options, "enabled", true), std::move(items));
            if (!made) {
                call->reject(made.error().message);
                return;
            }
            held->part = made.value();
        } else if (kind == "item" || kind == "check" || kind == "icon") {
            if (!make_item(call, *held, options)) return;
        } else if (kind == "predefined") {
            if (!make_predefined(call, *held, options)) return;
        } else {
            call->reject(invalid(*call, "kind", "expected menu, submenu, item, check, icon or predefined"));
            return;
        }
        // Registered only after the part was built. A rejected call leaves nothing in the table,
        // and the built part goes away with `held`.
        auto rid = deps_.resources->add(call->window_label(), held);
        if (!rid) {
            call->reject("too many open resources");
            return;
        }
        // Only menus are remembered, because only they can come back from install.
        if (held->menu) known_[held->menu.get()] = Known{call->window_label(), *rid, held->id};
        // The reply is [rid, id], for example [5, "menu-entry-3"].
        call->resolve(Json::array({*rid, held->id}));
    });
}

bool MenuCommands::make_item(const std::shared_ptr<Invoke>& call, MenuResource& held, const Json& options) {
    // make calls this only for "item", "check" and "icon", so anything that is neither "item" nor
    // "check" is an icon.
    const MenuItemKind kind = held.kind == "item" ? MenuItemKind::Custom : held.kind == "check" ? MenuItemKind::Check : MenuItemKind::Icon;
    held.part = deps_.parts->item(kind, held.id, text_or(options, "text", ""), flag_or(options, "enabled", true));
    // Only check items take `checked`, which defaults to unchecked.
    if (kind == MenuItemKind::Check) held.part->set_checked(flag_or(options, "checked", false));
    // An accelerator that is not a string is ignored. An empty string sets none, and a text that
    // does not parse rejects the whole item.
    if (options.value("accelerator", Json()).is_string() && !apply_accelerator(*held.part, options["accelerator"].get<std::string>())) {
        call->reject(invalid(*call, "options.accelerator", "not a key combination"));
        return false;
    }
    // An absent or null icon leaves the item without a picture, and only icon items look at it.
    if (kind == MenuItemKind::Icon && options.contains("icon") && !options["icon"].is_null()) {
        // The icon may be an image rid of this window, a path or a list of bytes (see
        // icon_argument).
        auto picture = icon_argument(*deps_.icons, *call, options["icon"]);
        if (!picture) {
            call->reject(picture.error().message);
            return false;
        }
        auto view = picture.value().view();
        held.part->set_icon(&view);
    }
    // Without a handler channel, choosing the item sends nothing. With one, each choice sends the
    // item's id, and a failed send is ignored.
    if (auto channel = call->channel("handler"))
        held.part->set_on_chosen([channel = *channel](const std::string& id) { (void)channel.send(id); });
    return true;
}

bool MenuCommands::make_predefined(const std::shared_ptr<Invoke>& call, MenuResource& held, const Json& options) {
    const Json item = options.value("item", Json());
    const std::string text = text_or(options, "text", "");
    std::optional<AboutMetadata> about;
    // `item` is either a name or an object with an `about` key. Any other object leaves the name
    // empty, which is rejected below.
    std::string name = item.is_string() ? item.get<std::string>() : "";
    if (item.is_object() && item.contains("about")) {
        name = "about";
        about = about_of(item["about"]);
    }
    // Separators match only these two spellings. They are not normalised the way predefined_named
    // normalises its names.
    if (name == "separator" || name == "Separator") {
        held.part = deps_.parts->separator();
    } else if (auto which = predefined_named(name)) {
        // An empty text lets the platform use its own label for the item.
        held.part = deps_.parts->predefined(*which, text.empty() ? std::nullopt : std::optional<std::string>(text), about);
    } else {
        call->reject(invalid(*call, "options.item", "not an item of this platform: " + name));
        return false;
    }
    // When the platform's part has an id of its own, the page sees that id instead of options.id
    // or the counter default.
    if (!held.part->id().empty()) held.id = held.part->id();
    return true;
}

void MenuCommands::change(const std::shared_ptr<Invoke>& call, MenuResource& held, std::optional<std::size_t> at) {
    std::vector<MenuPartPtr> items;
    // The items are checked before the target, so a bad list is reported even on an entry that
    // holds no children.
    if (!parts_of(*call, call->args().value("items", Json()), items)) {
        call->reject(invalid(*call, "items", "expected a list of [rid, kind] of menu entries"));
        return;
    }
    // Only a menu, or a part of kind Submenu, accepts children.
    if (!held.menu && (!held.part || held.part->kind() != MenuItemKind::Submenu)) {
        call->reject("only menus and submenus hold entries");
        return;
    }
    // No position means append. For example, a menu with 3 entries starts inserting at 3.
    std::size_t position = at.value_or(entries(held).size());
    for (auto& item : items) {
        // Items go in one after another at increasing positions, keeping their order. Inserting
        // [a, b] at 1 into [x, y] gives [x, a, b, y].
        bool ok = held.menu ? held.menu->insert(position, item) : held.part->insert(position, item);
        if (!ok) {
            // Items already inserted before the failing one stay in place. A position past the end
            // fails on the first item, so nothing changes.
            call->reject(invalid(*call, "position", "past the end of the menu"));
            return;
        }
        ++position;
    }
    // Runs only after every insert succeeded, so a shown menu bar picks up the new entries.
    refresh(held);
    call->resolve(nullptr);
}

void MenuCommands::remove(const std::shared_ptr<Invoke>& call, MenuResource& held) {
    auto item = call->args().value("item", Json());
    // The item to remove is named by [rid, kind] like the others, and must be an entry of the
    // calling window.
    auto target = item.is_array() && !item.empty() ? lookup(*call, item[0]) : nullptr;
    if (!target || !target->part) {
        call->reject(invalid(*call, "item", "expected [rid, kind] of a menu entry"));
        return;
    }
    auto all = entries(held);
    // Entries are compared by shared pointer, and only the first match is removed. An item that is
    // not a child removes nothing, yet the call still resolves with null.
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == target->part) {
            (void)(held.menu ? held.menu->remove_at(i) : held.part->remove_at(i));
            break;
        }
    refresh(held);
    call->resolve(nullptr);
}

void MenuCommands::remove_at(const std::shared_ptr<Invoke>& call, MenuResource& held) {
    auto p = call->args().value("position", Json());
    // Negative, fractional and non-numeric positions are refused before anything is removed.
    if (!p.is_number_unsigned()) {
        call->reject(invalid(*call, "position", "expected a number"));
        return;
    }
    const auto at = p.get<std::size_t>();
    // A menu or part that removed nothing gives null, and an entry with neither never tries.
    auto gone = held.menu ? held.menu->remove_at(at) : held.part ? held.part->remove_at(at) : nullptr;
    refresh(held);
    // The removed entry gets a fresh rid, so the page can put it back elsewhere.
    call->resolve(gone ? describe(call->window_label(), gone) : Json(nullptr));
}

void MenuCommands::set_icon(const std::shared_ptr<Invoke>& call, MenuResource& held) {
    if (!held.part || held.part->kind() != MenuItemKind::Icon) {
        call->reject("only icon items show a picture");
        return;
    }
    auto icon = call->args().value("icon", Json());
    // value() gives null for a missing key too, so leaving `icon` out clears the picture, just as
    // passing null does.
    if (icon.is_null()) {
        held.part->set_icon(nullptr);
        call->resolve(nullptr);
        return;
    }
    auto picture = icon_argument(*deps_.icons, *call, icon);
    if (!picture) {
        call->reject(picture.error().message);
        return;
    }
    auto view = picture.value().view();
    held.part->set_icon(&view);
    call->resolve(nullptr);
}

void MenuCommands::install(const std::shared_ptr<Invoke>& call, MenuResource& held) {
    // Only an entry made as a "menu" can be the menu bar.
    if (!held.menu) {
        call->reject("only a menu can be the menu bar");
        return;
    }
    // The result is the bar that was shown before, null when there was none, or the reason
    // installing failed.
    auto previous = deps_.parts->install(held.menu);
    if (!previous) {
        call->reject(previous.error().message);
        return;
    }
    auto old = previous.value();
    if (!old) {
        call->resolve(nullptr);
        return;
    }
    // A menu of this page's own comes back under the rid and id it has.
    if (auto k = known_.find(old.get());
        k != known_.end() && k->second.owner == call->window_label() &&
        deps_.resources->get<MenuResource>(call->window_label(), k->second.rid)) {
        // The reply is the rid and id from plugin:menu|new, so the page can match the old bar to a
        // handle it already has.
        call->resolve(Json::array({k->second.rid, k->second.id}));
        return;
    }
    // Covers a bar this page did not make, one made by another window, and one whose rid is no
    // longer held. The page gets a new handle under the id "menu-bar", so it can show that bar
    // again.
    auto keep = std::make_shared<MenuResource>();
    keep->menu = old;
    keep->kind = "menu";
    keep->id = "menu-bar";
    auto rid = deps_.resources->add(call->window_label(), keep);
    // A full table answers null, even though the new bar is already installed.
    call->resolve(rid ? Json::array({*rid, keep->id}) : Json(nullptr));
}

void MenuCommands::create_default(const std::shared_ptr<Invoke>& call) {
    // The whole build happens inside run, where the parts live.
    deps_.parts->run([&] {
        // The standard items of this platform's menu bar, under the product's name.
        auto standard = [this](std::initializer_list<PredefinedItem> which) {
            std::vector<MenuPartPtr> items;
            // Built with no custom text and no About texts, so the platform's defaults apply.
            for (auto w : which) items.push_back(deps_.parts->predefined(w, std::nullopt, std::nullopt));
            return items;
        };
        using P = PredefinedItem;
        // Three submenus: one under the product's name (About, Hide, Quit), then Edit and Window.
        const std::pair<std::string, std::vector<MenuPartPtr>> menus[] = {
            {deps_.product_name, standard({P::About, P::Hide, P::Quit})},
            {"Edit", standard({P::Undo, P::Redo, P::Cut, P::Copy, P::Paste, P::SelectAll})},
            {"Window", standard({P::Minimize, P::Maximize, P::CloseWindow})},
        };
        std::vector<MenuPartPtr> top;
        for (const auto& [text, items] : menus) {
            auto made = deps_.parts->submenu(text, true, items);
            if (!made) {
                call->reject(made.error().message);
                return;
            }
            top.push_back(made.value());
        }
        auto held = std::make_shared<MenuResource>();
        // Not installed here; the page shows it with set_as_app_menu. It is not recorded in known_
        // either, so once it is replaced it comes back under a new "menu-bar" rid.
        held->menu = deps_.parts->menu(std::move(top));
        held->kind = "menu";
        held->id = "default-menu";
        auto rid = deps_.resources->add(call->window_label(), held);
        if (!rid) call->reject("too many open resources");
        else call->resolve(Json::array({*rid, held->id}));
    });
}

void MenuCommands::add_to(Facilities& facilities) {
    // The plugin:menu|new and create_default handlers hold `self`. The on_entry bodies below
    // capture `this`, but the wrapper on_entry registers holds `self` around them.
    auto self = shared_from_this();
    facilities.add("plugin:menu|new", [self](const std::shared_ptr<Invoke>& call, const config::AccessScope&) { self->make(call); });
    using CallPtr = const std::shared_ptr<Invoke>&;
    on_entry(facilities, "append", [this](CallPtr call, MenuResource& held) { change(call, held, std::nullopt); });
    // Position 0 with the items inserted in the order given, so [a, b] ends up first as a, b.
    on_entry(facilities, "prepend", [this](CallPtr call, MenuResource& held) { change(call, held, 0); });
    on_entry(facilities, "insert", [this](CallPtr call, MenuResource& held) {
        auto p = call->args().value("position", Json());
        // Same rule as remove_at: only an unsigned integer is a position.
        if (!p.is_number_unsigned()) {
            call->reject(invalid(*call, "position", "expected a number"));
            return;
        }
        change(call, held, p.get<std::size_t>());
    });
    on_entry(facilities, "remove", [this](CallPtr call, MenuResource& held) { remove(call, held); });
    on_entry(facilities, "remove_at", [this](CallPtr call, MenuResource& held) { remove_at(call, held); });
    on_entry(facilities, "items", [this](CallPtr call, MenuResource& held) {
        Json all = Json::array();
        // Each listing registers a fresh rid for every child, so calling items repeatedly grows
        // the table.
        for (auto& p : entries(held)) all.push_back(describe(call->window_label(), p));
        call->resolve(all);
    });
    on_entry(facilities, "get", [this](CallPtr call, MenuResource& held) {
        auto id = call->args().value("id", Json());
        // Searches only direct children, not nested submenus. A non-string id never matches, so
        // the answer is null.
        for (auto& p : entries(held))
            if (id.is_string() && p->id() == id.get<std::string>()) {
                call->resolve(describe(call->window_label(), p));
                return;
            }
        call->resolve(nullptr);
    });
    on_entry(facilities, "popup", [this](CallPtr call, MenuResource& held) {
        // A menu and a submenu use different pop-up calls. The `at` and `window` arguments are not
        // read here.
        if (held.menu) deps_.parts->popup(held.menu);
        else if (held.part && held.part->kind() == MenuItemKind::Submenu) deps_.parts->popup_submenu(held.part);
        else {
            call->reject("only menus and submenus pop up");
            return;
        }
        call->resolve(nullptr);
    });
    on_entry(facilities, "text", [](CallPtr call, MenuResource& held) {
        // A menu has no text, so its answer is null.
        call->resolve(held.part ? Json(held.part->text()) : Json(nullptr));
    });
    on_entry(facilities, "set_text", [](CallPtr call, MenuResource& held) {
        auto t = call->args().value("text", Json());
        if (!held.part || !t.is_string()) {
            call->reject(invalid(*call, "text", "expected a string for an entry with a text"));
            return;
        }
        held.part->set_text(t.get<std::string>());
        call->resolve(nullptr);
    });
    on_entry(facilities, "is_enabled", [](CallPtr call, MenuResource& held) {
        // A menu, which has no part, always reports enabled.
        call->resolve(held.part ? held.part->is_enabled() : true);
    });
    on_entry(facilities, "set_enabled", [](CallPtr call, MenuResource& held) {
        auto e = call->args().value("enabled", Json());
        if (!held.part || !e.is_boolean()) {
            call->reject(invalid(*call, "enabled", "expected a boolean for an entry"));
            return;
        }
        (void)held.part->set_enabled(e.get<bool>());
        call->resolve(nullptr);
    });
    on_entry(facilities, "set_accelerator", [](CallPtr call, MenuResource& held) {
        auto a = call->args().value("accelerator", Json());
        // Null and "" both clear the accelerator. Any other type, or a text naming no key
        // combination, rejects the call.
        if (!held.part || !(a.is_string() || a.is_null()) || !apply_accelerator(*held.part, a.is_string() ? a.get<std::string>() : "")) {
            call->reject(invalid(*call, "accelerator", "not a key combination"));
            return;
        }
        call->resolve(nullptr);
    });
    on_entry(facilities, "is_checked", [](CallPtr call, MenuResource& held) {
        // A menu answers false.
        call->resolve(held.part && held.part->is_checked());
    });
    on_entry(facilities, "set_checked", [](CallPtr call, MenuResource& held) {
        auto c = call->args().value("checked", Json());
        // Only check items can be set; other items are rejected even with a valid boolean.
        if (!held.part || held.part->kind() != MenuItemKind::Check || !c.is_boolean()) {
            call->reject(invalid(*call, "checked", "expected a boolean for a check item"));
            return;
        }
        held.part->set_checked(c.get<bool>());
        call->resolve(nullptr);
    });
    on_entry(facilities, "set_icon", [this](CallPtr call, MenuResource& held) { set_icon(call, held); });
    on_entry(facilities, "set_as_app_menu", [this](CallPtr call, MenuResource& held) { install(call, held); });
    // One menu bar, in the main window.
    on_entry(facilities, "set_as_window_menu", [this](CallPtr call, MenuResource& held) { install(call, held); });
    facilities.add("plugin:menu|create_default",
                   [self](const std::shared_ptr<Invoke>& call, const config::AccessScope&) { self->create_default(call); });
    // Each of these commands answers every call with a rejection that names the command.
    for (const char* apple_only : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
        facilities.add(std::string("plugin:menu|") + apple_only, [](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
            call->reject(call->name() + " is not supported on this platform: the help and windows menus are a macOS feature");
        });
    }
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    // "CmdOrCtrl+Shift+N"; a "+" after the last separator is the key itself.
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The `<=` lets a trailing "+" add one more part. "Ctrl+" gives ["Ctrl", ""], which is then
    // refused for its empty key, and "" alone gives [""].
    while (start <= text.size()) {
        std::size_t plus = text.find('+', start);
        // A "+" right after a separator and at the very end is the key itself, not another
        // separator.
        if (plus == start && plus + 1 == text.size()) {
            parts.emplace_back("+");
            break;
        }
        parts.emplace_back(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    Accelerator a;
    // Every part before the last is a modifier, matched without regard to case. One unknown word
    // refuses the whole text. "Cmd" and "Command" set the same control flag as "Ctrl".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m;
        for (char c : parts[i]) m += ascii_lower(c);
        if (m == "cmdorctrl" || m == "commandorcontrol" || m == "cmd" || m == "command" || m == "ctrl" || m == "control")
            a.control = true;
        else if (m == "shift") a.shift = true;
        else if (m == "alt" || m == "option") a.alt = true;
        else if (m == "super" || m == "meta") a.super = true;
        else return std::nullopt;
    }
    // Always present, because the loop above pushes at least one part.
    const std::string& key = parts.back();
    if (key.empty()) return std::nullopt;
    // A single character is lowercased, so "N" becomes "n". Longer key names such as "F5" or
    // "Space" stay as written.
    a.key = key.size() == 1 ? std::string(1, ascii_lower(key[0])) : key;
    return a;
}

Result<RgbaPicture> icon_argument(IconSource& icons, const Invoke& call, const Json& value) {
    // An unsigned number is an image resource rid, looked up among the pictures the calling window
    // holds. It is not decoded.
    if (value.is_number_unsigned()) {
        auto rid = facilities::detail::uint_value(value);
        auto picture = rid && *rid <= UINT32_MAX ? icons.held(call.window_label(), std::uint32_t(*rid)) : std::nullopt;
        if (!picture) return Error{"no picture with this resource id"};
        return std::move(*picture);
    }
    std::vector<std::uint8_t> bytes;
    if (value.is_string()) {
        // A string is a path, read through the icon source, and its error is passed on unchanged.
        auto read = icons.read(value.get<std::string>());
        if (!read) return read.error();
        bytes = std::move(read).value();
    } else if (value.is_array()) {
        auto given = facilities::detail::byte_array_arg(value);
        if (!given) return Error{"an icon's bytes are numbers from 0 to 255"};
        bytes = std::move(*given);
    } else {
        return Error{"an icon is an image resource id, a path or a list of bytes"};
    }
    // Bytes from a path and bytes given as a list are both decoded here. A decoding failure
    // becomes the caller's rejection.
    return icons.decode(bytes);
}

void add_menu_commands(Facilities& facilities, MenuCommandDeps deps) {
    // make_shared is what lets add_to call shared_from_this. After this call, the registered
    // handlers are the only owners of the object.
    std::make_shared<MenuCommands>(std::move(deps))->add_to(facilities);
}

}  // namespace vantle::shell::commands
