// The update check and the install commands against the in-memory shell's scripted updater.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using host_test::calls;
using host_test::make_app;
using shell::Json;
using shell::Release;
using shell::ReleaseDateTime;
using shell::memory::MemoryApp;
using shell::memory::Restarted;
using shell::memory::scripted_release;
using Strings = std::vector<std::string>;

// Waits until `done()` holds; fails the test after 10 s.
template <class F>
void wait_until(F done) {
    // `steady_clock` is used so that changes to the wall clock cannot stretch or cut the 10-second
    // limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // `ADD_FAILURE` is non-fatal, so the caller goes on and its own later assertions
            // report what was not reached.
            ADD_FAILURE() << "timed out";
            return;
        }
        // Polls every millisecond instead of waiting on a signal, because `done` is an arbitrary
        // predicate.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- the date text form ----

struct DateCase {
    const char* what;
    ReleaseDateTime date;
    const char* text;
};

// The cases pin the format: a four-digit, zero-padded year with "+" past 9999, an unpadded hour,
// two-digit minutes and seconds, a fraction with trailing zeros trimmed but at least one digit
// kept, and a signed hh:mm:ss offset. For example, 500'000'000 ns gives ".5", 1 ns gives
// ".000000001", and an offset of -1 s gives "-00:00:01".
TEST(HostUpdateDate, TextForm) {
    const DateCase cases[] = {
        {"midnight UTC", {2026, 1, 1, 0, 0, 0, 0, 0}, "2026-01-01 0:00:00.0 +00:00:00"},
        {"half a second past 9:07:02 at UTC+8", {2026, 3, 5, 9, 7, 2, 500'000'000, 8 * 3600},
         "2026-03-05 9:07:02.5 +08:00:00"},
        {"250 ms", {2026, 12, 31, 23, 59, 59, 250'000'000, 0}, "2026-12-31 23:59:59.25 +00:00:00"},
        {"1 ns", {2026, 6, 7, 12, 0, 1, 1, 0}, "2026-06-07 12:00:01.000000001 +00:00:00"},
        {"every digit of the fraction", {2026, 6, 7, 12, 0, 1, 999'999'999, 0},
         "2026-06-07 12:00:01.999999999 +00:00:00"},
        {"the year 10000", {10000, 1, 1, 0, 0, 0, 0, 0}, "+10000-01-01 0:00:00.0 +00:00:00"},
        {"the year 9999", {9999, 12, 31, 0, 0, 0, 0, 0}, "9999-12-31 0:00:00.0 +00:00:00"},
        {"a year of three digits", {999, 2, 3, 4, 5, 6, 0, 0}, "0999-02-03 4:05:06.0 +00:00:00"},
        {"an offset west of UTC", {2026, 3, 5, 9, 7, 2, 0, -(5 * 3600 + 30 * 60)}, "2026-03-05 9:07:02.0 -05:30:00"},
        {"one second west", {2026, 3, 5, 9, 7, 2, 0, -1}, "2026-03-05 9:07:02.0 -00:00:01"},
        {"an offset with seconds", {2026, 3, 5, 9, 7, 2, 0, 14 * 3600 + 59 * 60 + 58}, "2026-03-05 9:07:02.0 +14:59:58"},
    };
    for (const auto& c : cases) EXPECT_EQ(release_date_text(c.date), c.text) << c.what;
}

// ---- UpdateInfo and UpdateProgress ----

TEST(HostUpdateInfo, KeysComeOutAsBodyDateVersion) {
    // `scripted_release` carries neither notes nor a date, so both keys come out as JSON null.
    Release release = scripted_release("1.5.0");
    // `dump()` gives compact text with the keys in body, date, version order.
    EXPECT_EQ(to_json(update_info(release)).dump(), R"({"body":null,"date":null,"version":"1.5.0"})");
    release.notes = "修复若干问题";
    release.date = ReleaseDateTime{2026, 3, 5, 9, 7, 2, 500'000'000, 8 * 3600};
    EXPECT_EQ(to_json(update_info(release)).dump(),
              R"({"body":"修复若干问题","date":"2026-03-05 9:07:02.5 +08:00:00","version":"1.5.0"})");
    release.notes = "";  // empty notes are notes
    // Empty notes still give a string "body", not null.
    EXPECT_EQ(to_json(update_info(release))["body"], "");
}

