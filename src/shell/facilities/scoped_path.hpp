// Paths the page names, walked and checked the way the file-system facility checks them.
//
// A path is checked twice: as the page wrote it (normalised), and where it really leads. The
// second form comes from a walk from "/" one component at a time on open folders: each folder
// is opened without following a link, and a link met on the way is read and its target walked
// in its place (at most 40 links). The walk ends holding the folder of the last component open,
// so the command then works on that folder and that name (openat, mkdirat, unlinkat, always
// with O_NOFOLLOW): what is checked is what is opened, and a link put in place after the check
// makes the open fail instead of being followed.
//
// Any thread.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/permissions.hpp"
#include "src/shell/shell.hpp"

namespace vantle::shell::facilities {

// A file descriptor, closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

private:
    int fd_;
};

// Where a path leads.
struct Walk {
    Fd dir;                         // the deepest folder reached (opened with O_PATH)
    std::vector<std::string> rest;  // what is left to walk: just the last component once `error` is 0
    std::string resolved;           // the folders walked, then `rest` joined lexically
    int error = 0;                  // the errno that stopped the walk before the last component's folder
    bool exists = false;            // error 0: the last component exists (then `last` is its lstat)
    struct stat last {};

    bool reached() const noexcept { return error == 0; }
    // The last component; error 0 only. "." when the path is "/".
    const std::string& name() const { return rest.front(); }
};

// Walks the normalised absolute path `path`. With `follow_last` a link in the last place is
// followed as well; without, the walk ends at the link itself.
Walk walk_path(std::string_view path, bool follow_last);

// What the page may touch: the call's scope, the paths the user picked or dropped, and the
// program's own folders (the application-data folder, as App::app_data_dir() names it and
// where it really lies).
class PathGate {
public:
    PathGate(config::AccessScope scope, const config::ScopeExtensions* picked, const AppHandle& app);
    bool admits(std::string_view path) const;

    // The page's path `raw` checked as written and, walked, where it leads. Nothing (and the
    // refusal, or an argument error for a path that is not absolute, in *refusal) when either
    // form is refused; a refused path gets that answer whether it exists or not. A walk that
    // stopped early (error set) is returned too: the scope admits where it would lead.
    std::optional<Walk> check(std::string_view raw, bool follow_last, std::string* refusal,
                              bool* bad_argument = nullptr) const;

private:
    config::AccessScope scope_;
    const config::ScopeExtensions* picked_;
    config::ScopeExtensions none_;
    std::vector<std::string> own_folders_;
};

// The scope the permission set gives the file-system plug-in as a whole (its global scope): what
// a command outside the "fs" group that touches files (pictures by path, revealing an item) is
// held to. Empty when the application or the entry is missing.
config::AccessScope fs_global_scope(const AppHandle& app);

// Opens the walk's last component (which must be a regular file, existing or, with O_CREAT, to
// be made) with `flags` and O_NOFOLLOW; a FIFO or a device is refused before it is opened.
// Fails with the reason.
Result<Fd> open_regular_at(const Walk& walk, int flags, mode_t mode = 0666);

// Reads a whole open regular file; fails when it is longer than `max` bytes.
Result<std::string> read_all(const Fd& fd, std::uint64_t max);

}  // namespace vantle::shell::facilities
