// The page's "tray" commands: tray icons as StatusNotifierItems, held by resource id.
//
//   plugin:tray|new {options: {id?, icon?, tooltip?, title?, iconAsTemplate?, showMenuOnLeftClick?},
//                    handler?: channel} -> [rid, id]; every event of the icon goes to the channel
//                    as {type: "Click"|"DoubleClick"|"Enter"|"Move"|"Leave", id, button?, buttonState?}
//   plugin:tray|get_by_id {id} -> rid | null          plugin:tray|remove_by_id {id} -> null
//   plugin:tray|set_icon {rid, value: icon | null}   plugin:tray|set_icon_with_as_template {rid, icon, asTemplate}
//   plugin:tray|set_tooltip / set_title {rid, value: text | null}
//   plugin:tray|set_visible {rid, value: bool}      plugin:tray|set_show_menu_on_left_click {rid, value: bool}
//   plugin:tray|set_temp_dir_path {rid, value}      (pictures go over the bus; no files are written)
//   plugin:tray|set_menu {rid, value}               refused: tray menus are not offered here
//   plugin:tray|set_icon_as_template {rid, value}   refused: template pictures are an Apple notion
// An icon is an image rid, a file path (under the file-system scope) or an array of file bytes.
// A missing or malformed rid is an invalid argument ("invalid args `rid` for command ..."); a
// well-formed one the window does not hold answers "no tray icon with this resource id".
#include "src/shell/facilities/common.hpp"
#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

using facilities::detail::arg_error;

struct TrayResource : facilities::Resource {
    std::weak_ptr<SniTray> tray;
};

const char* button_name(MouseButton b) {
    switch (b) {
        case MouseButton::Left: return "Left";
        case MouseButton::Right: return "Right";
        case MouseButton::Middle: return "Middle";
    }
    return "Left";
}

Json event_json(const std::string& id, const TrayEvent& event) {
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

}  // namespace

Result<std::shared_ptr<OwnedPicture>> GtkApp::icon_argument(const Invoke& call, const Json& value) {
    if (value.is_number_unsigned()) {
        auto rid = facilities::detail::uint_value(value);
        auto picture = rid && *rid <= UINT32_MAX ? resources_->get<OwnedPicture>(call.window_label(), std::uint32_t(*rid))
                                                 : nullptr;
        if (!picture) return Error{"no picture with this resource id"};
        return picture;
    }
    std::vector<std::uint8_t> bytes;
    if (value.is_string()) {
        auto read = read_in_fs_scope(value.get<std::string>());
        if (!read) return read.error();
        bytes = std::move(read).value();
    } else if (value.is_array()) {
        for (const auto& b : value) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return Error{"an icon's bytes are numbers from 0 to 255"};
            bytes.push_back(std::uint8_t(b.get<std::uint64_t>()));
        }
    } else {
        return Error{"an icon is an image resource id, a path or a list of bytes"};
    }
    std::string error;
    auto picture = decode_picture(bytes, &error);
    if (!picture) return Error{error};
    return picture;
}