TEST(HostUpdateProgress, CompactJsonInKeyOrder) {
    // The largest `uint64_t` checks that both counts are written as exact integers:
    // 18446744073709551615, with no rounding through a floating type and no wrap.
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    const std::tuple<std::uint64_t, std::uint64_t, const char*> cases[] = {
        {512, 768, R"({"event":"Progress","data":{"downloaded":512,"total":768}})"},
        {1, 0, R"({"event":"Progress","data":{"downloaded":1,"total":0}})"},
        {max, max, R"({"event":"Progress","data":{"downloaded":18446744073709551615,"total":18446744073709551615}})"},
    };
    for (const auto& [downloaded, total, text] : cases) EXPECT_EQ(update_progress_text(downloaded, total), text);
    EXPECT_EQ(update_downloaded_text(), R"({"event":"Downloaded"})");
}

// ---- the updater's environment ----

TEST(HostUpdateEnvironment, FromTheSettingsThePackageAndTheProgramFile) {
    auto app = make_app();
    // The environment is built from the app's settings and package data plus the running program's
    // path, which becomes `install_path` unchanged.
    auto env = shell::updater_environment(app->context(), "/opt/quz/quz_assistant");
    ASSERT_TRUE(env.ok()) << env.error().message;
    ASSERT_EQ(env->config.endpoints.size(), 1u);
    EXPECT_EQ(env->config.endpoints[0].to_string(),
              "https://api.example.com/api/updates/{{target}}/{{current_version}}");
    EXPECT_EQ(env->current_version.to_string(), "1.4.5");
    EXPECT_EQ(env->target, "linux");
    EXPECT_EQ(env->install_path, "/opt/quz/quz_assistant");
    // An empty program path is refused with an error instead of producing an environment without
    // an install path.
    auto unknown = shell::updater_environment(app->context(), "");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().message, "the running program's file is unknown");
}

// ---- check_for_update ----

void script(MemoryApp& app, const std::function<void(shell::memory::UpdaterScript&)>& change) {
    std::lock_guard lock(app.script_mutex);
    change(app.updater_script);
}

TEST(HostUpdateCheck, Answers) {
    Release full = scripted_release("1.5.0-beta.1");
    full.notes = "说明";
    full.date = ReleaseDateTime{2026, 1, 1, 0, 0, 0, 0, 0};
    // `obtain` is the outcome of asking for an updater (an empty `Status` means success) and
    // `check` is what that updater's check returns.
    struct Case {
        const char* what;
        shell::Status obtain;
        shell::Result<std::optional<Release>> check;
        bool ok;
        Json answer;
    };
    const Case cases[] = {
        {"no newer release", {}, std::optional<Release>(), true, nullptr},
        {"a release without notes and date", {}, std::optional<Release>(scripted_release("2.0.0")), true,
         {{"body", nullptr}, {"date", nullptr}, {"version", "2.0.0"}}},
        {"a release with both", {}, std::optional<Release>(full), true,
         {{"body", "说明"}, {"date", "2026-01-01 0:00:00.0 +00:00:00"}, {"version", "1.5.0-beta.1"}}},
        {"the check fails", {}, shell::Error{"network: connection refused"}, false, "network: connection refused"},
        {"no updater", shell::Error{"the updater is not configured"}, std::optional<Release>(), false,
         "the updater is not configured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto app = make_app();
        script(*app, [&](auto& s) {
            s.obtain.push_back(c.obtain);
            s.checks.push_back(c.check);
        });
        auto result = check_for_update(app);
        ASSERT_EQ(result.ok(), c.ok);
        if (c.ok) EXPECT_EQ(result.value(), c.answer);
        else EXPECT_EQ(result.error().message, c.answer.get<std::string>());
        EXPECT_EQ(app->updaters_alive, 0);  // nothing is kept
    }
}

// An error first and a release second shows that a failed result is not cached and that each call
// obtains a new updater before checking.
TEST(HostUpdateCheck, EveryCallChecksAgain) {
    auto app = make_app();
    script(*app, [](auto& s) {
        s.checks.push_back(shell::Error{"could not reach the update server"});
        s.checks.push_back(std::optional<Release>(scripted_release("1.5.0")));
    });
    auto first = check_for_update(app);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message, "could not reach the update server");
    auto second = check_for_update(app);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value()["version"], "1.5.0");
    // With the "updater" prefix, each call shows as one updater obtained followed by one check.
    EXPECT_EQ(calls(*app, "updater"), (Strings{"updater", "updater.check", "updater", "updater.check"}));
}

// ---- install_update and install_update_simple ----

