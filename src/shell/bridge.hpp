// The command bridge's rules, above every backend: who may call what, where each call goes,
// and the texts of its refusals.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "config/permissions.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell {

// What the web view itself reports about the calling page; never a value the page sends.
struct CallSite {
    std::string window_label;
    std::string webview_label;
    config::Origin origin;
};

// A core or plug-in command; it receives the call and the scope its grants carry.
using FacilityCommand = std::function<void(const std::shared_ptr<Invoke>&, const config::AccessScope&)>;

class Facilities {
public:
    void add(std::string full_name, FacilityCommand command);
    const FacilityCommand* find(std::string_view full_name) const;

private:
    std::map<std::string, FacilityCommand, std::less<>> commands_;
};

// "Command <name> not found".
std::string not_found_message(std::string_view name);

// Whether an address is the app's own content: served by the asset scheme.
bool is_app_content(std::string_view url);

// Routes one call: host commands from the app's own content to the host's dispatcher, admitted
// core and plug-in commands to their facility, everything else refused. `call` is answered
// exactly once, now or later.
void route_call(const config::CommandPermissions& permissions, const CommandHandler& host,
                const Facilities& facilities, const CallSite& site, const std::shared_ptr<Invoke>& call);

}  // namespace vantle::shell
