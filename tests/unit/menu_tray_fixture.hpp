// Calls the menu and tray commands the way the command bridge does, against the in-memory
// shell's primitives, and records what the commands send on the page's channels.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/shell/bridge.hpp"
#include "src/shell/facilities/facilities.hpp"
#include "src/shell/memory/menu_parts.hpp"
#include "tests/unit/host_fixture.hpp"

namespace menu_tray_test {

using vantle::shell::Json;

struct Answer {
    bool ok = false;
    Json value;
};

inline std::string shown(const Answer& a) { return (a.ok ? "resolved " : "rejected ") + a.value.dump(); }

// The channel argument the page sends for channel `id`.
inline std::string channel_arg(std::uint64_t id) { return "__CHANNEL__:" + std::to_string(id); }

struct CommandHarness {
    std::shared_ptr<vantle::shell::memory::MemoryApp> app = host_test::make_app();
    vantle::shell::Facilities facilities;
    std::shared_ptr<vantle::shell::facilities::ResourceTable> resources =
        std::make_shared<vantle::shell::facilities::ResourceTable>();
    std::shared_ptr<vantle::shell::memory::MemoryIconSource> icons = std::make_shared<vantle::shell::memory::MemoryIconSource>();

    std::mutex sent_mutex;
    std::vector<std::pair<std::uint64_t, Json>> sent;  // channel, message

    // A command that is not admitted or not there fails the test. The arguments travel as JSON
    // text, as the page's do, so that numbers arrive as the page's parser reads them.
    Answer call(const std::string& name, const Json& given = Json::object(), const std::string& window = "main") {
        using namespace vantle;
        Json args = Json::parse(given.dump());
        const auto& permissions = app->context().permissions;
        auto decision = config::decide(permissions, name, "main", "main", config::Origin::local());
        const shell::FacilityCommand* command = facilities.find(name);
        if (decision.route != config::Route::Facility || !command) {
            ADD_FAILURE() << name << " is not an admitted facility command";
            return {};
        }
        auto reply = std::make_shared<host_test::Reply>();
        auto channels = [this](std::uint64_t channel, std::string message) -> shell::Status {
            std::lock_guard lock(sent_mutex);
            sent.emplace_back(channel, Json::parse(message));
            return {};
        };
        auto invoke = std::make_shared<shell::Invoke>(
            name, std::move(args), window, app,
            [reply](bool ok, Json value) {
                std::lock_guard lock(reply->mutex);
                ++reply->count;
                reply->ok = ok;
                reply->value = std::move(value);
            },
            channels);
        (*command)(invoke, config::call_scope(permissions, decision, config::classify_command(name).group));
        app->wait_idle();
        std::lock_guard lock(reply->mutex);
        EXPECT_EQ(reply->count, 1) << name << " must be answered exactly once";
        return {reply->ok, reply->value};
    }

    std::vector<std::pair<std::uint64_t, Json>> messages() {
        std::lock_guard lock(sent_mutex);
        return sent;
    }
};

// A 1 x 1 picture of one colour, and its file bytes as the in-memory shell reads them.
inline vantle::shell::commands::RgbaPicture pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {{r, g, b, 255}, 1, 1};
}
inline Json file_bytes(const vantle::shell::commands::RgbaPicture& picture) {
    return Json(vantle::shell::memory::MemoryIconSource::encode(picture));
}

}  // namespace menu_tray_test