// A channel that keeps what it is sent; `fail` makes every send fail (the page stopped listening).
struct Page {
    std::mutex mutex;
    std::vector<std::string> messages;  // the texts as sent
    bool fail = false;
    shell::Channel channel() {
        // The lambda captures `this`, so the `Page` must outlive every channel it hands out. The
        // id 7 is checked on each send to show the commands address the channel they were given.
        return shell::Channel(7, [this](std::uint64_t id, std::string m) -> shell::Status {
            EXPECT_EQ(id, 7u);
            std::lock_guard lock(mutex);
            messages.push_back(std::move(m));
            if (fail) return shell::Error{"the page is gone"};
            return {};
        });
    }
};

enum class Command { WithProgress, Simple };

// Runs the command; nothing when it restarted.
std::optional<CommandResult> install(Command command, const std::shared_ptr<MemoryApp>& app, Page& page) {
    try {
        return command == Command::WithProgress ? install_update(app, page.channel()) : install_update_simple(app);
    } catch (const Restarted&) {
        return std::nullopt;
    }
}

// With an empty script the check finds nothing newer, and both commands answer with the host's own
// text instead of an updater error.
TEST(HostUpdateInstall, NothingNewerFailsWithTheHostsTextAndSendsNothing) {
    for (Command command : {Command::WithProgress, Command::Simple}) {
        auto app = make_app();
        Page page;
        auto result = install(command, app, page);
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->ok());
        EXPECT_EQ(result->error().message, "当前已是最新版本");
        EXPECT_TRUE(page.messages.empty());
        EXPECT_TRUE(calls(*app, "updater.download").empty());
        EXPECT_TRUE(calls(*app, "restart").empty());
    }
}

// Each chunk is sent as its own Progress message whose "downloaded" is that chunk's size. A
// missing Content-Length is sent as a total of 0.
TEST(HostUpdateInstall, ProgressPerChunkThenDownloadedThenRestart) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> total;
        std::uint64_t sent_total;
    };
    for (const Case& c : {Case{"no Content-Length", std::nullopt, 0}, Case{"a declared length", 15, 15}}) {
        SCOPED_TRACE(c.what);
        auto app = make_app();
        script(*app, [&](auto& s) {
            s.checks.push_back(std::optional<Release>(scripted_release("1.5.0")));
            s.chunks = {3, 5, 7};
            s.total = c.total;
        });
        Page page;
        EXPECT_FALSE(install(Command::WithProgress, app, page).has_value()) << "it did not restart";
        // Compact, and in this key order: event before data, downloaded before total.
        std::vector<std::string> expected;
        // For example, with a declared length, chunk 5 gives {"downloaded":5,"total":15}; the
        // values are not running sums.
        for (std::uint64_t chunk : {3, 5, 7})
            expected.push_back(R"({"event":"Progress","data":{"downloaded":)" + std::to_string(chunk) +
                               R"(,"total":)" + std::to_string(c.sent_total) + "}}");
        expected.push_back(R"({"event":"Downloaded"})");
        EXPECT_EQ(page.messages, expected);
        // The required order is: obtain an updater, check, download, report the download done,
        // then install.
        EXPECT_EQ(calls(*app, "updater"), (Strings{"updater", "updater.check", "updater.download(1.5.0)",
                                                    "updater.downloaded", "updater.install(1.5.0)"}));
        EXPECT_EQ(app->log.entries().back(), "restart");
        EXPECT_EQ(app->updaters_alive, 0);  // the updater went before the restart
    }
}

// A send failure on the progress channel does not stop the update.
TEST(HostUpdateInstall, APageThatStoppedListeningStillInstallsAndRestarts) {
    auto app = make_app();
    script(*app, [](auto& s) {
        s.checks.push_back(std::optional<Release>(scripted_release("1.5.0")));
        s.chunks = {4, 4};
    });
    Page page;
    page.fail = true;
    EXPECT_FALSE(install(Command::WithProgress, app, page).has_value());
    // Two Progress sends plus one Downloaded send makes 3, and each was tried even though every
    // one failed.
    EXPECT_EQ(page.messages.size(), 3u);  // each send was tried
    EXPECT_EQ(calls(*app, "updater.install").size(), 1u);
    EXPECT_EQ(app->log.entries().back(), "restart");
}

