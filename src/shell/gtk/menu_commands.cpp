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
#include "src/shell/facilities/common.hpp"
#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

using facilities::detail::arg_error;
using facilities::detail::rid_arg;

struct MenuResource : facilities::Resource {
    std::shared_ptr<GtkMenuPart> part;      // entries
    std::shared_ptr<GtkMenuBarModel> menu;  // kind "menu"
    std::string id;
    std::string kind;
};

const char* kind_name(MenuItemKind k) {
    switch (k) {
        case MenuItemKind::Submenu: return "submenu";
        case MenuItemKind::Custom: return "item";
        case MenuItemKind::Predefined: return "predefined";
        case MenuItemKind::Check: return "check";
        case MenuItemKind::Icon: return "icon";
        case MenuItemKind::Separator: return "predefined";
    }
    return "item";
}

std::optional<PredefinedItem> predefined_named(std::string name) {
    std::string n;
    for (char c : name)
        if (c != '_' && c != '-' && c != ' ') n += char(g_ascii_tolower(c));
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
    for (const auto& [key, item] : names)
        if (n == key) return item;
    return std::nullopt;
}

std::string invalid(const Invoke& call, std::string_view key, std::string_view why) {
    return arg_error(call.name(), key, why);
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

}  // namespace

void GtkApp::add_menu_commands() {
    auto counter = std::make_shared<std::atomic<unsigned>>(0);
    // The rid and id each menu the page made was handed out under (main thread only).
    struct Known {
        std::string owner;
        std::uint32_t rid;
        std::string id;
    };
    auto known = std::make_shared<std::map<const GtkMenuBarModel*, Known>>();

    // The rid of an entry: the one it was handed out under, or a new one.
    auto describe = [this](const std::string& owner, const std::shared_ptr<GtkMenuPart>& part) -> Json {
        auto held = std::make_shared<MenuResource>();
        held->part = part;
        held->id = part->id();
        held->kind = kind_name(part->kind());
        auto rid = resources_->add(owner, held);
        if (!rid) return nullptr;
        return Json{{"rid", *rid}, {"id", held->id}, {"kind", held->kind}};
    };
    auto lookup = [this](const Invoke& call, const Json& rid) -> std::shared_ptr<MenuResource> {
        auto id = facilities::detail::uint_value(rid);
        if (!id || *id > UINT32_MAX) return nullptr;
        return resources_->get<MenuResource>(call.window_label(), std::uint32_t(*id));
    };
    auto parts_of = [lookup](const Invoke& call, const Json& list, std::vector<std::shared_ptr<GtkMenuPart>>& out) {
        if (!list.is_array()) return false;
        for (const auto& e : list) {
            auto held = e.is_array() && !e.empty() ? lookup(call, e[0]) : nullptr;
            if (!held || !held->part) return false;
            out.push_back(held->part);
        }
        return true;
    };
    // Runs `body` on the main thread with the entry the call names.
    auto on_entry = [this, lookup](const char* command, std::function<void(const std::shared_ptr<Invoke>&, MenuResource&)> body) {
        facilities_.add(std::string("plugin:menu|") + command,
                        [this, lookup, body](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
                            auto rid = rid_arg(*call);
                            if (!rid) return;
                            auto held = lookup(*call, *rid);
                            if (!held) {
                                call->reject("no menu entry with this resource id");
                                return;
                            }
                            main_.invoke([&] { body(call, *held); });
                        });
    };
    // A shown menu bar follows changes of its menu.
    auto refresh = [this](const MenuResource& held) {
        if (held.menu && app_menu() == held.menu) (void)set_app_menu(held.menu);
    };

    facilities_.add("plugin:menu|new", [this, counter, parts_of, known](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        const Json& args = call->args();
        const std::string kind = text_or(args, "kind", "");
        // Every key of `options` is optional, and so is `options` itself.
        const Json* given = facilities::detail::member(args, "options");
        if (given && !given->is_object()) {
            call->reject(invalid(*call, "options", "expected an object"));
            return;
        }
        const Json options = given ? *given : Json::object();
        main_.invoke([&] {
            auto held = std::make_shared<MenuResource>();
            held->kind = kind;
            held->id = text_or(options, "id", "menu-entry-" + std::to_string(++*counter));
            const std::string text = text_or(options, "text", "");
            const bool enabled = flag_or(options, "enabled", true);
            std::vector<std::shared_ptr<GtkMenuPart>> items;
            if (options.contains("items") && !parts_of(*call, options["items"], items)) {
                call->reject(invalid(*call, "options.items", "expected a list of [rid, kind] of menu entries"));
                return;
            }
            if (kind == "menu") {
                held->menu = std::make_shared<GtkMenuBarModel>(std::move(items));
            } else if (kind == "submenu") {
                auto made = menu_factory_.submenu(text, enabled, std::vector<MenuItemPtr>(items.begin(), items.end()));
                if (!made) {
                    call->reject(made.error().message);
                    return;
                }
                held->part = std::static_pointer_cast<GtkMenuPart>(made.value());
            } else if (kind == "item" || kind == "check" || kind == "icon") {
                if (kind == "item")
                    held->part = std::static_pointer_cast<GtkMenuPart>(menu_factory_.custom_item(held->id, text, enabled).value());
                else if (kind == "check")
                    held->part = menu_factory_.check_item(held->id, text, enabled, flag_or(options, "checked", false));
                else
                    held->part = menu_factory_.icon_item(held->id, text, enabled, nullptr);
                if (options.value("accelerator", Json()).is_string() &&
                    !held->part->set_accelerator(options["accelerator"].get<std::string>())) {
                    call->reject(invalid(*call, "options.accelerator", "not a key combination"));
                    return;
                }
                if (kind == "icon" && options.contains("icon") && !options["icon"].is_null()) {
                    auto picture = icon_argument(*call, options["icon"]);
                    if (!picture) {
                        call->reject(picture.error().message);
                        return;
                    }
                    GdkPixbuf* pixbuf = pixbuf_of(*picture.value());
                    held->part->set_icon(pixbuf);
                    g_object_unref(pixbuf);
                }
                if (auto channel = call->channel("handler")) held->part->set_channel(*channel);
            } else if (kind == "predefined") {
                const Json item = options.value("item", Json());
                std::optional<AboutMetadata> about;
                std::string name = item.is_string() ? item.get<std::string>() : "";
                if (item.is_object() && item.contains("about")) {
                    name = "about";
                    AboutMetadata m;
                    const Json a = item["about"].is_object() ? item["about"] : Json::object();
                    auto field = [&](const char* key) -> std::optional<std::string> {
                        auto it = a.find(key);
                        return it != a.end() && it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
                    };
                    m.name = field("name");
                    m.version = field("version");
                    m.copyright = field("copyright");
                    m.comments = field("comments");
                    m.website = field("website");
                    about = m;
                }
                Result<MenuItemPtr> made = Error{""};
                if (name == "separator" || name == "Separator") made = menu_factory_.separator();
                else if (auto which = predefined_named(name))
                    made = menu_factory_.predefined_item(*which, text.empty() ? std::nullopt : std::optional<std::string>(text), about);
                else {
                    call->reject(invalid(*call, "options.item", "not an item of this platform: " + name));
                    return;
                }
                held->part = std::static_pointer_cast<GtkMenuPart>(made.value());
                held->id = held->part->id().empty() ? held->id : held->part->id();
            } else {
                call->reject(invalid(*call, "kind", "expected menu, submenu, item, check, icon or predefined"));
                return;
            }
            auto rid = resources_->add(call->window_label(), held);
            if (!rid) {
                call->reject("too many open resources");
                return;
            }
            if (held->menu) (*known)[held->menu.get()] = Known{call->window_label(), *rid, held->id};
            call->resolve(Json::array({*rid, held->id}));
        });
    });

    auto change = [parts_of, refresh](const std::shared_ptr<Invoke>& call, MenuResource& held, std::optional<std::size_t> at) {
        std::vector<std::shared_ptr<GtkMenuPart>> items;
        if (!parts_of(*call, call->args().value("items", Json()), items)) {
            call->reject(invalid(*call, "items", "expected a list of [rid, kind] of menu entries"));
            return;
        }
        std::size_t count = held.menu ? held.menu->parts().size() : held.part ? held.part->children().size() : 0;
        std::size_t position = at.value_or(count);
        if (!held.menu && (!held.part || held.part->kind() != MenuItemKind::Submenu)) {
            call->reject("only menus and submenus hold entries");
            return;
        }
        for (auto& item : items) {
            bool ok = held.menu ? held.menu->insert(position, item) : held.part->insert(position, item);
            if (!ok) {
                call->reject(invalid(*call, "position", "past the end of the menu"));
                return;
            }
            ++position;
        }
        refresh(held);
        call->resolve(nullptr);
    };
    on_entry("append", [change](const std::shared_ptr<Invoke>& call, MenuResource& held) { change(call, held, std::nullopt); });
    on_entry("prepend", [change](const std::shared_ptr<Invoke>& call, MenuResource& held) { change(call, held, 0); });
    on_entry("insert", [change](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto p = call->args().value("position", Json());
        if (!p.is_number_unsigned()) {
            call->reject(invalid(*call, "position", "expected a number"));
            return;
        }
        change(call, held, p.get<std::size_t>());
    });
    on_entry("remove", [lookup, refresh](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto item = call->args().value("item", Json());
        auto target = item.is_array() && !item.empty() ? lookup(*call, item[0]) : nullptr;
        if (!target || !target->part) {
            call->reject(invalid(*call, "item", "expected [rid, kind] of a menu entry"));
            return;
        }
        if (held.menu) held.menu->remove(target->part.get());
        else if (held.part) held.part->remove(target->part.get());
        refresh(held);
        call->resolve(nullptr);
    });
    on_entry("remove_at", [describe, refresh](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto p = call->args().value("position", Json());
        if (!p.is_number_unsigned()) {
            call->reject(invalid(*call, "position", "expected a number"));
            return;
        }
        auto gone = held.menu ? held.menu->remove_at(p.get<std::size_t>()) : held.part ? held.part->remove_at(p.get<std::size_t>()) : nullptr;
        refresh(held);
        call->resolve(gone ? describe(call->window_label(), gone) : Json(nullptr));
    });
    on_entry("items", [describe](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        Json all = Json::array();
        auto parts = held.menu ? held.menu->parts() : held.part ? held.part->children() : std::vector<std::shared_ptr<GtkMenuPart>>{};
        for (auto& p : parts) all.push_back(describe(call->window_label(), p));
        call->resolve(all);
    });
    on_entry("get", [describe](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto id = call->args().value("id", Json());
        auto parts = held.menu ? held.menu->parts() : held.part ? held.part->children() : std::vector<std::shared_ptr<GtkMenuPart>>{};
        for (auto& p : parts)
            if (id.is_string() && p->id() == id.get<std::string>()) {
                call->resolve(describe(call->window_label(), p));
                return;
            }
        call->resolve(nullptr);
    });
    on_entry("popup", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        GtkWidget* popup = nullptr;
        if (held.menu) popup = held.menu->realise_popup();
        else if (held.part && held.part->kind() == MenuItemKind::Submenu)
            popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(held.part->widget()));
        if (!popup) {
            call->reject("only menus and submenus pop up");
            return;
        }
        gtk_menu_popup_at_pointer(GTK_MENU(popup), nullptr);
        call->resolve(nullptr);
    });
    on_entry("text", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        call->resolve(held.part ? Json(held.part->text()) : Json(nullptr));
    });
    on_entry("set_text", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto t = call->args().value("text", Json());
        if (!held.part || !t.is_string()) {
            call->reject(invalid(*call, "text", "expected a string for an entry with a text"));
            return;
        }
        held.part->set_text(t.get<std::string>());
        call->resolve(nullptr);
    });
    on_entry("is_enabled", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        call->resolve(held.part ? held.part->is_enabled() : true);
    });
    on_entry("set_enabled", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto e = call->args().value("enabled", Json());
        if (!held.part || !e.is_boolean()) {
            call->reject(invalid(*call, "enabled", "expected a boolean for an entry"));
            return;
        }
        (void)held.part->set_enabled(e.get<bool>());
        call->resolve(nullptr);
    });
    on_entry("set_accelerator", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto a = call->args().value("accelerator", Json());
        if (!held.part || !(a.is_string() || a.is_null()) || !held.part->set_accelerator(a.is_string() ? a.get<std::string>() : "")) {
            call->reject(invalid(*call, "accelerator", "not a key combination"));
            return;
        }
        call->resolve(nullptr);
    });
    on_entry("is_checked", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        call->resolve(held.part && held.part->is_checked());
    });
    on_entry("set_checked", [](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        auto c = call->args().value("checked", Json());
        if (!held.part || held.part->kind() != MenuItemKind::Check || !c.is_boolean()) {
            call->reject(invalid(*call, "checked", "expected a boolean for a check item"));
            return;
        }
        held.part->set_checked(c.get<bool>());
        call->resolve(nullptr);
    });
    on_entry("set_icon", [this](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        if (!held.part || held.part->kind() != MenuItemKind::Icon) {
            call->reject("only icon items show a picture");
            return;
        }
        auto icon = call->args().value("icon", Json());
        if (icon.is_null()) {
            held.part->set_icon(nullptr);
            call->resolve(nullptr);
            return;
        }
        auto picture = icon_argument(*call, icon);
        if (!picture) {
            call->reject(picture.error().message);
            return;
        }
        GdkPixbuf* pixbuf = pixbuf_of(*picture.value());
        held.part->set_icon(pixbuf);
        g_object_unref(pixbuf);
        call->resolve(nullptr);
    });
    auto install = [this, known](const std::shared_ptr<Invoke>& call, MenuResource& held) {
        if (!held.menu) {
            call->reject("only a menu can be the menu bar");
            return;
        }
        auto previous = set_app_menu(held.menu);
        if (!previous) {
            call->reject(previous.error().message);
            return;
        }
        auto old = std::dynamic_pointer_cast<GtkMenuBarModel>(previous.value());
        if (!old) {
            call->resolve(nullptr);
            return;
        }
        // A menu of this page's own comes back under the rid and id it has.
        if (auto k = known->find(old.get());
            k != known->end() && k->second.owner == call->window_label() &&
            resources_->get<MenuResource>(call->window_label(), k->second.rid)) {
            call->resolve(Json::array({k->second.rid, k->second.id}));
            return;
        }
        auto keep = std::make_shared<MenuResource>();
        keep->menu = old;
        keep->kind = "menu";
        keep->id = "menu-bar";
        auto rid = resources_->add(call->window_label(), keep);
        call->resolve(rid ? Json::array({*rid, keep->id}) : Json(nullptr));
    };
    on_entry("set_as_app_menu", install);
    on_entry("set_as_window_menu", install);  // one menu bar, in the main window
    facilities_.add("plugin:menu|create_default", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        main_.invoke([&] {
            // The standard items of this platform's menu bar, under the product's name.
            std::vector<MenuItemPtr> app_items, edit_items, window_items;
            for (auto which : {PredefinedItem::About, PredefinedItem::Hide, PredefinedItem::Quit})
                app_items.push_back(menu_factory_.predefined_item(which, std::nullopt, std::nullopt).value());
            for (auto which : {PredefinedItem::Undo, PredefinedItem::Redo, PredefinedItem::Cut, PredefinedItem::Copy,
                               PredefinedItem::Paste, PredefinedItem::SelectAll})
                edit_items.push_back(menu_factory_.predefined_item(which, std::nullopt, std::nullopt).value());
            for (auto which : {PredefinedItem::Minimize, PredefinedItem::Maximize, PredefinedItem::CloseWindow})
                window_items.push_back(menu_factory_.predefined_item(which, std::nullopt, std::nullopt).value());
            std::vector<std::shared_ptr<GtkMenuPart>> top;
            for (auto [text, items] : {std::pair{context_.config.product_name, app_items}, std::pair{std::string("Edit"), edit_items},
                                       std::pair{std::string("Window"), window_items}})
                top.push_back(std::static_pointer_cast<GtkMenuPart>(menu_factory_.submenu(text, true, items).value()));
            auto held = std::make_shared<MenuResource>();
            held->menu = std::make_shared<GtkMenuBarModel>(std::move(top));
            held->kind = "menu";
            held->id = "default-menu";
            auto rid = resources_->add(call->window_label(), held);
            if (!rid) call->reject("too many open resources");
            else call->resolve(Json::array({*rid, held->id}));
        });
    });
    for (const char* apple_only : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
        facilities_.add(std::string("plugin:menu|") + apple_only, [](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
            call->reject(call->name() + " is not supported on this platform: the help and windows menus are a macOS feature");
        });
    }
}

}  // namespace vantle::shell::gtk
