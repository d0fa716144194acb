// What every backend's App::updater() starts from: the updater settings of the context, the
// package version and this platform's target.
#include "src/shell/shell.hpp"
#include "src/shell/updater_settings.hpp"

namespace vantle::shell {
namespace {

// The platform as the update endpoint names it in its address.
constexpr const char* kTarget =
#if defined(__APPLE__)
    "darwin";
#elif defined(__linux__)
    "linux";
#else
#error "no update target is named for this platform"
#endif

}  // namespace

Result<UpdaterEnvironment> updater_environment(const config::AppContext& context, std::string install_path) {
    auto it = context.config.plugins.find("updater");
    if (it == context.config.plugins.end()) return Error{"the updater is not configured"};
    auto settings = parse_updater_settings(it->second);
    if (!settings) return settings.error();
    if (install_path.empty()) return Error{"the running program's file is unknown"};
    UpdaterEnvironment environment;
    environment.config = std::move(settings).value();
    environment.current_version = context.package.version;
    environment.target = kTarget;
    environment.install_path = std::move(install_path);
    return environment;
}

}  // namespace vantle::shell