// Each failure answers with the updater's own text and never restarts; only the install-failure
// row reaches `updater.install`.
TEST(HostUpdateInstall, FailuresAnswerTheUpdatersTextAndNothingRestarts) {
    struct Case {
        const char* what;
        std::function<void(shell::memory::UpdaterScript&)> change;
        const char* text;
        bool installs;
    };
    const Case cases[] = {
        {"no updater", [](auto& s) { s.obtain.push_back(shell::Error{"no endpoint"}); }, "no endpoint", false},
        {"the check fails", [](auto& s) { s.checks.push_back(shell::Error{"HTTP 500"}); }, "HTTP 500", false},
        {"a bad signature",
         [](auto& s) {
             s.checks.push_back(std::optional<Release>(scripted_release("1.5.0")));
             s.chunks = {10};
             // The download fails after its only chunk, so Progress may have been sent, but
             // Downloaded must not be.
             s.download_error = "the signature does not verify";
         },
         "the signature does not verify", false},
        {"the install fails",
         [](auto& s) {
             s.checks.push_back(std::optional<Release>(scripted_release("1.5.0")));
             s.install_error = "the program's folder is not writable";
         },
         "the program's folder is not writable", true},
    };
    // Both commands share the same failure rules, so every case runs under each of them.
    for (Command command : {Command::WithProgress, Command::Simple}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            auto app = make_app();
            script(*app, c.change);
            Page page;
            auto result = install(command, app, page);
            ASSERT_TRUE(result.has_value()) << "it restarted";
            ASSERT_FALSE(result->ok());
            EXPECT_EQ(result->error().message, c.text);
            for (const auto& m : page.messages) EXPECT_EQ(Json::parse(m)["event"], "Progress");  // never "Downloaded"
            // Only the "the install fails" row gets as far as `updater.install`, and it calls it
            // exactly once.
            EXPECT_EQ(calls(*app, "updater.install").size(), c.installs ? 1u : 0u);
            EXPECT_TRUE(calls(*app, "restart").empty());
        }
    }
}

// The simple command takes no channel; `page` is only there to show that nothing is sent to it.
TEST(HostUpdateInstall, TheSimpleCommandSendsNothingAndRestarts) {
    auto app = make_app();
    script(*app, [](auto& s) {
        s.checks.push_back(std::optional<Release>(scripted_release("1.5.0")));
        s.chunks = {1, 2};
    });
    Page page;
    EXPECT_FALSE(install(Command::Simple, app, page).has_value());
    EXPECT_TRUE(page.messages.empty());
    EXPECT_EQ(app->log.entries().back(), "restart");
}

// A call with an empty argument object has no `onEvent` channel, so it is answered with an
// argument error before any updater is obtained.
TEST(HostUpdateInstall, AMissingChannelStopsBeforeAnyUpdateWork) {
    auto app = make_app();
    auto reply = std::make_shared<host_test::Reply>();
    ASSERT_TRUE(dispatch_command(host_test::make_call(app, "install_update", Json::object(), reply)));
    // The reply can arrive after `dispatch_command` returns, so the test waits for the shell's
    // pending work to finish first.
    app->wait_idle();
    // The argument error is sent exactly once.
    EXPECT_EQ(reply->count, 1);
    EXPECT_EQ(reply->value, "invalid args `onEvent` for command `install_update`: missing required key");
    EXPECT_TRUE(calls(*app, "updater").empty());
}

// ---- dialogs: the answer's rules ----

TEST(HostUpdateDialogAnswer, AnsweredOnceAndFalseWhenDropped) {
    std::vector<bool> answers;
    {
        shell::DialogAnswer answer([&](bool ok) { answers.push_back(ok); });
        // The copy and the original share one answer, so the first call through either one wins
        // and the later `answer(false)` is ignored.
        auto copy = answer;
        copy(true);
        answer(false);
    }
    EXPECT_EQ(answers, std::vector<bool>{true});
    answers.clear();
    { shell::DialogAnswer answer([&](bool ok) { answers.push_back(ok); }); }
    EXPECT_EQ(answers, std::vector<bool>{false});
}

// The shell's own waiting call blocks its caller until the dialog is answered, so it runs on a
// separate thread here.
TEST(HostUpdateDialogAnswer, WaitingHoldsTheCallerUntilTheAnswer) {
    auto app = make_app();
    shell::MessageDialog d;
    d.title = "t";
    d.message = "m";
    std::promise<bool> result;
    // the shell's own way to wait, on the dialog the in-memory shell keeps open
    std::thread caller([&] { result.set_value(app->App::show_message_dialog_and_wait(d)); });
    // The test waits until the dialog is registered, because the answer can only be given to a
    // dialog that exists.
    wait_until([&] { return app->dialogs().size() == 1; });
    auto answered = result.get_future();
    // A zero-length wait that times out shows the caller is still blocked before the answer.
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    app->answer_dialog(0, true);
    EXPECT_TRUE(answered.get());
    caller.join();
    // The in-memory shell records the dialog as a plain, non-waiting one, since the blocking
    // happened in `App`'s own code.
    EXPECT_FALSE(app->dialogs()[0].waited);
}

}  // namespace
