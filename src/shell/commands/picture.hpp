// Pictures the page hands over or refers to by resource id.
#pragma once

#include <cstdint>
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

}  // namespace vantle::shell::commands
