// The rules of the page's "image" commands, against a backend's picture decoder.
//
//   plugin:image|new {rgba: [bytes], width, height} -> rid
//   plugin:image|from_bytes {bytes: [bytes]} -> rid        (any format the backend decodes)
//   plugin:image|from_path {path} -> rid                   (under the file-system scope)
//   plugin:image|rgba {rid} -> [bytes]                      straight alpha, rows top to bottom
//   plugin:image|size {rid} -> {width, height}
//
// from_path reads on the asynchronous runtime, regular files only and no larger than the file
// system reads (facilities::read_file_in_fs_scope), so a FIFO or a device never holds the
// main loop.
#pragma once

#include <functional>
#include <memory>

#include "src/shell/bridge.hpp"
#include "src/shell/commands/picture.hpp"

namespace vantle::shell::commands {

// The picture in the bytes of an encoded file (PNG, JPEG, ...), or why it is none. Any thread.
using PictureDecoder = std::function<Result<std::shared_ptr<OwnedPicture>>(const std::vector<std::uint8_t>& bytes)>;

// The largest side of a picture the page builds.
inline constexpr std::uint64_t kMaxPictureSide = 1u << 16;

void add_image_commands(Facilities& facilities, std::shared_ptr<facilities::ResourceTable> resources,
                        std::shared_ptr<config::ScopeExtensions> picked, PictureDecoder decode);

}  // namespace vantle::shell::commands
