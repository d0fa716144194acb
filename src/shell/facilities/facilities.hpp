// The display-free facilities behind the page's plug-in commands: the file system ("fs"), path
// helpers ("path"), launch at login ("autostart"), the opener ("opener") and the table of
// resources the page holds by id ("resources").
//
// Each add_*_commands() registers its group's commands on a Facilities object; the deps carry
// what differs between the desktop and a test. The argument shape and the result of every
// command are listed in a table at the top of its source file (fs.cpp, path.cpp,
// autostart.cpp, opener.cpp, resources.cpp). Arguments are the JSON object the page sends,
// with camelCase keys. A failing command is rejected with a plain text.
//
// Threads: the commands may be called from any thread. Those that touch the file system or
// start another program do their work as a task of the application's asynchronous runtime
// (App::spawn) and answer from there; the path helpers answer at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"
#include "src/shell/bridge.hpp"
#include "src/shell/updater.hpp"
#include "src/shell/result.hpp"

namespace vantle::shell::facilities {

// ---- resources: what the page holds by id ----

// Something the page refers to by a resource id: a file handle, a line reader.
class Resource {
public:
    virtual ~Resource() = default;
};

// The resources of every window, each under an id unique in the process. A window sees and
// closes only its own. Any thread.
class ResourceTable {
public:
    // At most this many resources per window; more is refused so a page cannot exhaust the
    // process's file descriptors.
    static constexpr std::size_t kMaxPerOwner = 256;

    // The new resource's id, or nothing when the owner already holds kMaxPerOwner.
    std::optional<std::uint32_t> add(std::string_view owner, std::shared_ptr<Resource> resource);
    // The owner's resource with this id, if it is a T.
    template <class T>
    std::shared_ptr<T> get(std::string_view owner, std::uint32_t rid) const {
        return std::dynamic_pointer_cast<T>(find(owner, rid));
    }
    // Releases the resource; false when the owner holds no such id.
    bool close(std::string_view owner, std::uint32_t rid);
    // Releases everything a window holds (its page went away).
    void forget_owner(std::string_view owner);
    std::size_t size() const;

private:
    std::shared_ptr<Resource> find(std::string_view owner, std::uint32_t rid) const;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::uint32_t>, std::shared_ptr<Resource>, std::less<>> items_;
    std::map<std::string, std::size_t, std::less<>> counts_;
    std::uint32_t next_id_ = 1;
};

// "plugin:resources|close".
void add_resources_commands(Facilities& facilities, std::shared_ptr<ResourceTable> resources);

// ---- fs ----

// The largest file the file system reads whole, and the longest line its line reader returns:
// FsDeps::max_read_bytes by default, and the cap of every other command that reads a file the
// page names (a picture by its path).
inline constexpr std::uint64_t kMaxReadBytes = 64ull << 20;

struct FsDeps {
    // Open handles and line readers; the same table that add_resources_commands() closes.
    std::shared_ptr<ResourceTable> resources;
    // The files and folders the user picked in a dialog or dropped on a window. Paths are
    // checked after their symbolic links are resolved, so the shell should record a picked
    // path in its resolved form (std::filesystem::canonical) as well as the form shown.
    std::shared_ptr<const config::ScopeExtensions> picked_or_dropped;
    // The largest file read_file and read_text_file read, and the longest line the line
    // reader returns; a bigger one fails instead of filling memory.
    std::uint64_t max_read_bytes = kMaxReadBytes;
};

void add_fs_commands(Facilities& facilities, FsDeps deps);

// The whole regular file at the page's path `path`, checked and read the way plugin:fs|read_file
// does it, under the scope the permission set gives the file-system plug-in as a whole, the
// picked or dropped paths and the application's data folder. A FIFO, a device or a file larger
// than `max_bytes` fails at once. Fails with the same texts as read_file ("forbidden path: ..."
// or "failed to read file at path: ..."). Any thread; it reads, so not the main one.
Result<std::string> read_file_in_fs_scope(const AppHandle& app, const config::ScopeExtensions* picked,
                                          const std::string& path, std::uint64_t max_bytes = kMaxReadBytes);

// ---- path ----

// What asking for a folder the system does not name fails with, App::app_data_dir() among them.
inline constexpr const char* kUnknownPath = "unknown path";

// The user's folders; nothing for one the system does not name.
struct UserDirs {
    std::optional<std::string> home, temp, download, desktop, documents, pictures, videos;
};

struct PathDeps {
    UserDirs user_dirs;  // the application-data folder comes from App::app_data_dir()
};

void add_path_commands(Facilities& facilities, PathDeps deps);

// The POSIX path helpers behind the "path" commands, on "/"-separated text; no file-system
// access (resolve alone reads the working folder when no argument is absolute).
namespace posix_path {
std::string normalize(std::string_view path);        // "" -> ".", keeps one trailing "/"
std::string join(const std::vector<std::string>& parts);  // empty parts skipped; none -> "."
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd);
std::string dirname(std::string_view path);          // "/" -> "/", "a" -> ".", "/a/b/" -> "/a"
std::string basename(std::string_view path, std::string_view ext = {});
std::string extname(std::string_view path);          // without the dot: "a.tar.gz" -> "gz"
bool is_absolute(std::string_view path);
}  // namespace posix_path

// ---- autostart ----

// Where the desktop keeps what starts at login: at most one entry per application, named by
// its identifier. Each backend's platform layer has one; calls come on a worker thread.
class LoginItems {
public:
    virtual ~LoginItems() = default;
    // Starts `argv` (the program's absolute path first) at login under the shown `name`,
    // replacing whatever entry `identifier` had.
    virtual Status add(const std::string& identifier, const std::string& name,
                       const std::vector<std::string>& argv) = 0;
    // Removes the entry of `identifier`; none is fine.
    virtual Status remove(const std::string& identifier) = 0;
    // Whether the entry of `identifier` is in effect and starts `executable`.
    virtual bool starts(const std::string& identifier, const std::string& executable) = 0;
};

struct AutostartDeps {
    // Null when the desktop has no place for such entries.
    std::shared_ptr<LoginItems> items;
    // The absolute path of this program, and the arguments a launch at login adds.
    std::string executable;
    std::vector<std::string> args;
};

void add_autostart_commands(Facilities& facilities, AutostartDeps deps);

// ---- opener ----

struct OpenerDeps {
    // Hands an address to the system's default handler, or to the application `with` names
    // (a desktop-entry id such as "org.gnome.Epiphany"). Called on a worker thread.
    std::function<Status(const std::string& url, const std::optional<std::string>& with)> open_uri;
    // Shows the items, given as absolute paths, in the file manager. Called on a worker thread.
    std::function<Status(const std::vector<std::string>& paths)> reveal_items;
    // What the user picked or dropped: revealing an item takes the file system's scope, these
    // paths included (the same object as FsDeps::picked_or_dropped).
    std::shared_ptr<const config::ScopeExtensions> picked_or_dropped;
};

void add_opener_commands(Facilities& facilities, OpenerDeps deps);

// ---- updater ----

// "plugin:updater|check", "download", "install" and "download_and_install" (table in
// updater_commands.cpp); updates found are resources of the calling window.
void add_updater_commands(Facilities& facilities, std::shared_ptr<ResourceTable> resources);

}  // namespace vantle::shell::facilities
