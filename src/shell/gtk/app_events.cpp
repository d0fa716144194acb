// Events to the pages, the application's updater, and the restart into a new process image.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>

#include "src/shell/gtk/gtk_app.hpp"
#include "src/shell/gtk/shell_scripts.hpp"

namespace vantle::shell::gtk {
namespace {

// The arguments this process was started with, its program name (else `program`) first.
std::vector<std::string> launch_arguments(const std::string& program) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (args.empty()) args.push_back(program);
    return args;
}

// How long the restart waits for the pages to take what was sent to them.
constexpr auto kPageDrain = std::chrono::seconds(3);

}  // namespace

Status GtkApp::emit(std::string_view event, const Json& payload) {
    for (const auto& d : events_.deliveries(event, payload)) {
        main_.post([this, d] {
            if (auto w = webview_window(d.webview_label)) w->run_page_callback(d.document, d.handler, d.data);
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
    // What was sent to the pages before (an install's last progress messages among it) reaches
    // them first: every script posted so far is evaluated before a no-op that comes after it.
    if (!main_.is_current()) {
        auto drained = std::make_shared<std::promise<void>>();
        auto done = drained->get_future();
        main_.post([this, drained] {
            std::vector<std::shared_ptr<WebviewWindow>> windows;
            {
                std::lock_guard lock(windows_mutex_);
                for (auto& [label, w] : windows_) windows.push_back(w);
            }
            // Done when the last web view has evaluated its no-op.
            struct Pending {
                explicit Pending(std::shared_ptr<std::promise<void>> p) : drained(std::move(p)) {}
                Pending(const Pending&) = delete;
                ~Pending() { drained->set_value(); }
                std::shared_ptr<std::promise<void>> drained;
            };
            auto pending = std::make_shared<Pending>(drained);
            for (auto& w : windows) {
                webkit_web_view_evaluate_javascript(
                    w->web_view(), "0", -1, scripts::kWorld, nullptr, nullptr,
                    +[](GObject*, GAsyncResult*, gpointer p) { delete static_cast<std::shared_ptr<Pending>*>(p); },
                    new std::shared_ptr<Pending>(pending));
            }
        });
        done.wait_for(kPageDrain);
    }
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
    std::vector<std::string> args = launch_arguments(context_.config.texts.program_name);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.c_str(), argv.data());
    std::perror("restart");
    std::_Exit(1);
}

}  // namespace vantle::shell::gtk
