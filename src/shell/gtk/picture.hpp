// Pictures on GTK: decoded by GdkPixbuf, shown as GdkPixbufs.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/shell/commands/picture.hpp"
#include "src/shell/result.hpp"

namespace vantle::shell::gtk {

using commands::OwnedPicture;

// A GdkPixbuf of the picture (a full reference).
GdkPixbuf* pixbuf_of(const OwnedPicture& picture);

// Any picture format GdkPixbuf reads, or why it is none.
Result<std::shared_ptr<OwnedPicture>> decode(const std::vector<std::uint8_t>& bytes);
// The same; nothing (with the reason in *error) for no picture.
std::shared_ptr<OwnedPicture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace vantle::shell::gtk
