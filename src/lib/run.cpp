/*
 * Starts the host in a fixed order: plug-ins and handlers go onto the builder, the application
 * context is built on a thread of its own with an 8 MiB stack, then the application is built from
 * that context and its event loop runs. Any failure along the way prints its report to standard
 * error and exits with kStartupFailure.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Shared by the caller and the worker thread; the caller reads it only after pthread_join, so no
// lock guards it. An empty context after the join means failure holds the reason.
struct ContextJob {
    const std::function<config::AppContext()>* build;
    std::optional<config::AppContext> context;
    std::string failure;
};

// Names the calling thread for debuggers and the system's tools; each platform spells it its
// own way, and one without the call goes unnamed.
void name_this_thread(const char* name) {
#if defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}

// Catches every exception so that none leaves the thread, which would terminate the process; the
// message lands in job->failure instead.
void* context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    name_this_thread("gen-app-context");
    try {
        job->context.emplace((*job->build)());
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "unknown error";
    }
    return nullptr;
}

[[noreturn]] void startup_failure(const std::string& report) {
    std::fprintf(stderr, "%s\n", report.c_str());
    std::fflush(stderr);
    std::exit(kStartupFailure);
}

}  // namespace

shell::Result<config::AppContext> build_context_on_thread(const std::function<config::AppContext()>& build) {
    ContextJob job{&build, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, kContextStack);
    pthread_t thread{};
    // A rejected stack size skips thread creation, and whichever call failed supplies the code
    // that strerror turns into the error text.
    if (rc == 0) rc = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        return shell::Error{std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc)};
    pthread_join(thread, nullptr);
    if (!job.context) {
        std::fprintf(stderr, "%s\n", job.failure.c_str());
        return shell::Error{"the generated application context failed during creation"};
    }
    return std::move(*job.context);
}

void run() {
    // 1. the builder with its defaults
    auto builder = shell::create_builder();
    // 2. the six plug-ins, in this order
    builder->plugin(shell::SingleInstancePlugin{handle_second_instance})
        .plugin(shell::DialogPlugin{})
        .plugin(shell::FsPlugin{})
        .plugin(shell::UpdaterPlugin{})
        .plugin(shell::AutostartPlugin{shell::AutostartKind::LaunchAgent, {"--autostart"}})
        .plugin(shell::OpenerPlugin{true});
    // 3. - 5. the three handlers
    builder->on_window_event(handle_window_close).invoke_handler(dispatch_command).setup(setup_app);
    // 6. the context, on its own thread
    const auto& tables = config::embedded_assets();
    // The lambda holds tables by reference, which stays valid because the worker thread is joined
    // before build_context_on_thread returns.
    auto context = build_context_on_thread([&tables] {
        return config::make_app_context(tables.map, tables.script_hashes, tables.pages);
    });
    if (!context) startup_failure(context.error().message);
    // 7. the application; plug-ins initialise here
    auto app = builder->build(std::move(context).value());
    if (!app) startup_failure(shell::build_failure(app.error().message));
    // 8. the event loop
    if (auto ran = app.value()->run(handle_reopen); !ran) startup_failure(ran.error().message);
}

}  // namespace vantle
