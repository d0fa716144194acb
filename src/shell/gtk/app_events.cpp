// Events to the pages, and the restart into a new process image.
#include <unistd.h>

#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {

Status GtkApp::emit(std::string_view event, const Json& payload) {
    for (const auto& d : events_.deliveries(event, payload)) {
        main_.post([this, d] {
            if (auto w = webview_window(d.webview_label)) w->run_page_callback(d.document, d.handler, d.data);
        });
    }
    return {};
}

void GtkApp::restart() {
    // Give up the single-instance name first, and wait until the bus has done so, so that the
    // new image becomes the running instance instead of handing itself over to this one.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_.get()))) {
        GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", context_.config.identifier.c_str()),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (r) g_variant_unref(r);
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    std::fflush(nullptr);
    char path[] = "/proc/self/exe";
    char* argv[] = {path, nullptr};
    execv(path, argv);
    std::perror("restart");
    std::_Exit(1);
}

}  // namespace vantle::shell::gtk
