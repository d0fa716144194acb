// Pictures the page hands over or refers to by resource id.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/icons.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::gtk {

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

// A GdkPixbuf of the picture (a full reference).
GdkPixbuf* pixbuf_of(const OwnedPicture& picture);

// Any picture format GdkPixbuf reads; nothing (with the reason in *error) otherwise.
std::shared_ptr<OwnedPicture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace vantle::shell::gtk
