/*
 * Declares the accessors for the embedded script texts and exposes two fixed, ordered lists of
 * them. Each list is a function-local static array built on its first call, so the returned spans
 * stay valid for the life of the program. The context constructor takes only page_scripts.
 */
#include "page_scripts.hpp"

#include <array>

// The texts of the files in page_scripts/, embedded when the program is configured.
namespace vantle::config::script_text {
std::string_view global_api();
std::string_view autostart();
std::string_view dialog();
std::string_view fs();
std::string_view opener();
std::string_view updater();
std::string_view dialog_alert_confirm();
std::string_view opener_link_clicks();
}  // namespace vantle::config::script_text

namespace vantle::config {

std::span<const std::string_view> page_scripts() {
    static const std::array<std::string_view, 6> list{
        script_text::global_api(), script_text::autostart(), script_text::dialog(),
        script_text::fs(),         script_text::opener(),    script_text::updater()};
    return list;
}

// These two scripts are not in page_scripts, so AppContext does not receive them.
std::span<const std::string_view> behaviour_scripts() {
    static const std::array<std::string_view, 2> list{script_text::dialog_alert_confirm(),
                                                      script_text::opener_link_clicks()};
    return list;
}

}  // namespace vantle::config
