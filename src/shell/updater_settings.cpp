/*
 * Turns the updater part of the settings JSON into an UpdaterConfig, stopping at the first problem
 * with an Error that names it. A key that is absent leaves its field empty, so an object with
 * neither key gives no endpoints and an empty pubkey.
 */
#include "src/shell/updater_settings.hpp"

namespace vantle::shell {

Result<UpdaterConfig> parse_updater_settings(const nlohmann::json& settings) {
    UpdaterConfig out;
    if (!settings.is_object()) return Error{"updater settings are not an object"};
    auto endpoints = settings.find("endpoints");
    if (endpoints != settings.end()) {
        if (!endpoints->is_array()) return Error{"updater \"endpoints\" is not a list"};
        for (const auto& e : *endpoints) {
            if (!e.is_string()) return Error{"updater endpoint is not a text"};
            std::string text = e.get<std::string>(), why;
            auto url = config::parse_url(text, &why);
            if (!url) return Error{"updater endpoint \"" + text + "\" is not a valid address: " + why};
            // The comparison is exact, and one failing entry rejects the whole list rather than
            // being skipped.
            if (url->scheme != "https")
                return Error{"updater endpoint \"" + text + "\" does not use the https scheme"};
            out.endpoints.push_back(std::move(*url));
        }
    }
    auto key = settings.find("pubkey");
    if (key != settings.end()) {
        if (!key->is_string()) return Error{"updater \"pubkey\" is not a text"};
        out.pubkey = key->get<std::string>();
    }
    return out;
}

}  // namespace vantle::shell
