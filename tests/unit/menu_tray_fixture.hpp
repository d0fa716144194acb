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
#include "tests/unit/facility_fixture.hpp"
#include "tests/unit/host_fixture.hpp"

namespace menu_tray_test {

using vantle::shell::Json;

using facility_test::Answer;
using facility_test::shown;

// The channel argument the page sends for channel `id`.
inline std::string channel_arg(std::uint64_t id) { return "__CHANNEL__:" + std::to_string(id); }

struct CommandHarness : facility_test::Harness {
    CommandHarness() {
        channels = [this](std::uint64_t channel, std::string message) -> vantle::shell::Status {
            std::lock_guard lock(sent_mutex);
            sent.emplace_back(channel, Json::parse(message));
            return {};
        };
    }
    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    std::shared_ptr<vantle::shell::facilities::ResourceTable> resources =
        std::make_shared<vantle::shell::facilities::ResourceTable>();
    std::shared_ptr<vantle::shell::memory::MemoryIconSource> icons = std::make_shared<vantle::shell::memory::MemoryIconSource>();

    std::mutex sent_mutex;
    std::vector<std::pair<std::uint64_t, Json>> sent;  // channel, message

    // The arguments travel as JSON text, as the page's do, so that numbers arrive as the
    // page's parser reads them.
    Answer call(const std::string& name, const Json& given = Json::object(), const std::string& window = "main") {
        return Harness::call(name, Json::parse(given.dump()), window);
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
