#include "src/shell/shell.hpp"
#include "src/shell/updater_settings.hpp"

namespace vantle::shell {

Result<AppHandle> Builder::build(config::AppContext context) {
    bool has_updater = false;
    for (const auto& p : plan_.plugins) has_updater = has_updater || std::holds_alternative<UpdaterPlugin>(p);
    // The backend builds the application, its windows' settings and the tray icon of the
    // configuration first; then the plug-ins initialise, the updater with its settings.
    auto app = build_impl(std::move(plan_), std::move(context));
    if (!app) return app;
    if (has_updater) {
        const auto& plugins = app.value()->context().config.plugins;
        auto it = plugins.find("updater");
        nlohmann::json settings = it == plugins.end() ? nlohmann::json::object() : it->second;
        auto parsed = parse_updater_settings(settings);
        if (!parsed) return Error{"failed to initialise plug-in \"updater\": " + parsed.error().message};
    }
    return app;
}

}  // namespace vantle::shell
