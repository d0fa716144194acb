// The baseline of the bridge benchmark: the least a WebKitGTK program does to answer a page's
// script message. One window of 1000 x 680 with one web view showing the benchmark page from
// "app://localhost/"; the page's messages to window.webkit.messageHandlers.bench are answered
// at once, in the handler, with a constant text.
//
// Usage: bench_bridge_bare <page folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string, std::less<>>;

// What the program answers, shaped like our bridge's answer to "plugin:app|version".
constexpr char kAnswer[] = R"({"id":1,"ok":true,"value":"1.4.5"})";

Files read_folder(const fs::path& root) {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace("/" + fs::relative(entry.path(), root).generic_string(),
                      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    return files;
}

const char* content_type(std::string_view key) {
    if (key.ends_with(".html")) return "text/html";
    if (key.ends_with(".js")) return "text/javascript";
    if (key.ends_with(".css")) return "text/css";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& files = *static_cast<const Files*>(data);
    std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto it = files.find(path.empty() || path == "/" ? std::string_view{"/index.html"} : path);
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
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(it->second.size()),
                                     content_type(it->first));
    g_object_unref(stream);
}

gboolean answer(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), kAnswer);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !fs::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: %s <page folder>\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    static const Files files = read_folder(argv[1]);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "app", serve, const_cast<Files*>(&files), nullptr);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(answer), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bench_bridge_bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
