#include "src/shell/shell.hpp"
#include "src/shell/updater_settings.hpp"

namespace vantle::shell {

Result<AppHandle> Builder::build(config::AppContext context) {
    for (const auto& p : plan_.plugins) {
        if (std::holds_alternative<UpdaterPlugin>(p)) {
            auto it = context.config.plugins.find("updater");
            nlohmann::json settings = it == context.config.plugins.end() ? nlohmann::json::object() : it->second;
            auto parsed = parse_updater_settings(settings);
            if (!parsed) return Error{"failed to initialise plug-in \"updater\": " + parsed.error().message};
        }
    }
    return build_impl(std::move(plan_), std::move(context));
}

}  // namespace vantle::shell
