// Pictures the page hands over or refers to by resource id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/icons.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::commands {

// Straight-alpha RGBA, rows top to bottom.
struct OwnedPicture : facilities::Resource {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;

    config::Picture view() const { return {rgba, width, height}; }
    static OwnedPicture copy_of(const config::Picture& p) {
        OwnedPicture o;
        o.rgba.assign(p.rgba.begin(), p.rgba.end());
        o.width = p.width;
        o.height = p.height;
        return o;
    }
};

// What bytes that are no picture fail with: "could not read the picture: <why>".
inline std::string unreadable_picture(std::string_view why = "unknown format") {
    return "could not read the picture: " + std::string(why);
}

}  // namespace vantle::shell::commands
