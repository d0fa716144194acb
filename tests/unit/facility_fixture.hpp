// Calls a facility command the way the command bridge does: with the scope this build's
// permission set gives the main window, and answered before the test looks at the answer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/shell/bridge.hpp"
#include "src/shell/facilities/facilities.hpp"
#include "tests/unit/host_fixture.hpp"

namespace facility_test {

using vantle::shell::Json;
namespace fac = vantle::shell::facilities;

struct Answer {
    bool ok = false;
    Json value;
};

struct Harness {
    std::shared_ptr<vantle::shell::memory::MemoryApp> app = host_test::make_app();
    vantle::shell::Facilities facilities;
    // Where the commands' channel messages go; none by default.
    vantle::shell::ChannelSender channels;

    // `window` is the label the call comes from; the scope is always the one the set grants
    // the main window.
    Answer call(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        using namespace vantle;
        const auto& permissions = app->context().permissions;
        auto decision = config::decide(permissions, name, "main", "main", config::Origin::local());
        const shell::FacilityCommand* command = facilities.find(name);
        if (decision.route != config::Route::Facility || !command) {
            ADD_FAILURE() << name << " is not an admitted facility command";
            return {};
        }
        auto reply = std::make_shared<host_test::Reply>();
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
};

// The answer as text: the string itself, or the JSON of anything else.
inline std::string text(const Answer& a) { return a.value.is_string() ? a.value.get<std::string>() : a.value.dump(); }

// Readable failure output: what the command answered.
inline std::string shown(const Answer& a) { return (a.ok ? "resolved " : "rejected ") + a.value.dump(); }

}  // namespace facility_test
