// The updater's page commands against the in-memory shell's scripted updater.
#include <gtest/gtest.h>

#include "src/shell/facilities/facilities.hpp"
#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using host_test::calls;
using host_test::make_app;
using host_test::Reply;
using shell::Json;
using shell::Release;
using shell::memory::MemoryApp;
using shell::memory::scripted_release;
using Strings = std::vector<std::string>;

// Per-test harness that registers the updater commands in one Facilities table backed by one
// ResourceTable, so the rid returned by check is what download and install later resolve. Channel
// messages are parsed and collected under mutex.
struct Commands {
    std::shared_ptr<MemoryApp> app = make_app();
    shell::Facilities facilities;
    std::shared_ptr<shell::facilities::ResourceTable> resources = std::make_shared<shell::facilities::ResourceTable>();
    std::mutex mutex;
    std::vector<Json> messages;  // what the page's channels received

    Commands() { shell::facilities::add_updater_commands(facilities, resources); }

    // Edits the scripted updater while holding script_mutex; queued entries are used up one per
    // updater call.
    void script(const std::function<void(shell::memory::UpdaterScript&)>& change) {
        std::lock_guard lock(app->script_mutex);
        change(app->updater_script);
    }

    // Calls the command from window `label` and waits for its task.
    std::shared_ptr<Reply> call(const std::string& command, Json args, const std::string& label = "main") {
        auto reply = std::make_shared<Reply>();
        // The command name gets the "plugin:updater|" prefix, and label is the calling window,
        // which the resource lookup takes into account.
        auto invoke = std::make_shared<shell::Invoke>(
            "plugin:updater|" + command, std::move(args), label, app,
            [reply](bool ok, Json value) {
                std::lock_guard lock(reply->mutex);
                ++reply->count;
                reply->ok = ok;
                reply->value = std::move(value);
            },
            [this](std::uint64_t, std::string m) -> shell::Status {
                std::lock_guard lock(mutex);
                messages.push_back(Json::parse(m));
                return {};
            });
        (*facilities.find(invoke->name()))(invoke, {});
        // Waiting for idle makes the reply and messages final by the time they are returned.
        app->wait_idle();
        return reply;
    }

    std::uint64_t check() {
        auto reply = call("check", Json::object());
        EXPECT_TRUE(reply->ok) << reply->value;
        // Falls back to 0 when the reply carries no rid.
        return reply->value.value("rid", std::uint64_t(0));
    }
};

// Wraps a release as an engaged optional, the form each scripted check entry takes.
std::optional<Release> offer(Release release) { return release; }

// downloaded is the size of each chunk, not a running sum: chunks {2, 3} give progress(2, 0) then
// progress(3, 0). total is 0 when the script sets none.
Json progress(std::uint64_t chunk, std::uint64_t total) {
    return {{"event", "Progress"}, {"data", {{"downloaded", chunk}, {"total", total}}}};
}

TEST(HostUpdateCommands, CheckAnswersNullOrTheUpdate) {
    Commands c;
    // With no scripted checks, the answer is null rather than an error.
    auto none = c.call("check", {{"options", {{"timeout", 5}}}});
    EXPECT_TRUE(none->ok);
    EXPECT_TRUE(none->value.is_null());

    Release release = scripted_release("1.5.0");
    release.notes = "说明";
    // 500'000'000 ns renders as ".5", and the offset of 8*3600 seconds renders as "+08:00".
    release.date = shell::ReleaseDateTime{2026, 3, 5, 9, 7, 2, 500'000'000, 8 * 3600};
    c.script([&](auto& s) { s.checks = {offer(release), offer(scripted_release("1.6.0"))}; });
    auto found = c.call("check", Json::object());
    ASSERT_TRUE(found->ok);
    // rid is compared with itself because its value is not fixed; currentVersion comes from the
    // build's context.
    EXPECT_EQ(found->value, (Json{{"rid", found->value["rid"]},
                                  {"currentVersion", "1.4.5"},
                                  {"version", "1.5.0"},
                                  {"date", "2026-03-05T09:07:02.5+08:00"},
                                  {"body", "说明"}}));
    auto plain = c.call("check", Json::object());
    EXPECT_TRUE(plain->value["date"].is_null());
    EXPECT_TRUE(plain->value["body"].is_null());
    // Each update found gets a new rid, so the table ends up with two entries; the earlier null
    // answer added none.
    EXPECT_NE(plain->value["rid"], found->value["rid"]);
    EXPECT_EQ(c.resources->size(), 2u);
}

TEST(HostUpdateCommands, CheckFailuresAreTheUpdatersText) {
    Commands c;
    c.script([](auto& s) {
        s.obtain.push_back(shell::Error{"no endpoint"});
        s.checks.push_back(shell::Error{"HTTP 404"});
    });
    // Failures from obtaining the updater and from the check come back as their text, in the order
    // they were queued.
    EXPECT_EQ(c.call("check", Json::object())->value, "no endpoint");
    EXPECT_EQ(c.call("check", Json::object())->value, "HTTP 404");
}

