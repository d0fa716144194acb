// The page's "tray" commands: tray icons, held by resource id.
//
//   plugin:tray|new {options: {id?, icon?, tooltip?, title?, iconAsTemplate?, showMenuOnLeftClick?},
//                    handler?: channel} -> [rid, id]; every event of the icon goes to the channel
//                    as {type: "Click"|"DoubleClick"|"Enter"|"Move"|"Leave", id, button?, buttonState?}
//   plugin:tray|get_by_id {id} -> rid | null          plugin:tray|remove_by_id {id} -> null
//   plugin:tray|set_icon {rid, value: icon | null}   plugin:tray|set_icon_with_as_template {rid, icon, asTemplate}
//   plugin:tray|set_tooltip / set_title {rid, value: text | null}
//   plugin:tray|set_visible {rid, value: bool}      plugin:tray|set_show_menu_on_left_click {rid, value: bool}
//   plugin:tray|set_temp_dir_path {rid, value}      (pictures go to the tray host directly; no files are written)
//   plugin:tray|set_menu {rid, value}               refused: tray menus are not offered here
//   plugin:tray|set_icon_as_template {rid, value}   refused: template pictures are an Apple notion
// An icon is an image rid, a file path (under the file-system scope) or an array of file bytes.
// A missing or malformed rid is an invalid argument ("invalid args `rid` for command ..."); a
// well-formed one the window does not hold answers "no tray icon with this resource id".
#include "src/shell/commands/tray_commands.hpp"

#include <type_traits>
#include <variant>

#include "src/shell/commands/menu_commands.hpp"
#include "src/shell/facilities/common.hpp"

namespace vantle::shell::commands {
namespace {


struct TrayResource : facilities::Resource {
    std::weak_ptr<TrayItem> tray;
};

const char* button_name(MouseButton b) {
    switch (b) {
        case MouseButton::Left: return "Left";
        case MouseButton::Right: return "Right";
        case MouseButton::Middle: return "Middle";
    }
    return "Left";
}

using CallPtr = const std::shared_ptr<Invoke>&;

// The icon's id argument; rejects the call when it is no text.
std::optional<std::string> id_arg(CallPtr call) {
    auto id = call->args().value("id", Json());
    if (!id.is_string()) {
        call->reject(invalid_args_message(call->name(), "id", "expected a string"));
        return std::nullopt;
    }
    return id.get<std::string>();
}

class TrayCommands : public std::enable_shared_from_this<TrayCommands> {
public:
    explicit TrayCommands(TrayCommandDeps deps) : deps_(std::move(deps)) {}
    void add_to(Facilities& facilities);

private:
    using Body = std::function<void(CallPtr, TrayItem&)>;
    void on_icon(Facilities& facilities, const char* command, Body body);
    std::optional<std::uint32_t> hand_out(CallPtr call, const TrayItemPtr& tray);
    void make(CallPtr call);
    void set_icon(CallPtr call, TrayItem& tray, const Json& value);

