// Events to the pages, the application's updater, and the restart into a new process image.
#include <chrono>
#include <future>

#include "src/shell/gtk/gtk_app.hpp"
#include "src/shell/gtk/shell_scripts.hpp"
#include "src/shell/linux/process.hpp"
#include "src/shell/linux/program_file_package.hpp"

namespace vantle::shell::gtk {
namespace {

// How long the restart waits for the pages to take what was sent to them.
constexpr auto kPageDrain = std::chrono::seconds(3);

// Waits, at most kPageDrain, until every page has evaluated each script posted to it so far:
// a no-op posted after them is evaluated after them.
void drain_pages(GtkApp& app) {
    auto drained = std::make_shared<std::promise<void>>();
    auto done = drained->get_future();
    app.main_thread().post([&app, drained] {
        // Done when the last web view has evaluated its no-op.
        struct Pending {
            explicit Pending(std::shared_ptr<std::promise<void>> p) : drained(std::move(p)) {}
            Pending(const Pending&) = delete;
            ~Pending() { drained->set_value(); }
            std::shared_ptr<std::promise<void>> drained;
        };
        auto pending = std::make_shared<Pending>(drained);
        for (const auto& label : app.window_labels()) {
            auto window = app.webview_window(label);
            if (!window) continue;
            webkit_web_view_evaluate_javascript(
                window->web_view(), "0", -1, scripts::kWorld, nullptr, nullptr,
                +[](GObject*, GAsyncResult*, gpointer p) { delete static_cast<std::shared_ptr<Pending>*>(p); },
                new std::shared_ptr<Pending>(pending));
        }
    });
    done.wait_for(kPageDrain);
}

// Gives up the single-instance name and waits until the bus has done so, so that a new image
// becomes the running instance instead of handing itself over to this one.
void release_instance_name(GApplication* application, const std::string& identifier) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus) return;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", identifier.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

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
    auto environment = updater_environment(context_, linux_desktop::executable_path());
    if (!environment) return environment.error();
    environment.value().package_files = &linux_desktop::program_file_package;
    return make_updater(std::move(environment).value());
}

void GtkApp::restart() {
    // What was sent to the pages before (an install's last progress messages among it) reaches
    // them first.
    if (!main_.is_current()) drain_pages(*this);
    release_instance_name(G_APPLICATION(application_.get()), context_.config.identifier);
    linux_desktop::exec_program_again(context_.config.texts.program_name);
}

}  // namespace vantle::shell::gtk
