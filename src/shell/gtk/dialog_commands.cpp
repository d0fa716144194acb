// The dialogs and the picture decoder the "dialog" and "image" command rules use, on GTK.
#include "src/shell/commands/dialog_commands.hpp"

#include "src/shell/commands/event_commands.hpp"
#include "src/shell/commands/image_commands.hpp"
#include "src/shell/gtk/c_entry.hpp"
#include "src/shell/gtk/gtk_app.hpp"
#include "src/shell/gtk/picture.hpp"

namespace vantle::shell::gtk {
namespace {

// Copies a pixbuf into a tightly packed RGBA buffer. A pixbuf without alpha is first widened to
// four channels by gdk_pixbuf_add_alpha, with opaque alpha. One that already has alpha is only
// referenced. Either way the copy can take four bytes per pixel.
std::shared_ptr<OwnedPicture> picture_from(GdkPixbuf* pixbuf) {
    GPtr<GdkPixbuf> rgba(gdk_pixbuf_get_has_alpha(pixbuf) ? static_cast<GdkPixbuf*>(g_object_ref(pixbuf))
                                                          : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    auto p = std::make_shared<OwnedPicture>();
    p->width = std::uint32_t(gdk_pixbuf_get_width(rgba.get()));
    p->height = std::uint32_t(gdk_pixbuf_get_height(rgba.get()));
    const int stride = gdk_pixbuf_get_rowstride(rgba.get());
    const guint8* pixels = gdk_pixbuf_read_pixels(rgba.get());
    // The buffer holds width × height × 4 bytes with no row padding, the layout pixbuf_of reads
    // back.
    p->rgba.resize(std::size_t(p->width) * p->height * 4);
    // Rows go one at a time because the pixbuf's rowstride may pad each row. For example, width 3
    // copies 12 bytes per row, and a stride of 16 leaves 4 padding bytes behind.
    for (std::uint32_t y = 0; y < p->height; ++y)
        std::copy_n(pixels + std::size_t(y) * stride, std::size_t(p->width) * 4, p->rgba.data() + std::size_t(y) * p->width * 4);
    return p;
}

// Info, and any value the switch does not name, becomes GTK_MESSAGE_INFO.
GtkMessageType message_type(commands::MessageKind kind) {
    switch (kind) {
        case commands::MessageKind::Warning: return GTK_MESSAGE_WARNING;
        case commands::MessageKind::Error: return GTK_MESSAGE_ERROR;
        case commands::MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

// OpenFiles, and any value the switch does not name, becomes the plain open action. Whether
// several files may be picked is set apart, through select_multiple.
GtkFileChooserAction chooser_action(commands::ChooserAction action) {
    switch (action) {
        case commands::ChooserAction::OpenFolder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case commands::ChooserAction::Save: return GTK_FILE_CHOOSER_ACTION_SAVE;
        case commands::ChooserAction::OpenFiles: break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Destroy notifier for g_signal_connect_data. It frees the heap-held callback when the connection
// goes, so each callback lives exactly as long as its handler.
template <class T>
void delete_data(gpointer data, GClosure*) {
    delete static_cast<T*>(data);
}

using Closed = std::function<void()>;
using Chosen = std::function<void(std::optional<std::vector<std::string>>)>;

// The caller's callback runs whatever the response, and before the destroy, because destroying the
// dialog frees the Closed object that `data` points to.
void on_message_response(GtkDialog* dialog, gint, gpointer data) {
    guarded("a message box's answer", [&] { (*static_cast<Closed*>(data))(); });
    gtk_widget_destroy(GTK_WIDGET(dialog));  // the handler's data goes with it
}

// Any response but ACCEPT gives nullopt. An accepted answer with no file gives an empty vector.
// The file list is freed after the callback even when the callback throws.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    GSList* files = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)) : nullptr;
    guarded("a file chooser's answer", [&] {
        std::optional<std::vector<std::string>> chosen;
        if (response == GTK_RESPONSE_ACCEPT) {
            chosen.emplace();
            for (GSList* l = files; l; l = l->next) chosen->emplace_back(static_cast<char*>(l->data));
        }
        (*static_cast<Chosen*>(data))(std::move(chosen));
    });
    g_slist_free_full(files, g_free);
    g_object_unref(dialog);  // the reference show() left; the handler's data goes with it
}

class GtkDialogSystem : public commands::DialogSystem {
public:
    explicit GtkDialogSystem(GtkApp& app) : app_(app) {}

    // The body captures by reference, so it relies on invoke returning only after the body has
    // run, as invoke's use for returning a Status elsewhere shows. The dialog is not waited for:
    // the answer arrives later through `closed`.
    void message(commands::MessageBox box, Closed closed) override {
        app_.main_thread().invoke([&] {
            auto window = app_.webview_window(box.window);
            // An unknown window label gives a dialog with no parent. With a parent,
            // DESTROY_WITH_PARENT closes the dialog along with that window. The "%s" keeps the
            // message text from being read as a format.
            GtkWidget* dialog = gtk_message_dialog_new(window ? window->gtk_window() : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                       message_type(box.kind), GTK_BUTTONS_NONE, "%s", box.message.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
            // With GTK_BUTTONS_NONE, this single button is the only one, so it carries the
            // configured OK label.
            gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.c_str(), GTK_RESPONSE_OK);
            g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new Closed(std::move(closed)),
                                  delete_data<Closed>, GConnectFlags(0));
            gtk_widget_show(dialog);
        });
    }

    void choose(commands::FileChooser c, Chosen chosen) override {
        app_.main_thread().invoke([&] {
            auto window = app_.webview_window(c.window);
            // The chooser's initial reference is held until on_chooser_response drops it.
            GtkFileChooserNative* native = gtk_file_chooser_native_new(
                c.title.c_str(), window ? window->gtk_window() : nullptr, chooser_action(c.action), nullptr, nullptr);
            GtkFileChooser* fc = GTK_FILE_CHOOSER(native);
            gtk_file_chooser_set_select_multiple(fc, c.multiple);
            if (c.confirm_overwrite) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
            if (c.folder) gtk_file_chooser_set_current_folder(fc, c.folder->c_str());
            if (c.name) gtk_file_chooser_set_current_name(fc, c.name->c_str());
            for (const auto& f : c.filters) {
                GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
                gtk_file_filter_set_name(filter, f.name.c_str());
                for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
                gtk_file_chooser_add_filter(fc, filter);
            }
            g_signal_connect_data(native, "response", G_CALLBACK(on_chooser_response), new Chosen(std::move(chosen)),
                                  delete_data<Chosen>, GConnectFlags(0));
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
        });
    }

private:
    GtkApp& app_;
};

}  // namespace

// The pixbuf gets its own copy of the bytes, freed by the destroy callback when the pixbuf goes,
// so the picture may be dropped right after. The stride of width × 4 matches the packed layout.
GdkPixbuf* pixbuf_of(const OwnedPicture& picture) {
    auto* copy = static_cast<guchar*>(g_memdup2(picture.rgba.data(), picture.rgba.size()));
    return gdk_pixbuf_new_from_data(copy, GDK_COLORSPACE_RGB, TRUE, 8, int(picture.width), int(picture.height),
                                    int(picture.width) * 4, [](guchar* p, gpointer) { g_free(p); }, nullptr);
}

// The whole buffer is written in one call and then closed. If either step fails, the loader is
// closed once more, ignoring the error, before it is released. The first GError decides the
// message. A successful close that yields no pixbuf also reports the generic unreadable error.
Result<std::shared_ptr<OwnedPicture>> decode(const std::vector<std::uint8_t>& bytes) {
    GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* raw = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw) &&
              gdk_pixbuf_loader_close(loader.get(), &raw);
    GErrorPtr e(raw);
    if (!ok) gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (ok && gdk_pixbuf_loader_get_pixbuf(loader.get())) return picture_from(gdk_pixbuf_loader_get_pixbuf(loader.get()));
    return Error{e ? commands::unreadable_picture(e->message) : commands::unreadable_picture()};
}

// Turns the Result into a null pointer plus an optional message. `error` may be null.
std::shared_ptr<OwnedPicture> decode_picture(const std::vector<std::uint8_t>& bytes, std::string* error) {
    auto picture = decode(bytes);
    if (picture) return std::move(picture).value();
    if (error) *error = picture.error().message;
    return nullptr;
}

Result<std::vector<std::uint8_t>> GtkApp::read_in_fs_scope(const std::string& path) {
    // Reading a file is the file system's business: its scope decides, and it reads regular
    // files only, so a FIFO or a device fails at once wherever this runs.
    auto read = facilities::read_file_in_fs_scope(shared_from_this(), picked_.get(), path);
    if (!read) return read.error();
    // Converts the bytes read into a vector of uint8 values, element by element.
    return std::vector<std::uint8_t>(read.value().begin(), read.value().end());
}

void GtkApp::remember_picked(const std::string& path, bool folder) { commands::remember_picked(*picked_, path, folder); }

void GtkApp::add_dialog_commands() {
    // The dialog and image commands share the same picked_ store, and the image commands decode
    // pictures with decode above.
    commands::add_dialog_commands(facilities_, std::make_shared<GtkDialogSystem>(*this), picked_,
                                  {context_.config.product_name, context_.config.texts.ok_label});
    commands::add_image_commands(facilities_, resources_, picked_, decode);
}

void GtkApp::files_dropped(WebviewWindow& window, const std::vector<std::string>& paths, commands::Position at) {
    // The event is built with picked_ as well as the paths.
    const auto event = commands::page_events::dropped(*picked_, paths, at);
    std::string label = window.label();
    // Deliveries are limited to this window's label. They run in the page's current document
    // through the two-argument run_page_callback.
    for (const auto& d : events_.deliveries(event.name, event.payload, &label)) window.run_page_callback(d.handler, d.data);
}

}  // namespace vantle::shell::gtk
