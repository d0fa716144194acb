// Events to the pages, the application's updater, and the restart into a new process image.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "src/shell/gtk/gtk_app.hpp"

namespace vantle::shell::gtk {
namespace {

// The arguments this process was started with, its program name first.
std::vector<std::string> launch_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (args.empty()) args.push_back("quz_assistant");
    return args;
}

}  // namespace

Status GtkApp::emit(std::string_view event, const Json& payload) {
    for (const auto& d : events_.deliveries(event, payload)) {
        main_.post([this, d] {
            if (auto w = webview_window(d.webview_label)) w->run_page_callback(d.handler, d.data);
        });
    }
    return {};
}

Result<std::unique_ptr<Updater>> GtkApp::updater() {
    auto environment = updater_environment(context_, facilities::current_executable());
    if (!environment) return environment.error();
    return make_updater(std::move(environment).value());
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
    // The program file as it is on disk now: after an install, /proc/self/exe still names the
    // replaced image this process runs, so starting that would start the old version again.
    std::string program = facilities::current_executable();
    if (program.empty()) program = "/proc/self/exe";
    std::vector<std::string> args = launch_arguments();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    std::perror("restart");
    std::_Exit(1);
}

}  // namespace vantle::shell::gtk