TEST(HostUpdateCommands, DownloadThenInstallRestarts) {
    Commands c;
    c.script([](auto& s) {
        s.checks.push_back(offer(scripted_release("1.5.0")));
        s.chunks = {2, 3};
    });
    auto rid = c.check();
    auto downloaded = c.call("download", {{"rid", rid}, {"onEvent", "__CHANNEL__:4"}});
    EXPECT_TRUE(downloaded->ok);
    EXPECT_TRUE(downloaded->value.is_null());
    // Progress for each chunk and then "Downloaded" reach the channel, but nothing is installed
    // yet.
    EXPECT_EQ(c.messages, (std::vector<Json>{progress(2, 0), progress(3, 0), {{"event", "Downloaded"}}}));
    EXPECT_TRUE(calls(*c.app, "updater.install").empty());

    auto installed = c.call("install", {{"rid", rid}});
    // install never answers; the last logged call is the restart.
    EXPECT_EQ(installed->count, 0);  // never answered: the program restarts
    EXPECT_EQ(calls(*c.app, "updater.install"), Strings{"updater.install(1.5.0)"});
    EXPECT_EQ(c.app->log.entries().back(), "restart");
}

TEST(HostUpdateCommands, DownloadAndInstallReportsThenRestarts) {
    Commands c;
    c.script([](auto& s) {
        s.checks.push_back(offer(scripted_release("1.5.0")));
        s.chunks = {6};
        s.total = 6;
    });
    auto rid = c.check();
    auto reply = c.call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:9"}});
    EXPECT_EQ(reply->count, 0);
    EXPECT_EQ(c.messages, (std::vector<Json>{progress(6, 6), {{"event", "Downloaded"}}}));
    auto log = c.app->log.entries();
    // With total set, progress reports 6 of 6; install and restart are the last two calls.
    EXPECT_EQ(Strings(log.end() - 2, log.end()), (Strings{"updater.install(1.5.0)", "restart"}));
}

TEST(HostUpdateCommands, NothingUnverifiedIsInstalled) {
    Commands c;
    c.script([](auto& s) {
        s.checks.push_back(offer(scripted_release("1.5.0")));
        s.chunks = {8};
        // Chunks are still reported before the download fails, so only Progress messages arrive
        // and no "Downloaded".
        s.download_error = "the signature does not verify";
    });
    auto rid = c.check();
    // install before any download
    auto early = c.call("install", {{"rid", rid}});
    EXPECT_FALSE(early->ok);
    EXPECT_EQ(early->value, "the update has not been downloaded: call download first");
    // a download that fails its verification leaves nothing to install
    for (const char* command : {"download", "download_and_install"}) {
        auto failed = c.call(command, {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}});
        EXPECT_FALSE(failed->ok);
        EXPECT_EQ(failed->value, "the signature does not verify") << command;
    }
    EXPECT_EQ(c.call("install", {{"rid", rid}})->value, "the update has not been downloaded: call download first");
    for (const auto& m : c.messages) EXPECT_EQ(m["event"], "Progress");
    EXPECT_TRUE(calls(*c.app, "updater.install").empty());
    EXPECT_TRUE(calls(*c.app, "restart").empty());
}

TEST(HostUpdateCommands, ArgumentsAndResourceIds) {
    Commands c;
    c.script([](auto& s) { s.checks.push_back(offer(scripted_release("1.5.0"))); });
    auto rid = c.check();
    struct Case {
        const char* command;
        Json args;
        const char* label;
        std::string error;
    };
    // Missing onEvent, a number instead of a channel, a missing rid, an unknown rid, and a valid
    // rid called from another window all fail.
    const Case cases[] = {
        {"download", {{"rid", rid}}, "main",
         "invalid args `onEvent` for command `plugin:updater|download`: expected a channel"},
        {"download_and_install", {{"rid", rid}, {"onEvent", 3}}, "main",
         "invalid args `onEvent` for command `plugin:updater|download_and_install`: expected a channel"},
        {"install", Json::object(), "main", "invalid args `rid` for command `plugin:updater|install`: expected a resource id"},
        {"install", {{"rid", rid + 100}}, "main", "unknown resource id " + std::to_string(rid + 100)},
        {"install", {{"rid", rid}}, "other", "unknown resource id " + std::to_string(rid)},  // another window's
    };
    for (const auto& k : cases) {
        auto reply = c.call(k.command, k.args, k.label);
        // Each bad call is answered exactly once, with an error.
        EXPECT_EQ(reply->count, 1);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->value, k.error) << k.command;
    }
    // No bad call reaches the updater's download.
    EXPECT_TRUE(calls(*c.app, "updater.download").empty());
}

}  // namespace
