// The rules of the page's "image" commands.
#include "src/shell/commands/image_commands.hpp"

#include "src/shell/facilities/common.hpp"

namespace vantle::shell::commands {
namespace {

using facilities::detail::member;

// Keeps the picture for the calling window and answers its resource id.
void answer_picture(facilities::ResourceTable& resources, Invoke& call, std::shared_ptr<OwnedPicture> picture) {
    // The table files the picture under the calling window's label, so only that window can reach
    // it later by this rid. An empty result means the table is full.
    auto rid = resources.add(call.window_label(), std::move(picture));
    if (!rid) call.reject("too many open resources");
    else call.resolve(*rid);
}

void answer_decoded(facilities::ResourceTable& resources, Invoke& call, const PictureDecoder& decode,
                    const std::vector<std::uint8_t>& bytes) {
    // The decoder reports failure as an error, and its message becomes the rejection text.
    auto picture = decode(bytes);
    if (!picture) call.reject(picture.error().message);
    else answer_picture(resources, call, std::move(picture).value());
}

}  // namespace

void add_image_commands(Facilities& facilities, std::shared_ptr<facilities::ResourceTable> resources,
                        std::shared_ptr<config::ScopeExtensions> picked, PictureDecoder decode) {
    // Builds a picture from raw RGBA bytes the page sends, without any decoder.
    facilities.add("plugin:image|new", [resources](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        const Json& a = call->args();
        // A picture's rows must fit a backend's int sizes, and its size the arithmetic below.
        auto side = [&](const char* key) -> std::optional<std::uint64_t> {
            const Json* value = member(a, key);
            auto v = value ? facilities::detail::uint_value(*value) : std::nullopt;
            // Each side must be an unsigned integer from 1 to kMaxPictureSide (65536), so zero and
            // negative values are refused. At the largest, 65536 x 65536 x 4 = 2^34 bytes, which
            // the size_t product below holds on a 64-bit build.
            return v && *v >= 1 && *v <= kMaxPictureSide ? v : std::nullopt;
        };
        auto width = side("width"), height = side("height");
        if (!width || !height) {
            // Names width when width is missing or out of range, otherwise height, so one message
            // covers both failures.
            call->reject(invalid_args_message(call->name(), width ? "height" : "width",
                                   "expected width and height from 1 to " + std::to_string(kMaxPictureSide)));
            return;
        }
        const Json* rgba = member(a, "rgba");
        auto bytes = rgba ? facilities::detail::byte_array_arg(*rgba) : std::nullopt;
        // The byte count must match exactly. For example, width 2 and height 3 need 2 x 3 x 4 = 24
        // bytes, and 23 or 25 are both rejected.
        if (!bytes || bytes->size() != std::size_t(*width) * *height * 4) {
            call->reject(invalid_args_message(call->name(), "rgba", "expected width x height x 4 bytes"));
            return;
        }
        auto p = std::make_shared<OwnedPicture>();
        // Both casts fit in 32 bits because each side was checked to be at most 65536.
        p->width = std::uint32_t(*width);
        p->height = std::uint32_t(*height);
        p->rgba = std::move(*bytes);
        answer_picture(*resources, *call, std::move(p));
    });
    facilities.add("plugin:image|from_bytes", [resources, decode](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        const Json* value = member(call->args(), "bytes");
        auto bytes = value ? facilities::detail::byte_array_arg(*value) : std::nullopt;
        if (!bytes) {
            call->reject(invalid_args_message(call->name(), "bytes", "expected a list of bytes"));
            return;
        }
        // These bytes are already in memory, so decoding happens here without reading any file.
        answer_decoded(*resources, *call, decode, *bytes);
    });
    facilities.add("plugin:image|from_path", [resources, picked, decode](const std::shared_ptr<Invoke>& call,
                                                                        const config::AccessScope&) {
        const Json* value = member(call->args(), "path");
        if (!value || !value->is_string()) {
            call->reject(invalid_args_message(call->name(), "path", "expected a string"));
            return;
        }
        // Off the main loop: reading and decoding take as long as the file makes them. Reading
        // is the file system's business: its scope decides, and it reads regular files only.
        facilities::detail::run_async(call, [resources, picked, decode, call, path = value->get<std::string>()] {
            // `picked` carries the extra paths the scope allows beyond the configuration, such as
            // files the user picked or dropped.
            auto read = facilities::read_file_in_fs_scope(call->app(), picked.get(), path);
            if (!read) {
                call->reject(read.error().message);
                return;
            }
            // The read result is copied into the byte vector the decoder takes.
            answer_decoded(*resources, *call, decode, std::vector<std::uint8_t>(read.value().begin(), read.value().end()));
        });
    });
    // Shared by the rgba and size commands. It finds the rid, looks the picture up for the calling
    // window, and resolves with whatever `body` makes of it.
    auto with_picture = [resources](const std::shared_ptr<Invoke>& call, auto body) {
        auto rid = facilities::detail::rid_arg(*call);
        // No rid means no answer from this lambda.
        if (!rid) return;
        // The lookup is by window label, so a rid from another window answers "no picture".
        auto picture = resources->get<OwnedPicture>(call->window_label(), *rid);
        if (!picture) call->reject("no picture with this resource id");
        else call->resolve(body(*picture));
    };
    facilities.add("plugin:image|rgba", [with_picture](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        // All width x height x 4 bytes go back as one JSON array of numbers.
        with_picture(call, [](const OwnedPicture& p) { return Json(p.rgba); });
    });
    facilities.add("plugin:image|size", [with_picture](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        with_picture(call, [](const OwnedPicture& p) { return Json{{"width", p.width}, {"height", p.height}}; });
    });
}

}  // namespace vantle::shell::commands
