// The page's "dialog" and "image" commands, and files dropped on a window.
//
//   plugin:dialog|message {message, title?, kind?: "info"|"warning"|"error", okLabel?}
//       -> true once the box is closed (the page need not wait)
//   plugin:dialog|open {title?, multiple?, directory?, defaultPath?, filters?: [{name, extensions}]}
//       -> a path, a list of paths (multiple) or null (cancelled)
//   plugin:dialog|save {title?, defaultPath?, filters?} -> a path or null
//   plugin:image|new {rgba: [bytes], width, height} -> rid
//   plugin:image|from_bytes {bytes: [bytes]} -> rid        (PNG, JPEG, ... as GdkPixbuf reads them)
//   plugin:image|from_path {path} -> rid                   (under the file-system scope)
//   plugin:image|rgba {rid} -> [bytes]                      straight alpha, rows top to bottom
//   plugin:image|size {rid} -> {width, height}
//
// What the user picks or drops opens the file-system scope for it.
//
// File names are bytes; the page gets text. A chosen or dropped path that is not UTF-8 reaches
// the page with each ill-formed part as one U+FFFD (utf8::to_valid), while the scope opens the
// path as it really is. The page can show that text, but it names another path, which was not
// chosen: a file-system call with it finds no such file (or, where the scope admits it anyway,
// works on that other path) and never reaches the chosen one. Nothing is guessed back.
//
// from_path reads on the asynchronous runtime, regular files only and no larger than the file
// system reads (facilities::read_file_in_fs_scope), so a FIFO or a device never holds the
// main loop.
#include <filesystem>

#include "config/utf8.hpp"
#include "src/shell/facilities/common.hpp"
#include "src/shell/gtk/gtk_app.hpp"
#include "src/shell/gtk/picture.hpp"

namespace vantle::shell::gtk {
namespace {

using facilities::detail::arg_error;

std::optional<std::string> text_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Runs a dialog's answer; nothing it throws leaves the GTK callback: the call is rejected
// instead.
template <class F>
void answering(Invoke& call, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        call.reject(std::string("command ") + call.name() + " failed: " + e.what());
    } catch (...) {
        call.reject(std::string("command ") + call.name() + " failed");
    }
}

using Picture = OwnedPicture;

std::shared_ptr<Picture> picture_from(GdkPixbuf* pixbuf) {
    GdkPixbuf* rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? g_object_ref(pixbuf) : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    auto p = std::make_shared<Picture>();
    p->width = std::uint32_t(gdk_pixbuf_get_width(rgba));
    p->height = std::uint32_t(gdk_pixbuf_get_height(rgba));
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
    p->rgba.resize(std::size_t(p->width) * p->height * 4);
    for (std::uint32_t y = 0; y < p->height; ++y)
        std::copy_n(pixels + std::size_t(y) * stride, std::size_t(p->width) * 4, p->rgba.data() + std::size_t(y) * p->width * 4);
    g_object_unref(rgba);
    return p;
}

void add_filters(GtkFileChooser* chooser, const Json& args) {
    auto filters = args.find("filters");
    if (filters == args.end() || !filters->is_array()) return;
    for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_arg(f, "name").value_or("").c_str());
        const Json extensions = f.value("extensions", Json::array());
        if (extensions.is_array())
            for (const auto& ext : extensions)
                if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

bool flag_arg(const Json& args, const char* key) { return args.value(key, Json()) == true; }

}  // namespace

GdkPixbuf* pixbuf_of(const OwnedPicture& picture) {
    auto* copy = static_cast<guchar*>(g_memdup2(picture.rgba.data(), picture.rgba.size()));
    return gdk_pixbuf_new_from_data(copy, GDK_COLORSPACE_RGB, TRUE, 8, int(picture.width), int(picture.height),
                                    int(picture.width) * 4, [](guchar* p, gpointer) { g_free(p); }, nullptr);
}

std::shared_ptr<OwnedPicture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* raw = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &raw) && gdk_pixbuf_loader_close(loader, &raw);
    GErrorPtr e(raw);
    std::shared_ptr<OwnedPicture> picture;
    if (ok && gdk_pixbuf_loader_get_pixbuf(loader)) picture = picture_from(gdk_pixbuf_loader_get_pixbuf(loader));
    else if (error) *error = std::string("could not read the picture: ") + (e ? e->message : "unknown format");
    if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return picture;
}

