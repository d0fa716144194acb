/*
 * Carries out the checked path walk: split breaks a path into components, walk_path resolves them
 * from "/" against folder descriptors held in Fd objects, and PathGate compares both the written
 * and the walked form with the scope. open_regular_at then opens the walk's last name relative to
 * the folder the walk kept open, and read_all drains that descriptor up to a cap.
 * read_file_in_fs_scope chains gate, walk, open and read for callers that only need a file's bytes
 * under the "fs" global scope. Each call builds its own gate and walk; nothing is shared between
 * calls.
 */
#include "src/shell/facilities/scoped_path.hpp"

#include "src/shell/facilities/facilities.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace vantle::shell::facilities {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// The non-empty components of a "/"-separated text.
std::deque<std::string> split(std::string_view path) {
    std::deque<std::string> out;
    std::size_t i = 0;
    // The loop also runs when i equals the size, so a text without a trailing "/" still yields its
    // final component; the empty pieces of "//" or of a leading or trailing "/" are skipped, so
    // "/a//b/" gives "a", "b" and "" or "/" gives nothing.
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The target of the link `name` in the folder `dir`; nothing (errno set) on failure.
std::optional<std::string> read_link(int dir, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        // readlinkat does not say when it cut a target short, so only a count below the buffer
        // size proves the target is whole. The buffer starts at 256 bytes and doubles up to 65536,
        // so the longest target accepted is 65535 bytes.
        if (std::size_t(n) < target.size()) {
            target.resize(std::size_t(n));
            return target;
        }
        if (target.size() >= 1 << 16) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    // The self-check keeps a self-move from closing the descriptor it would then keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Walk walk_path(std::string_view path, bool follow_last) {
    Walk walk;
    // dirs always holds one more entry than names, and dirs.back() is the folder the next pending
    // component is looked up in.
    std::vector<Fd> dirs;  // "/" and then each folder of `names`
    std::vector<std::string> names;
    std::deque<std::string> pending = split(path);
    dirs.emplace_back(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dirs.back().valid()) walk.error = errno;
    // Counts every link followed over the whole walk, links inside other links' targets included.
    int links = 0;
    while (walk.error == 0 && !pending.empty()) {
        const std::string& part = pending.front();
        if (part == ".") {
            pending.pop_front();
            continue;
        }
        if (part == "..") {  // only from a link's target: the paths themselves come normalised
            pending.pop_front();
            // Dropping the last folder walked resolves ".." against the folder that really holds
            // the link, not against its text; at "/" it stays at "/".
            if (!names.empty()) {
                names.pop_back();
                dirs.pop_back();
            }
            continue;
        }
        // Expanding a link puts components in front, so a component that was last may stop being
        // last.
        const bool last = pending.size() == 1;
        struct stat st {};
        // A missing last component is not an error: exists stays false, so a create can follow; a
        // missing folder on the way stops the walk with ENOENT.
        if (::fstatat(dirs.back().get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!(last && errno == ENOENT)) walk.error = errno;
            break;
        }
        if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
            if (++links > kMaxLinks) {
                walk.error = ELOOP;
                break;
            }
            auto target = read_link(dirs.back().get(), part);
            // An empty target leads nowhere and stops the walk with ENOENT.
            if (!target || target->empty()) {
                walk.error = target ? ENOENT : errno;
                break;
            }
            pending.pop_front();
            // An absolute target restarts from the root descriptor, which dirs keeps as its first
            // entry.
            if ((*target)[0] == '/') {
                names.clear();
                dirs.resize(1);
            }
            auto parts = split(*target);
            // The target's components go before what remained: walking "/a/l/c" with l pointing to
            // "x/y" leaves "x", "y", "c" pending, looked up from /a.
            pending.insert(pending.begin(), parts.begin(), parts.end());
            continue;
        }
        if (last) {
            walk.exists = true;
            walk.last = st;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            walk.error = ENOTDIR;
            break;
        }
        // O_NOFOLLOW makes the open fail if the component became a link after the fstatat above.
        Fd next(::openat(dirs.back().get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            walk.error = errno;
            break;
        }
        dirs.push_back(std::move(next));
        names.push_back(part);
        pending.pop_front();
    }
    if (walk.error == 0 && pending.empty()) {
        // The path ends on a folder already walked: "/" itself, or a link to a folder above.
        if (names.empty()) {
            // "/" has no parent, so the name is "." looked up in "/" itself.
            pending.emplace_back(".");
        } else {
            // The deepest folder becomes the last name again, looked up in its parent, so dir and
            // rest take the same shape as in any other finished walk.
            pending.push_back(std::move(names.back()));
            names.pop_back();
            dirs.pop_back();
        }
        if (::fstatat(dirs.back().get(), pending.front().c_str(), &walk.last, AT_SYMLINK_NOFOLLOW) == 0)
            walk.exists = true;
        else if (errno != ENOENT)
            walk.error = errno;
    }
    // On an error rest holds everything not yet walked, the failing component included, so
    // resolved still names the whole path the walk was heading for; check compares that with the
    // scope.
    std::string text;
    for (const auto& name : names) text += "/" + name;
    for (const auto& part : pending) text += "/" + part;
    walk.resolved = config::normalize_path(text.empty() ? "/" : text).value_or("/");
    walk.rest.assign(pending.begin(), pending.end());
    walk.dir = std::move(dirs.back());
    return walk;
}

PathGate::PathGate(config::AccessScope scope, const config::ScopeExtensions* picked, const AppHandle& app)
    : scope_(std::move(scope)), picked_(picked ? picked : &none_) {
    // Without an application or its data folder, own_folders_ stays empty and only the scope and
    // the picked paths admit anything.
    if (!app) return;
    auto dir = app->app_data_dir();
    auto folder = dir ? config::normalize_path(dir.value()) : std::nullopt;
    if (!folder) return;
    own_folders_.push_back(*folder);
    // Where the folder really lies, should a link lead there.
    Walk real = walk_path(*folder, true);
    if (real.resolved != *folder) own_folders_.push_back(real.resolved);
}

bool PathGate::admits(std::string_view path) const {
    return config::admitted_path(scope_, path, *picked_, own_folders_).has_value();
}

std::optional<Walk> PathGate::check(std::string_view raw, bool follow_last, std::string* refusal,
                                    bool* bad_argument) const {
    // The written form is checked before anything on disk is touched, so a refused path is refused
    // without being looked up.
    auto lexical = config::normalize_path(raw);
    if (!lexical) {
        if (bad_argument) *bad_argument = true;
        if (refusal) *refusal = "expected an absolute path";
        return std::nullopt;
    }
    if (!admits(*lexical)) {
        if (refusal) *refusal = config::path_refused_message(raw);
        return std::nullopt;
    }
    Walk walk = walk_path(*lexical, follow_last);
    // The second check catches a link that leads out of what the scope admits.
    if (!admits(walk.resolved)) {
        if (refusal) *refusal = config::path_refused_message(raw);
        return std::nullopt;
    }
    return walk;
}

config::AccessScope fs_global_scope(const AppHandle& app) {
    if (!app) return {};
    const auto& scopes = app->context().permissions.global_scopes;
    auto it = scopes.find("fs");
    return it == scopes.end() ? config::AccessScope{} : it->second;
}

Result<Fd> open_regular_at(const Walk& walk, int flags, mode_t mode) {
    // The type from the walk's lstat refuses a folder, FIFO or device before any open.
    if (!walk.reached()) return Error{std::strerror(walk.error)};
    if (walk.exists && S_ISDIR(walk.last.st_mode)) return Error{std::strerror(EISDIR)};
    if (walk.exists && !S_ISREG(walk.last.st_mode)) return Error{"not a regular file"};
    // O_NONBLOCK keeps an open from hanging should a FIFO have been put in place after the walk;
    // fstat then checks what was really opened, and the flag is cleared for normal reads.
    Fd fd(::openat(walk.dir.get(), walk.name().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
    if (!fd.valid()) return Error{std::strerror(errno)};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return Error{std::strerror(errno)};
    if (S_ISDIR(st.st_mode)) return Error{std::strerror(EISDIR)};
    if (!S_ISREG(st.st_mode)) return Error{"not a regular file"};
    int fl = ::fcntl(fd.get(), F_GETFL);
    if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return Error{std::strerror(errno)};
    return fd;
}

// Reads 64 KiB at a time until read returns 0, retrying on EINTR. A file of exactly max bytes
// passes, since the size is only compared after a chunk arrives: with max 100 and 100 bytes, the
// first read leaves 100, not above max, and the next read ends the loop.
Result<std::string> read_all(const Fd& fd, std::uint64_t max) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::string bytes;
    for (;;) {
        std::size_t old = bytes.size();
        bytes.resize(old + kChunk);
        ssize_t n = ::read(fd.get(), bytes.data() + old, kChunk);
        if (n < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        if (n < 0) return Error{std::strerror(errno)};
        bytes.resize(old + std::size_t(n));
        if (n == 0) return bytes;
        if (bytes.size() > max) return Error{"the file is larger than " + std::to_string(max) + " bytes"};
    }
}

Result<std::string> read_file_in_fs_scope(const AppHandle& app, const config::ScopeExtensions* picked,
                                          const std::string& path, std::uint64_t max_bytes) {
    // The walk follows a link in the last place; a refusal is answered with path_refused_message,
    // and an open or read failure names the path and the reason.
    PathGate gate(fs_global_scope(app), picked, app);
    std::string refusal;
    auto walk = gate.check(path, true, &refusal);
    if (!walk) return Error{config::path_refused_message(path)};
    auto fd = open_regular_at(*walk, O_RDONLY);
    auto bytes = fd ? read_all(fd.value(), max_bytes) : Result<std::string>(fd.error());
    if (!bytes) return Error{"failed to read file at path: " + path + " with error: " + bytes.error().message};
    return bytes;
}

}  // namespace vantle::shell::facilities
