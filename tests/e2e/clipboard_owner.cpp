// Another program's copy for the end-to-end tests: owns the CLIPBOARD selection and offers
// several targets at once, each answered with the bytes of a file, which xclip cannot do.
//   e2e_clipboard_owner <target>=<file> ...
// Prints "ready" once it owns the selection, "lost" if another client takes it over (and then
// ends), and ends on SIGTERM or SIGINT. Status 2 for bad arguments, 1 if it cannot own the
// selection.
#include <cstdio>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

namespace {

struct Offer {
    std::string target;
    std::string bytes;
};

void say(const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void answer(GtkClipboard*, GtkSelectionData* selection, guint index, gpointer data) {
    const auto& offers = *static_cast<std::vector<Offer>*>(data);
    if (index >= offers.size()) return;
    const Offer& offer = offers[index];
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(offer.bytes.data()), gint(offer.bytes.size()));
}

void lost(GtkClipboard*, gpointer) {
    say("lost");
    gtk_main_quit();
}

gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    std::vector<Offer> offers;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto equals = arg.find('=');
        gchar* bytes = nullptr;
        gsize length = 0;
        if (equals == std::string::npos || equals == 0 ||
            !g_file_get_contents(arg.c_str() + equals + 1, &bytes, &length, nullptr)) {
            std::fprintf(stderr, "usage: %s <target>=<file> ...  (cannot use '%s')\n", argv[0], argv[i]);
            return 2;
        }
        offers.push_back({arg.substr(0, equals), std::string(bytes, length)});
        g_free(bytes);
    }
    if (offers.empty()) {
        std::fprintf(stderr, "usage: %s <target>=<file> ...\n", argv[0]);
        return 2;
    }
    std::vector<GtkTargetEntry> targets;
    for (guint i = 0; i < offers.size(); ++i)
        targets.push_back({const_cast<gchar*>(offers[i].target.c_str()), 0, i});

    g_unix_signal_add(SIGTERM, quit, nullptr);
    g_unix_signal_add(SIGINT, quit, nullptr);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), guint(targets.size()), answer, lost, &offers)) {
        std::fprintf(stderr, "cannot own the clipboard\n");
        return 1;
    }
    say("ready");
    gtk_main();
    return 0;
}
