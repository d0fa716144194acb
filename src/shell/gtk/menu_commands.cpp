// The page's menu commands on GTK: the rules in src/shell/commands over this backend's menu
// parts, and the pictures an icon argument names.
#include "src/shell/commands/menu_commands.hpp"

#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

// Gives the shared command rules their pictures: held() looks them up in the resource table,
// read() goes through the injected reader, and decode() goes through GdkPixbuf.
class GtkIconSource : public commands::IconSource {
public:
    using Reader = std::function<Result<std::vector<std::uint8_t>>(const std::string&)>;
    GtkIconSource(std::shared_ptr<facilities::ResourceTable> resources, Reader read)
        : resources_(std::move(resources)), read_(std::move(read)) {}

    // Gives nothing when no OwnedPicture is stored under this window and rid. The pixels are taken
    // from the stored picture without moving them, so the table's copy stays whole.
    std::optional<commands::RgbaPicture> held(std::string_view window, std::uint32_t rid) override {
        auto picture = resources_->get<OwnedPicture>(window, rid);
        if (!picture) return std::nullopt;
        return commands::RgbaPicture{picture->rgba, picture->width, picture->height};
    }
    Result<std::vector<std::uint8_t>> read(const std::string& path) override { return read_(path); }
    // On failure, decode_picture's reason text becomes the Error. On success, the pixels are moved
    // out, because the decoded picture exists only here.
    Result<commands::RgbaPicture> decode(const std::vector<std::uint8_t>& bytes) override {
        std::string error;
        auto picture = decode_picture(bytes, &error);
        if (!picture) return Error{error};
        return commands::RgbaPicture{std::move(picture->rgba), picture->width, picture->height};
    }

private:
    std::shared_ptr<facilities::ResourceTable> resources_;
    Reader read_;
};

}  // namespace

// Made on first use and then cached, so menu and tray commands share one source. Its reader calls
// read_in_fs_scope on this app, so the app must outlive the source.
std::shared_ptr<commands::IconSource> GtkApp::icon_source() {
    if (!icons_)
        icons_ = std::make_shared<GtkIconSource>(resources_, [this](const std::string& path) { return read_in_fs_scope(path); });
    return icons_;
}

void GtkApp::add_menu_commands() {
    commands::add_menu_commands(facilities_, {std::make_shared<GtkMenuPrimitives>(*this, menu_factory_), icon_source(),
                                              resources_, context_.config.product_name});
}

}  // namespace vantle::shell::gtk
