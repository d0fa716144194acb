// Pictures decoded from the icon files when the host is built.
#pragma once

#include <cstdint>
#include <span>

namespace vantle::config {

// RGBA, 8 bits a channel, rows top to bottom, straight (not premultiplied) alpha.
struct Picture {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width;
    std::uint32_t height;
};

const Picture& default_window_icon();  // 32 x 32
const Picture& tray_icon();            // 44 x 44, black with alpha only

}  // namespace vantle::config
