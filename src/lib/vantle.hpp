// The desktop host.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/shell.hpp"

namespace vantle {

// Starts the host and runs its event loop until the application quits. Every start-up failure
// writes its report to standard error and ends the process with status 101.
void run();

inline constexpr int kStartupFailure = 101;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it. A failure (the
// thread cannot be created, or `build` throws) is an error whose text is the report.
shell::Result<config::AppContext> build_context_on_thread(const std::function<config::AppContext()>& build);

// Every handler and command that acts on the main window looks it up by this label each time.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMainTray = "main-tray";

// ---- handlers that start-up installs ----

// Window events of every window: a close request is prevented and the asking window hidden.
void handle_window_close(shell::Window& window, const shell::WindowEvent& event);
// Run events: a reopen shows and focuses the main window; everything else is ignored.
void handle_reopen(const shell::AppHandle& app, const shell::RunEvent& event);
// Single-instance callback (asynchronous runtime): unminimizes, shows and focuses the main
// window; the second launch's arguments and working directory are ignored.
void handle_second_instance(const shell::AppHandle& app, std::vector<std::string> args, std::string cwd);
// Tray events of "main-tray": the release of the left button brings the main window forward.
void handle_tray_click(const shell::AppHandle& app, const shell::TrayEvent& event);
// The command handler: routes the eight host commands; false for any other name.
bool dispatch_command(const std::shared_ptr<shell::Invoke>& call);
// The set-up hook: title bar of the main window, menu bar, menu and tray handlers.
shell::Status setup_app(const shell::AppHandle& app);

// ---- main window set-up ----

// Moves the close, miniaturize and (when present) zoom buttons by +10/+10. A missing close or
// miniaturize button moves nothing. Fails only when the window has no native window.
shell::Status offset_traffic_lights(shell::Window& window);

// ---- menu bar ----

// The About panel's year: the current UTC calendar year, 2026 for a clock before 1970.
int about_year(std::chrono::system_clock::time_point now);
// The About panel's metadata: the package's name and version, and the rights notice of
// `rights_holder` with the year of `now`.
shell::AboutMetadata about_metadata(std::chrono::system_clock::time_point now, const config::PackageInfo& package,
                                    std::string_view rights_holder);
// The Chinese menu bar, or the first error of any part's creation (parts made so far are
// released). Main thread.
shell::Result<shell::MenuPtr> build_chinese_menu(shell::App& app);
shell::Result<shell::MenuPtr> build_chinese_menu(shell::App& app, std::chrono::system_clock::time_point now);
// Chosen custom items: "new-chat" tells the page, "check-update" starts the update dialog flow.
void handle_menu_event(const shell::AppHandle& app, const std::string& id);

// ---- host commands ----

// Success is the command's JSON value; failure is the text the page receives.
using CommandResult = shell::Result<shell::Json>;

shell::Status show_main_window(shell::App& app);
shell::Status hide_main_window(shell::App& app);
shell::Status set_new_chat_enabled(shell::App& app, bool enabled);
// The first custom item with id "new-chat", depth-first in menu order; submenus that cannot be
// listed are skipped. Null when there is none.
shell::MenuItemPtr find_menu_item(const std::vector<shell::MenuItemPtr>& entries);

// Paths of the files on the pasteboard, else of the PNG picture saved to a new file, else
// nothing; never fails.
using Clock = std::function<std::chrono::system_clock::time_point()>;
std::vector<std::string> read_clipboard_files(shell::App& app);
std::vector<std::string> read_clipboard_files(shell::Pasteboard& pasteboard, const std::string& temp_dir,
                                              const Clock& clock);
// The temporary directory: TMPDIR when set and not empty, else "/tmp".
std::string temporary_directory();
// The name of a saved picture: "粘贴图片-<milliseconds since 1970, 0 before>.png".
std::string pasted_picture_name(std::chrono::system_clock::time_point now);

// The three-line report on "auth.json" in the application-data directory.
CommandResult read_auth_file(const shell::AppHandle& app);

// ---- updates ----

// What check_for_update answers when there is a newer release; as JSON its keys come out in
// the order body, date, version.
struct UpdateInfo {
    std::optional<std::string> body;  // the release notes; null when there are none
    std::optional<std::string> date;  // the publication date-time in its text form; null when none
    std::string version;
};
shell::Json to_json(const UpdateInfo& info);
UpdateInfo update_info(const shell::Release& release);

// The text form of a publication date-time: "2026-03-05 9:07:02.5 +08:00:00" (the year with at
// least four digits and a "+" from 10000 on; the hour without a leading zero; the nanoseconds
// with their trailing zeros stripped, "0" for none; the offset with hours, minutes, seconds).
std::string release_date_text(const shell::ReleaseDateTime& date);

// The updater's check: an update, nothing (no newer release), or the failure's text.
shell::Result<std::optional<UpdateInfo>> check_update(shell::App& app);

// The install commands' progress messages, compact JSON with the keys in this order:
// {"event":"Progress","data":{"downloaded":<chunk length>,"total":<declared length or 0>}}
// and {"event":"Downloaded"}.
std::string update_progress_text(std::uint64_t downloaded, std::uint64_t total);
std::string update_downloaded_text();

// The host's own text for an install that finds nothing to install.
inline constexpr std::string_view kAlreadyLatest = "当前已是最新版本";

// Asynchronous commands. The install commands restart the application when they succeed and
// never return then.
CommandResult check_for_update(const shell::AppHandle& app);
CommandResult install_update(const shell::AppHandle& app, shell::Channel on_event);
CommandResult install_update_simple(const shell::AppHandle& app);

// The menu's update flow. Its log lines go to `log` (without their line end); the flow that
// the menu starts writes them to standard output, each with a line end, flushed at once.
using UpdateLog = std::function<void(const std::string& line)>;
void check_update_dialog(shell::AppHandle app);
void check_update_dialog(const shell::AppHandle& app, const UpdateLog& log);
// Writes one line and its line end to standard output and flushes it.
void write_stdout_line(const std::string& line);

}  // namespace vantle