void GtkApp::add_tray_commands() {
    auto add = [this](const char* command, std::function<void(const std::shared_ptr<Invoke>&, SniTray&)> body) {
        facilities_.add(std::string("plugin:tray|") + command,
                        [this, body](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
                            auto rid = facilities::detail::rid_arg(*call);
                            if (!rid) return;
                            auto held = resources_->get<TrayResource>(call->window_label(), *rid);
                            auto tray = held ? held->tray.lock() : nullptr;
                            if (!tray) {
                                call->reject("no tray icon with this resource id");
                                return;
                            }
                            main_.invoke([&] { body(call, *tray); });
                        });
    };
    auto hand_out = [this](const std::shared_ptr<Invoke>& call, const std::shared_ptr<SniTray>& tray) -> std::optional<std::uint32_t> {
        auto held = std::make_shared<TrayResource>();
        held->tray = tray;
        auto rid = resources_->add(call->window_label(), held);
        if (!rid) call->reject("too many open resources");
        return rid;
    };

    facilities_.add("plugin:tray|new", [this, hand_out](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        const Json* given = facilities::detail::member(call->args(), "options");
        if (given && !given->is_object()) {
            call->reject(arg_error(call->name(), "options", "expected an object"));
            return;
        }
        const Json options = given ? *given : Json::object();
        main_.invoke([&] {
            config::TraySettings settings = context_.config.tray;
            unsigned number;
            {
                std::lock_guard lock(trays_mutex_);
                number = ++trays_made_;
            }
            settings.id = options.value("id", Json("tray-" + std::to_string(number))).is_string()
                              ? options.value("id", "tray-" + std::to_string(number))
                              : "tray-" + std::to_string(number);
            if (tray_by_id(settings.id)) {
                call->reject("a tray icon with the id \"" + settings.id + "\" exists already");
                return;
            }
            settings.tooltip = options.value("tooltip", Json("")).is_string() ? options.value("tooltip", "") : "";
            if (options.value("title", Json()).is_string()) settings.title = options["title"].get<std::string>();
            settings.menu_on_left_click = options.value("showMenuOnLeftClick", Json(true)) != false;
            OwnedPicture icon = OwnedPicture::copy_of(*context_.tray_icon);
            if (options.contains("icon") && !options["icon"].is_null()) {
                auto picture = icon_argument(*call, options["icon"]);
                if (!picture) {
                    call->reject(picture.error().message);
                    return;
                }
                icon = *picture.value();
            }
            GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()));
            auto tray = SniTray::create(bus, settings, icon.view(), "/org/vantle/Tray" + std::to_string(number));
            if (!tray) {
                call->reject(tray.error().message);
                return;
            }
            auto made = std::move(tray).value();
            made->set_app(weak_from_this());
            if (auto channel = call->channel("handler")) {
                std::string id = settings.id;
                made->set_on_event([channel = *channel, id](const AppHandle&, const TrayEvent& e) {
                    (void)channel.send(event_json(id, e));
                });
            }
            {
                std::lock_guard lock(trays_mutex_);
                trays_[settings.id] = made;
            }
            if (auto rid = hand_out(call, made)) call->resolve(Json::array({*rid, settings.id}));
        });
    });
    facilities_.add("plugin:tray|get_by_id", [this, hand_out](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto id = call->args().value("id", Json());
        if (!id.is_string()) {
            call->reject(arg_error(call->name(), "id", "expected a string"));
            return;
        }
        std::shared_ptr<SniTray> tray;
        {
            std::lock_guard lock(trays_mutex_);
            auto it = trays_.find(id.get<std::string>());
            if (it != trays_.end()) tray = it->second;
        }
        if (!tray) {
            call->resolve(nullptr);
            return;
        }
        if (auto rid = hand_out(call, tray)) call->resolve(*rid);
    });
    facilities_.add("plugin:tray|remove_by_id", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto id = call->args().value("id", Json());
        if (!id.is_string()) {
            call->reject(arg_error(call->name(), "id", "expected a string"));
            return;
        }
        std::shared_ptr<SniTray> gone;
        {
            std::lock_guard lock(trays_mutex_);
            auto it = trays_.find(id.get<std::string>());
            if (it != trays_.end()) {
                gone = std::move(it->second);
                trays_.erase(it);
            }
        }
        // The item leaves the bus on the main thread, where its callbacks run.
        main_.invoke([&] { gone.reset(); });
        call->resolve(nullptr);
    });
    auto set_icon = [this](const std::shared_ptr<Invoke>& call, SniTray& tray, const Json& value) {
        if (value.is_null()) {
            tray.set_icon(config::Picture{{}, 0, 0});
            call->resolve(nullptr);
            return;
        }
        auto picture = icon_argument(*call, value);
        if (!picture) {
            call->reject(picture.error().message);
            return;
        }
        tray.set_icon(picture.value()->view());
        call->resolve(nullptr);
    };
    add("set_icon", [set_icon](const std::shared_ptr<Invoke>& call, SniTray& tray) {
        set_icon(call, tray, call->args().value("value", Json()));
    });
    add("set_icon_with_as_template", [set_icon](const std::shared_ptr<Invoke>& call, SniTray& tray) {
        // The template flag has no counterpart here: the picture is shown as it is.
        set_icon(call, tray, call->args().value("icon", Json()));
    });
    add("set_tooltip", [](const std::shared_ptr<Invoke>& call, SniTray& tray) {
        auto v = call->args().value("value", Json());
        tray.set_tooltip(v.is_string() ? v.get<std::string>() : "");
        call->resolve(nullptr);
    });
    add("set_title", [](const std::shared_ptr<Invoke>& call, SniTray& tray) {
        auto v = call->args().value("value", Json());
        tray.set_title(v.is_string() ? std::optional<std::string>(v.get<std::string>()) : std::nullopt);
        call->resolve(nullptr);
    });
    add("set_visible", [](const std::shared_ptr<Invoke>& call, SniTray& tray) {
        auto v = call->args().value("value", Json());
        if (!v.is_boolean()) {
            call->reject(arg_error(call->name(), "value", "expected a boolean"));
            return;
        }
        tray.set_visible(v.get<bool>());
        call->resolve(nullptr);
    });
    add("set_show_menu_on_left_click", [](const std::shared_ptr<Invoke>& call, SniTray& tray) {
        tray.set_menu_on_left_click(call->args().value("value", Json()) == true);
        call->resolve(nullptr);
    });
    add("set_temp_dir_path", [](const std::shared_ptr<Invoke>& call, SniTray&) { call->resolve(nullptr); });
    add("set_menu", [](const std::shared_ptr<Invoke>& call, SniTray&) {
        call->reject("plugin:tray|set_menu is not supported on this platform: tray icons here have no menu");
    });
    add("set_icon_as_template", [](const std::shared_ptr<Invoke>& call, SniTray&) {
        call->reject("plugin:tray|set_icon_as_template is not supported on this platform: template pictures are a macOS feature");
    });
}

}  // namespace vantle::shell::gtk