    TrayCommandDeps deps_;
};

// Runs `body` where the icons live, with the icon the call names.
void TrayCommands::on_icon(Facilities& facilities, const char* command, Body body) {
    facilities.add(std::string("plugin:tray|") + command,
                   [self = shared_from_this(), body](CallPtr call, const config::AccessScope&) {
                       auto rid = facilities::detail::rid_arg(*call);
                       if (!rid) return;
                       auto held = self->deps_.resources->get<TrayResource>(call->window_label(), *rid);
                       auto tray = held ? held->tray.lock() : nullptr;
                       if (!tray) {
                           call->reject("no tray icon with this resource id");
                           return;
                       }
                       self->deps_.trays->run([&] { body(call, *tray); });
                   });
}

std::optional<std::uint32_t> TrayCommands::hand_out(CallPtr call, const TrayItemPtr& tray) {
    auto held = std::make_shared<TrayResource>();
    held->tray = tray;
    auto rid = deps_.resources->add(call->window_label(), held);
    if (!rid) call->reject("too many open resources");
    return rid;
}

void TrayCommands::make(CallPtr call) {
    const Json* given = facilities::detail::member(call->args(), "options");
    if (given && !given->is_object()) {
        call->reject(invalid_args_message(call->name(), "options", "expected an object"));
        return;
    }
    const Json options = given ? *given : Json::object();
    deps_.trays->run([&] {
        config::TraySettings settings = deps_.trays->defaults();
        const unsigned number = deps_.trays->next_number();
        const std::string fallback = "tray-" + std::to_string(number);
        auto id = options.find("id");
        settings.id = id != options.end() && id->is_string() ? id->get<std::string>() : fallback;
        if (deps_.trays->find(settings.id)) {
            call->reject("a tray icon with the id \"" + settings.id + "\" exists already");
            return;
        }
        auto tooltip = options.find("tooltip");
        settings.tooltip = tooltip != options.end() && tooltip->is_string() ? tooltip->get<std::string>() : "";
        if (options.value("title", Json()).is_string()) settings.title = options["title"].get<std::string>();
        settings.menu_on_left_click = options.value("showMenuOnLeftClick", Json(true)) != false;
        std::optional<RgbaPicture> chosen;
        if (options.contains("icon") && !options["icon"].is_null()) {
            auto picture = icon_argument(*deps_.icons, *call, options["icon"]);
            if (!picture) {
                call->reject(picture.error().message);
                return;
            }
            chosen = std::move(picture).value();
        }
        auto tray = deps_.trays->make(settings, chosen ? chosen->view() : deps_.trays->default_icon(), number);
        if (!tray) {
            call->reject(tray.error().message);
            return;
        }
        auto made = std::move(tray).value();
        if (auto channel = call->channel("handler")) {
            made->set_on_event([channel = *channel, id = settings.id](const AppHandle&, const TrayEvent& e) {
                (void)channel.send(tray_event_json(id, e));
            });
        }
        deps_.trays->keep(settings.id, made);
        if (auto rid = hand_out(call, made)) call->resolve(Json::array({*rid, settings.id}));
    });
}

void TrayCommands::set_icon(CallPtr call, TrayItem& tray, const Json& value) {
    if (value.is_null()) {
        tray.set_icon(config::Picture{{}, 0, 0});
        call->resolve(nullptr);
        return;
    }
    auto picture = icon_argument(*deps_.icons, *call, value);
    if (!picture) {
        call->reject(picture.error().message);
        return;
    }
    tray.set_icon(picture.value().view());
    call->resolve(nullptr);
}

void TrayCommands::add_to(Facilities& facilities) {
    auto self = shared_from_this();
    facilities.add("plugin:tray|new", [self](CallPtr call, const config::AccessScope&) { self->make(call); });
    facilities.add("plugin:tray|get_by_id", [self](CallPtr call, const config::AccessScope&) {
        auto id = id_arg(call);
        if (!id) return;
        auto tray = self->deps_.trays->find(*id);
        if (!tray) {
            call->resolve(nullptr);
            return;
        }
        if (auto rid = self->hand_out(call, tray)) call->resolve(*rid);
    });
    facilities.add("plugin:tray|remove_by_id", [self](CallPtr call, const config::AccessScope&) {
        auto id = id_arg(call);
        if (!id) return;
        auto gone = self->deps_.trays->take(*id);
        // The icon goes where its callbacks run.
        self->deps_.trays->run([&] { gone.reset(); });
        call->resolve(nullptr);
    });
    on_icon(facilities, "set_icon", [this](CallPtr call, TrayItem& tray) { set_icon(call, tray, call->args().value("value", Json())); });
    on_icon(facilities, "set_icon_with_as_template", [this](CallPtr call, TrayItem& tray) {
        // The template flag has no counterpart here: the picture is shown as it is.
        set_icon(call, tray, call->args().value("icon", Json()));
    });
    on_icon(facilities, "set_tooltip", [](CallPtr call, TrayItem& tray) {
        auto v = call->args().value("value", Json());
        tray.set_tooltip(v.is_string() ? v.get<std::string>() : "");
        call->resolve(nullptr);
    });
    on_icon(facilities, "set_title", [](CallPtr call, TrayItem& tray) {
        auto v = call->args().value("value", Json());
        tray.set_title(v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt);
        call->resolve(nullptr);
    });
    on_icon(facilities, "set_visible", [](CallPtr call, TrayItem& tray) {
        auto v = call->args().value("value", Json());
        if (!v.is_boolean()) {
            call->reject(invalid_args_message(call->name(), "value", "expected a boolean"));
            return;
        }
        tray.set_visible(v.get<bool>());
        call->resolve(nullptr);
    });
    on_icon(facilities, "set_show_menu_on_left_click", [](CallPtr call, TrayItem& tray) {
        tray.set_menu_on_left_click(call->args().value("value", Json()) == true);
        call->resolve(nullptr);
    });
    on_icon(facilities, "set_temp_dir_path", [](CallPtr call, TrayItem&) { call->resolve(nullptr); });
    on_icon(facilities, "set_menu", [](CallPtr call, TrayItem&) {
        call->reject("plugin:tray|set_menu is not supported on this platform: tray icons here have no menu");
    });
    on_icon(facilities, "set_icon_as_template", [](CallPtr call, TrayItem&) {
        call->reject("plugin:tray|set_icon_as_template is not supported on this platform: template pictures are a macOS feature");
    });
}

}  // namespace

Json tray_event_json(const std::string& id, const TrayEvent& event) {
    return std::visit(
        [&](const auto& e) -> Json {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, TrayClick>)
                return {{"type", "Click"}, {"id", id}, {"button", button_name(e.button)},
                        {"buttonState", e.state == ButtonState::Up ? "Up" : "Down"}};
            else if constexpr (std::is_same_v<E, TrayDoubleClick>)
                return {{"type", "DoubleClick"}, {"id", id}, {"button", button_name(e.button)}};
            else if constexpr (std::is_same_v<E, TrayEnter>) return {{"type", "Enter"}, {"id", id}};
            else if constexpr (std::is_same_v<E, TrayMove>) return {{"type", "Move"}, {"id", id}};
            else return {{"type", "Leave"}, {"id", id}};
        },
        event);
}

void add_tray_commands(Facilities& facilities, TrayCommandDeps deps) {
    std::make_shared<TrayCommands>(std::move(deps))->add_to(facilities);
}

}  // namespace vantle::shell::commands
