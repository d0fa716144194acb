// The baseline of the start-up benchmark: the least a GTK 3 + WebKitGTK program does to show a
// page from a custom scheme. One window of 1000 x 680 with one web view; the page files are read
// from a folder at start and served uncompressed from "app://localhost/".
//
// Usage: bench_bare_webkit <page folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string, std::less<>>;

// Keys are "/" plus the path relative to the folder with forward slashes, so "<folder>/js/app.js"
// becomes "/js/app.js". The iterator is built without an error code, so a folder that cannot be
// listed throws.
Files read_folder(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        files.emplace("/" + fs::relative(entry.path(), root).generic_string(), std::move(bytes));
    }
    return files;
}

// The first suffix in table order that the key ends with wins. "/app.mjs" does not end with ".js",
// so it reaches the ".mjs" entry. Any other suffix gets the generic binary type.
const char* content_type(std::string_view key) {
    static constexpr std::pair<std::string_view, const char*> types[] = {
        {".html", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
        {".css", "text/css"},   {".png", "image/png"},      {".svg", "image/svg+xml"},
        {".json", "application/json"},
    };
    for (const auto& [ext, type] : types)
        if (key.ends_with(ext)) return type;
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const Files*>(data);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto it = files.find(path);
    // Any unknown path falls back to the start page, so "/settings" is answered with index.html as
    // "text/html". The not-found error below only happens when the folder has no index.html.
    if (it == files.end()) it = files.find(std::string_view{"/index.html"});
    if (it == files.end()) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %.*s",
                                    static_cast<int>(path.size()), path.data());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The bytes live as long as the program, so the stream may point at them.
    GInputStream* stream = g_memory_input_stream_new_from_data(it->second.data(),
                                                               static_cast<gssize>(it->second.size()), nullptr);
    // The content type comes from the key that was actually served, not from the path that was
    // requested.
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(it->second.size()),
                                     content_type(it->first));
    g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: %s <page folder>\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    // Static storage keeps the file bytes alive for every later request, because the memory
    // streams point into them without copying.
    static const Files files = read_folder(argv[1]);

    WebKitWebContext* context = webkit_web_context_get_default();
    // The callback takes a non-const pointer, and serve casts it back to const. No destroy
    // function is passed, because the map is never freed.
    webkit_web_context_register_uri_scheme(context, "app", serve, const_cast<Files*>(&files), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bench_bare_webkit");
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // The view must use the context where the "app" scheme was registered, or its page loads would
    // not reach serve.
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
