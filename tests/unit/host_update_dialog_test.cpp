// The menu's update flow against the in-memory shell: each run's dialogs, log lines and end.
#include <gtest/gtest.h>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using host_test::calls;
using host_test::make_app;
using shell::Release;
using shell::memory::MemoryApp;
using shell::memory::Restarted;
using shell::memory::scripted_release;
using shell::memory::UpdaterScript;
using Strings = std::vector<std::string>;

// Wraps `scripted_release` in an optional so it can be placed in the script's `checks` list next
// to errors and "no release" entries.
std::optional<Release> offer(const char* version) { return scripted_release(version); }

// The run's dialogs ("dialog ..."), their answers, its log lines ("log ...") and the restart,
// in order.
Strings run_flow(const std::shared_ptr<MemoryApp>& app, bool restarts) {
    // The in-memory shell ends a restart by throwing `Restarted`, so a finished
    // `check_update_dialog` call and a caught exception are the two ways a run can end; each
    // asserts the other was not expected.
    try {
        // The "log " prefix keeps the flow's own log lines apart from everything else the shell
        // writes to the same log.
        check_update_dialog(app, [&](const std::string& line) { app->log.add("log " + line); });
        EXPECT_FALSE(restarts) << "the run ended without the restart";
    } catch (const Restarted&) {
        EXPECT_TRUE(restarts) << "the run restarted";
    }
    Strings out;
    // `rfind(x, 0) == 0` is a prefix test, so "dialog" also keeps the "dialog answered ..." lines,
    // while updater calls and other entries are dropped.
    for (auto& e : app->log.entries())
        if (e.rfind("dialog", 0) == 0 || e.rfind("log ", 0) == 0 || e == "restart") out.push_back(e);
    return out;
}

// The first check's log line when it offers 1.5.0; every row that gets past the first check starts
// with it.
const std::string kFound = "log [updater] 发现新版本 1.5.0，弹确认框";
// The question dialog: title, message and two button labels joined by "|", marked "(waits)"
// because the run blocks until it is answered.
const std::string kAsk = "dialog 发现新版本|发现新版本 1.5.0，是否立即更新？|立即更新|取消 (waits)";
const std::string kConfirmed = "log [updater] 用户确认更新，开始下载安装";

// One row of the table: how the updater is scripted, how the question is answered, the filtered
// log expected from `run_flow`, and whether the run ends in a restart.
struct FlowRun {
    const char* what;
    std::function<void(UpdaterScript&)> script;
    bool confirm;  // the user's answer to the question; every other dialog is closed with its one button
    Strings expected;
    // Only the "success" row sets this; every failure ends with `check_update_dialog` returning
    // normally.
    bool restarts = false;
};

TEST(HostUpdateDialog, Runs) {
    const FlowRun runs[] = {
        {"the first check fails",
         [](auto& s) { s.checks.push_back(shell::Error{"could not reach the update server"}); },
         true,
         {"dialog 检查更新|检查更新失败：could not reach the update server"}},
        {"no updater at the first check",
         [](auto& s) { s.obtain.push_back(shell::Error{"the updater is not configured"}); },
         true,
         {"dialog 检查更新|检查更新失败：the updater is not configured"}},
        {"nothing newer", [](auto&) {}, true, {"dialog 检查更新|当前没有可用的更新。"}},
        {"the user cancels",
         [](auto& s) { s.checks.push_back(offer("1.5.0")); },
         false,
         {kFound, kAsk, "dialog answered cancel", "log [updater] 用户取消更新"}},
        {"no updater after the confirmation",
         [](auto& s) {
             // `obtain` is consumed once per updater the flow asks for: the empty `Status` lets
             // the first check through, and the error hits the second request made after the
             // confirmation.
             s.obtain = {shell::Status{}, shell::Error{"boom"}};
             s.checks.push_back(offer("1.5.0"));
         },
         true,
         {kFound, kAsk, "dialog answered ok", kConfirmed, "log [updater] 初始化更新器失败：boom",
          "dialog 更新失败|初始化更新器失败：boom (waits)", "dialog answered ok"}},
        {"the second check fails",
         [](auto& s) { s.checks = {offer("1.5.0"), shell::Error{"HTTP 502"}}; },
         true,
         {kFound, kAsk, "dialog answered ok", kConfirmed, "log [updater] 获取更新失败：HTTP 502",
          "dialog 更新失败|获取更新失败：HTTP 502 (waits)", "dialog answered ok"}},
        {"the update is gone at the second check",
         [](auto& s) { s.checks = {offer("1.5.0"), std::optional<Release>()}; },
         true,
         {kFound, kAsk, "dialog answered ok", kConfirmed, "log [updater] 二次检查：无更新", "dialog 检查更新|当前已是最新版本 (waits)",
          "dialog answered ok"}},
        {"a bad signature",
         [](auto& s) {
             // Two checks are scripted because the flow checks again after the confirmation; the
             // first check feeds the question and the second feeds the download.
             s.checks = {offer("1.5.0"), offer("1.5.0")};
             s.download_error = "the signature does not verify";
         },
         true,
         {kFound, kAsk, "dialog answered ok", kConfirmed, "log [updater] 检测到更新，下载安装中",
          "log [updater] 下载更新失败：the signature does not verify",
          "dialog 更新失败|下载更新失败：the signature does not verify (waits)", "dialog answered ok"}},
        {"the install fails",
         [](auto& s) {
             s.checks = {offer("1.5.0"), offer("1.5.0")};
             // An install error is logged and shown with the same prefix as the bad-signature row,
             // so the two rows differ only in the message text.
             s.install_error = "no space left on device";
         },
         true,
         {kFound, kAsk, "dialog answered ok", kConfirmed, "log [updater] 检测到更新，下载安装中",
          "log [updater] 下载更新失败：no space left on device",
          "dialog 更新失败|下载更新失败：no space left on device (waits)", "dialog answered ok"}},
        {"success",
         [](auto& s) { s.checks = {offer("1.5.0"), offer("1.5.0")}; },
         true,
         {kFound, kAsk, "dialog answered ok", kConfirmed, "log [updater] 检测到更新，下载安装中", "log [updater] 下载安装完成，重启",
          "restart"},
         true},
    };
    // Each row gets a fresh app, so the script, the log and `updaters_alive` start clean for every
    // run.
    for (const FlowRun& run : runs) {
        SCOPED_TRACE(run.what);
        auto app = make_app();
        {
            // The script is changed under `script_mutex`, the same lock every other test takes
            // before touching `updater_script`.
            std::lock_guard lock(app->script_mutex);
            run.script(app->updater_script);
        }
        // `ok_cancel` is an optional, so only the two-button question gets the row's answer; every
        // one-button dialog is answered true.
        app->user = [&](const shell::MessageDialog& d) { return d.ok_cancel ? run.confirm : true; };
        EXPECT_EQ(run_flow(app, run.restarts), run.expected);
        if (run.restarts) {
            // A restarting run must reach `updater.install` exactly once before the restart.
            EXPECT_EQ(calls(*app, "updater.install").size(), 1u);
        }
        // Every updater the run obtained has been released by its end, whether it failed, was
        // cancelled or restarted.
        EXPECT_EQ(app->updaters_alive, 0);
    }
}

