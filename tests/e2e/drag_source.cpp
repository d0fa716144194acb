// Another program's drag for the end-to-end tests: a small window at the screen's top left
// corner whose whole area can be dragged, offering the files named on the command line as a
// "text/uri-list" (file names are taken as the bytes given, UTF-8 or not).
//   e2e_drag_source <file> ...
// Prints "ready <window id>" once its window is shown, "drag-begin" when a drag starts, then
// "drag-end" when it ends, dropped or not; ends on SIGTERM or SIGINT. Status 2 without files.
#include <cstdio>
#include <string>
#include <vector>

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

namespace {

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void give(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
    const auto& files = *static_cast<std::vector<std::string>*>(data);
    std::vector<gchar*> uris;
    for (const auto& f : files) uris.push_back(g_filename_to_uri(f.c_str(), nullptr, nullptr));
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(selection, uris.data());
    for (gchar* u : uris) g_free(u);
}

gboolean quit(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file> ...\n", argv[0]);
        return 2;
    }
    static std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        gchar* absolute = g_canonicalize_filename(argv[i], nullptr);
        files.emplace_back(absolute);
        g_free(absolute);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(give), &files);
    g_signal_connect(area, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("drag-begin"); }),
                     nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("drag-end"); }),
                     nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                         say("ready " + std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(w))));
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_signal_add(SIGTERM, quit, nullptr);
    g_unix_signal_add(SIGINT, quit, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
