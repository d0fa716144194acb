// The install commands: each checks again itself, has the updater download, verify and install
// the package, and restarts into it. install_update reports on its channel as it goes.
#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

using Ordered = nlohmann::ordered_json;

// Check, download, verify, install; on success the caller restarts.
shell::Status install_found_update(shell::App& app, const shell::ChunkCallback& on_chunk) {
    auto updater = app.updater();
    if (!updater) return updater.error();
    auto release = updater.value()->check();
    if (!release) return release.error();
    if (!release.value()) return shell::Error{std::string(kAlreadyLatest)};
    return updater.value()->download_and_install(*release.value(), on_chunk, {});
}

}  // namespace

std::string update_progress_text(std::uint64_t downloaded, std::uint64_t total) {
    Ordered data = Ordered::object();
    data["downloaded"] = downloaded;
    data["total"] = total;
    Ordered message = Ordered::object();
    message["event"] = "Progress";
    message["data"] = std::move(data);
    return message.dump();
}

std::string update_downloaded_text() {
    Ordered message = Ordered::object();
    message["event"] = "Downloaded";
    return message.dump();
}

CommandResult install_update(const shell::AppHandle& app, shell::Channel on_event) {
    auto on_chunk = [&on_event](std::uint64_t chunk, std::optional<std::uint64_t> total) {
        // a page that no longer listens does not stop the download
        (void)on_event.send_text(update_progress_text(chunk, total.value_or(0)));
    };
    if (auto installed = install_found_update(*app, on_chunk); !installed) return installed.error();
    (void)on_event.send_text(update_downloaded_text());
    app->restart();
    return shell::Error{"the restart did not happen"};  // restart() does not return
}

CommandResult install_update_simple(const shell::AppHandle& app) {
    if (auto installed = install_found_update(*app, {}); !installed) return installed.error();
    app->restart();
    return shell::Error{"the restart did not happen"};  // restart() does not return
}

}  // namespace vantle