// Asks about 1.5.0 but scripts 1.6.0 for the second check, to show that the download and install
// use the second check's release.
TEST(HostUpdateDialog, WhatTheSecondCheckFoundIsInstalled) {
    auto app = make_app();
    {
        std::lock_guard lock(app->script_mutex);
        app->updater_script.checks = {offer("1.5.0"), offer("1.6.0")};
    }
    app->user = [](const shell::MessageDialog&) { return true; };
    auto log = run_flow(app, true);
    // `log[0]` is `kFound`, so `log[1]` is the question, which still names 1.5.0.
    EXPECT_EQ(log[1], kAsk);  // the first check's version is the one asked about
    // The prefix includes "(" so the separate "updater.downloaded" call does not match.
    EXPECT_EQ(calls(*app, "updater.download("), Strings{"updater.download(1.6.0)"});
    EXPECT_EQ(calls(*app, "updater.install"), Strings{"updater.install(1.6.0)"});
}

// A failed first check and a first check with nothing newer both show a one-button dialog and
// return without blocking on it.
TEST(HostUpdateDialog, TheFirstOutcomesDoNotWaitForTheirDialog) {
    for (bool fails : {false, true}) {
        auto app = make_app();
        if (fails) {
            std::lock_guard lock(app->script_mutex);
            app->updater_script.checks.push_back(shell::Error{"offline"});
        }
        run_flow(app, false);  // returns while the dialog is still open
        auto dialogs = app->dialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_FALSE(dialogs[0].waited);
        EXPECT_TRUE(dialogs[0].dialog.title == "检查更新");
        EXPECT_FALSE(dialogs[0].dialog.ok_cancel.has_value());  // the facility's one OK button
        app->answer_dialog(0, true);  // closing it later changes nothing
        // Answering the dialog late adds no "dialog answered" line, so the last entry is still the
        // dialog's own "title|message" line, with no "(waits)" marker.
        EXPECT_EQ(app->log.entries().back(), "dialog " + dialogs[0].dialog.title + "|" + dialogs[0].dialog.message);
    }
}

// Choosing the menu item twice starts two independent runs, each with its own check and its own
// dialog.
TEST(HostUpdateDialog, EachMenuChoiceStartsARun) {
    auto app = make_app();
    app->on_menu_event(handle_menu_event);  // as the set-up hook installs it
    app->choose_menu_item("check-update");
    app->choose_menu_item("check-update");
    app->wait_idle();  // both runs ended with their dialogs still up
    auto dialogs = app->dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    for (const auto& d : dialogs) EXPECT_EQ(d.dialog.message, "当前没有可用的更新。");
    // Each run did its own check; nothing from the first run was reused.
    EXPECT_EQ(calls(*app, "updater.check").size(), 2u);
}

}  // namespace
