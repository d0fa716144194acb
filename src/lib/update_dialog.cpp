// The menu's update flow: check, ask, check again, download, verify, install, restart. Every
// outcome ends in a message dialog or the restart; most steps write a log line.
#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

const std::string kPrefix = "[updater] ";

shell::MessageDialog dialog(std::string title, std::string message) {
    shell::MessageDialog d;
    d.title = std::move(title);
    d.message = std::move(message);
    return d;
}

}  // namespace

void check_update_dialog(const shell::AppHandle& app, const UpdateLog& log) {
    // the first check; its failure and "no update" do not hold the flow
    auto first = check_update(*app);
    if (!first) {
        app->show_message_dialog(dialog("检查更新", "检查更新失败：" + first.error().message), {});
        return;
    }
    if (!first.value()) {
        app->show_message_dialog(dialog("检查更新", "当前没有可用的更新。"), {});
        return;
    }

    // ask
    const std::string version = first.value()->version;
    log(kPrefix + "发现新版本 " + version + "，弹确认框");
    auto confirm = dialog("发现新版本", "发现新版本 " + version + "，是否立即更新？");
    confirm.ok_cancel = shell::MessageDialog::Buttons{"立即更新", "取消"};
    if (!app->show_message_dialog_and_wait(std::move(confirm))) {
        log(kPrefix + "用户取消更新");
        return;
    }
    log(kPrefix + "用户确认更新，开始下载安装");

    // every failure from here on: its log line, then a dialog the flow waits for
    auto fail = [&](const std::string& title, const std::string& message) {
        log(kPrefix + message);
        (void)app->show_message_dialog_and_wait(dialog(title, message));
    };

    // a new updater and the second check
    auto updater = app->updater();
    if (!updater) return fail("更新失败", "初始化更新器失败：" + updater.error().message);
    auto second = updater.value()->check();
    if (!second) return fail("更新失败", "获取更新失败：" + second.error().message);
    if (!second.value()) {
        log(kPrefix + "二次检查：无更新");
        (void)app->show_message_dialog_and_wait(dialog("检查更新", std::string(kAlreadyLatest)));
        return;
    }

    // what the second check found is what gets installed
    log(kPrefix + "检测到更新，下载安装中");
    auto installed = updater.value()->download_and_install(*second.value(), {}, {});
    if (!installed) return fail("更新失败", "下载更新失败：" + installed.error().message);
    log(kPrefix + "下载安装完成，重启");
    updater.value().reset();
    app->restart();
}

void check_update_dialog(shell::AppHandle app) { check_update_dialog(app, write_stdout_line); }

}  // namespace vantle
