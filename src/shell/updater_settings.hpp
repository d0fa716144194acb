// What the updater facility takes from the configuration when the plug-ins initialise.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/url.hpp"
#include "src/shell/result.hpp"

namespace vantle::shell {

struct UpdaterConfig {
    std::vector<config::Url> endpoints;  // every one uses https
    std::string pubkey;                  // Base64 of the two-line public-key text; may be empty
};

// Reads "endpoints" and "pubkey"; other keys are not read. Endpoints that do not use the
// secure web scheme are refused.
Result<UpdaterConfig> parse_updater_settings(const nlohmann::json& settings);

}  // namespace vantle::shell
