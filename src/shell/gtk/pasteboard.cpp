// The general pasteboard on GTK: the CLIPBOARD selection's "text/uri-list" entries are its
// items (each with its file-URL string) and its "image/png" target is the PNG picture.
#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

// Whether the clipboard's owner offers the type (the owner lists its types as TARGETS).
bool offered(const char* target) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return false;
    const GdkAtom wanted = gdk_atom_intern(target, FALSE);
    bool found = false;
    for (gint i = 0; i < count; ++i) found = found || targets[i] == wanted;
    g_free(targets);
    return found;
}

std::vector<std::uint8_t> contents(const char* target) {
    if (!offered(target)) return {};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
    if (!data) return {};
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::vector<std::uint8_t> out;
    if (bytes && length > 0) out.assign(bytes, bytes + length);
    gtk_selection_data_free(data);
    return out;
}

// Entries of a "text/uri-list": one per line, lines starting with "#" are comments.
std::vector<std::string> uri_list(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> out;
    std::string text(bytes.begin(), bytes.end());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        if (!line.empty() && line[0] != '#') out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

class GtkPasteboard : public Pasteboard {
public:
    explicit GtkPasteboard(const MainThread& main) : main_(main) {}
    std::size_t item_count() override {
        items_ = main_.invoke([] { return uri_list(contents("text/uri-list")); });
        return items_.size();
    }
    std::optional<std::string> file_url_string(std::size_t item) override {
        if (item >= items_.size()) return std::nullopt;
        return items_[item];
    }
    std::optional<std::vector<std::uint8_t>> png_data() override {
        auto data = main_.invoke([] { return contents("image/png"); });
        if (data.empty()) return std::nullopt;
        return data;
    }

private:
    const MainThread& main_;
    std::vector<std::string> items_;
};

Pasteboard& GtkApp::pasteboard() {
    std::lock_guard lock(menu_mutex_);
    if (!pasteboard_) pasteboard_ = std::make_unique<GtkPasteboard>(main_);
    return *pasteboard_;
}

}  // namespace vantle::shell::gtk
