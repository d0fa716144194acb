#include "src/shell/bridge.hpp"

#include <charconv>

namespace vantle::shell {

void Facilities::add(std::string full_name, FacilityCommand command) {
    commands_[std::move(full_name)] = std::move(command);
}

const FacilityCommand* Facilities::find(std::string_view full_name) const {
    auto it = commands_.find(full_name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::string not_found_message(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool is_app_content(std::string_view url) { return url.starts_with("app://localhost/"); }

void route_call(const config::CommandPermissions& permissions, const CommandHandler& host,
                const Facilities& facilities, const CallSite& site, const std::shared_ptr<Invoke>& call) {
    auto decision = config::decide(permissions, call->name(), site.window_label, site.webview_label, site.origin);
    switch (decision.route) {
        case config::Route::Refused:
            call->reject(decision.refusal);
            return;
        case config::Route::Dispatcher:
            if (!host || !host(call)) call->reject(not_found_message(call->name()));
            return;
        case config::Route::Internal:
        case config::Route::Facility: {
            const FacilityCommand* command = facilities.find(call->name());
            if (!command) {
                call->reject(not_found_message(call->name()));
                return;
            }
            auto name = config::classify_command(call->name());
            (*command)(call, config::call_scope(permissions, decision, name.group));
            return;
        }
    }
}

}  // namespace vantle::shell

namespace vantle::shell {

std::optional<Channel> Invoke::channel(std::string_view key) const {
    if (!args_.is_object()) return std::nullopt;
    auto it = args_.find(key);
    if (it == args_.end() || !it->is_string()) return std::nullopt;
    std::string_view text = it->get_ref<const std::string&>();
    constexpr std::string_view prefix = "__CHANNEL__:";
    if (!text.starts_with(prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;  // out of range
    return Channel(id, channels_);
}

}  // namespace vantle::shell