Result<std::vector<std::uint8_t>> GtkApp::read_in_fs_scope(const std::string& path) {
    // Reading a file is the file system's business: its scope decides, and it reads regular
    // files only, so a FIFO or a device fails at once wherever this runs.
    auto read = facilities::read_file_in_fs_scope(shared_from_this(), picked_.get(), path);
    if (!read) return read.error();
    return std::vector<std::uint8_t>(read.value().begin(), read.value().end());
}

void GtkApp::remember_picked(const std::string& path, bool folder) {
    const auto kind = folder ? config::ScopeExtensions::Kind::Folder : config::ScopeExtensions::Kind::File;
    picked_->allow(path, kind);
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (!ec && resolved.string() != path) picked_->allow(resolved.string(), kind);
}

void GtkApp::add_dialog_commands() {
    facilities_.add("plugin:dialog|message", [this](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto message = text_arg(call->args(), "message");
        if (!message) {
            call->reject(arg_error(call->name(), "message", "expected a string"));
            return;
        }
        main_.invoke([&] {
            auto window = webview_window(call->window_label());
            std::string kind = text_arg(call->args(), "kind").value_or("info");
            GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
            GtkWidget* dialog = gtk_message_dialog_new(window ? window->gtk_window() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                       type, GTK_BUTTONS_NONE, "%s", message->c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), text_arg(call->args(), "title").value_or(context_.config.product_name).c_str());
            gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(call->args(), "okLabel").value_or("确定").c_str(), GTK_RESPONSE_OK);
            auto* pending = new std::shared_ptr<Invoke>(call);
            g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer p) {
                                 std::unique_ptr<std::shared_ptr<Invoke>> c(static_cast<std::shared_ptr<Invoke>*>(p));
                                 answering(**c, [&] { (*c)->resolve(true); });
                                 gtk_widget_destroy(GTK_WIDGET(d));
                             }),
                             pending);
            gtk_widget_show(dialog);
        });
    });

    auto chooser = [this](const std::shared_ptr<Invoke>& call, GtkFileChooserAction action) {
        main_.invoke([&] {
            auto window = webview_window(call->window_label());
            const Json& args = call->args();
            const bool directory = flag_arg(args, "directory");
            const bool multiple = flag_arg(args, "multiple");
            if (action == GTK_FILE_CHOOSER_ACTION_OPEN && directory) action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            GtkFileChooserNative* native = gtk_file_chooser_native_new(
                text_arg(args, "title").value_or("").c_str(), window ? window->gtk_window() : nullptr, action, nullptr, nullptr);
            GtkFileChooser* fc = GTK_FILE_CHOOSER(native);
            gtk_file_chooser_set_select_multiple(fc, multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE);
            if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
            if (auto start = text_arg(args, "defaultPath")) {
                std::filesystem::path p(*start);
                std::error_code ec;
                if (std::filesystem::is_directory(p, ec)) gtk_file_chooser_set_current_folder(fc, p.c_str());
                else {
                    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
                    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
                }
            }
            add_filters(fc, args);
            struct Pending {
                GtkApp* app;
                std::shared_ptr<Invoke> call;
                bool multiple, folder;
            };
            auto* pending = new Pending{this, call, multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE,
                                        action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER};
            g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                                 std::unique_ptr<Pending> pending(static_cast<Pending*>(p));
                                 GSList* files = response == GTK_RESPONSE_ACCEPT
                                                     ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d))
                                                     : nullptr;
                                 answering(*pending->call, [&] {
                                     Json answer = nullptr;
                                     if (response == GTK_RESPONSE_ACCEPT) {
                                         Json paths = Json::array();
                                         for (GSList* l = files; l; l = l->next) {
                                             std::string path = static_cast<char*>(l->data);
                                             pending->app->remember_picked(path, pending->folder);
                                             paths.push_back(utf8::to_valid(path));
                                         }
                                         if (pending->multiple) answer = std::move(paths);
                                         else if (!paths.empty()) answer = paths[0];
                                     }
                                     pending->call->resolve(std::move(answer));
                                 });
                                 g_slist_free_full(files, g_free);
                                 g_object_unref(d);
                             }),
                             pending);
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
        });
    };
    facilities_.add("plugin:dialog|open", [chooser](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        chooser(call, GTK_FILE_CHOOSER_ACTION_OPEN);
    });
    facilities_.add("plugin:dialog|save", [chooser](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        chooser(call, GTK_FILE_CHOOSER_ACTION_SAVE);
    });

    // images
    auto add_picture = [this](const std::shared_ptr<Invoke>& call, std::shared_ptr<Picture> picture) {
        if (!picture) return;
        auto rid = resources_->add(call->window_label(), std::move(picture));
        if (!rid) call->reject("too many open resources");
        else call->resolve(*rid);
    };
    auto bytes_arg = [](const Json& args, const char* key, std::vector<std::uint8_t>& out) {
        auto it = args.find(key);
        if (it == args.end() || !it->is_array()) return false;
        out.reserve(it->size());
        for (const auto& b : *it) {
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return false;
            out.push_back(std::uint8_t(b.get<std::uint64_t>()));
        }
        return true;
    };
    auto decode = [](const std::vector<std::uint8_t>& bytes, std::string& error) { return decode_picture(bytes, &error); };
    facilities_.add("plugin:image|new", [add_picture, bytes_arg](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto p = std::make_shared<Picture>();
        const Json& a = call->args();
        // A picture's rows must fit GdkPixbuf's int sizes, and its size the arithmetic below.
        constexpr std::uint64_t kMaxSide = 1u << 16;
        auto side = [&](const char* key) {
            auto v = facilities::detail::uint_value(a.value(key, Json()));
            return v && *v >= 1 && *v <= kMaxSide ? v : std::nullopt;
        };
        auto width = side("width"), height = side("height");
        if (!width || !height) {
            call->reject(arg_error(call->name(), width ? "height" : "width",
                                   "expected width and height from 1 to " + std::to_string(kMaxSide)));
            return;
        }
        p->width = std::uint32_t(*width);
        p->height = std::uint32_t(*height);
        if (!bytes_arg(a, "rgba", p->rgba) || p->rgba.size() != std::size_t(p->width) * p->height * 4) {
            call->reject(arg_error(call->name(), "rgba", "expected width x height x 4 bytes"));
            return;
        }
        add_picture(call, std::move(p));
    });
    facilities_.add("plugin:image|from_bytes", [add_picture, bytes_arg, decode](const std::shared_ptr<Invoke>& call,
                                                                               const config::AccessScope&) {
        std::vector<std::uint8_t> bytes;
        if (!bytes_arg(call->args(), "bytes", bytes)) {
            call->reject(arg_error(call->name(), "bytes", "expected a list of bytes"));
            return;
        }
        std::string error;
        auto p = decode(bytes, error);
        if (!p) call->reject(error);
        add_picture(call, std::move(p));
    });
    facilities_.add("plugin:image|from_path", [this, add_picture, decode](const std::shared_ptr<Invoke>& call,
                                                                         const config::AccessScope&) {
        auto path = text_arg(call->args(), "path");
        if (!path) {
            call->reject(arg_error(call->name(), "path", "expected a string"));
            return;
        }
        // Off the main loop: reading and decoding take as long as the file makes them.
        facilities::detail::run_async(call, [this, call, add_picture, decode, path = *path] {
            auto bytes = read_in_fs_scope(path);
            if (!bytes) {
                call->reject(bytes.error().message);
                return;
            }
            std::string error;
            auto p = decode(bytes.value(), error);
            if (!p) call->reject(error);
            add_picture(call, std::move(p));
        });
    });
    auto with_picture = [this](const std::shared_ptr<Invoke>& call, auto body) {
        auto rid = facilities::detail::rid_arg(*call);
        if (!rid) return;
        auto picture = resources_->get<Picture>(call->window_label(), *rid);
        if (!picture) call->reject("no picture with this resource id");
        else call->resolve(body(*picture));
    };
    facilities_.add("plugin:image|rgba", [with_picture](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        with_picture(call, [](const Picture& p) { return Json(p.rgba); });
    });
    facilities_.add("plugin:image|size", [with_picture](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        with_picture(call, [](const Picture& p) { return Json{{"width", p.width}, {"height", p.height}}; });
    });
}

void GtkApp::files_dropped(WebviewWindow& window, const std::vector<std::string>& paths, int x, int y) {
    for (const auto& p : paths) {
        std::error_code ec;
        remember_picked(p, std::filesystem::is_directory(p, ec));
    }
    Json shown = Json::array();
    for (const auto& p : paths) shown.push_back(utf8::to_valid(p));
    Json payload{{"paths", std::move(shown)}, {"position", {{"x", x}, {"y", y}}}};
    std::string label = window.label();
    for (const auto& d : events_.deliveries("vantle://drag-drop", payload, &label)) window.run_page_callback(d.handler, d.data);
}

}  // namespace vantle::shell::gtk
