// The file-system commands ("plugin:fs|<command>").
//
// Paths are absolute ("/..."); "~" and relative paths are refused as invalid arguments. Each
// path must lie inside the call's scope, in a file or folder the user picked or dropped, or in
// the application's own data folder (App::app_data_dir(); its own path may hold a hidden
// component, nothing below it may), both as written (after "." and ".." are dropped) and
// where it really leads. The command then works on what it checked: the path is walked one
// component at a time on open folders (scoped_path.hpp), and the last component is opened,
// made or removed in the folder the walk holds, never through a link (O_NOFOLLOW), so a link
// is followed only when its final target is in scope, a dangling one included. `remove` and
// non-recursive `mkdir` do not follow a link in the last place, so they remove (or collide
// with) the link, not what it points to. A path outside scope is refused with
// "forbidden path: <path> is outside the allowed scope", whether it exists or not.
//
// Bytes travel as standard Base64 text (read_file's result); a command that takes bytes
// (`data`) accepts Base64 text or an array of byte values 0-255. Text is UTF-8: in what is
// read, each maximal ill-formed part becomes one U+FFFD and a leading byte-order mark is
// dropped.
//
// | command                   | arguments                                             | result                     |
// |---------------------------|-------------------------------------------------------|----------------------------|
// | exists                    | {path}                                                | bool                       |
// | mkdir                     | {path, options?: {recursive?=false}}                  | null                       |
// | read_dir                  | {path}                                                | [{name, isDirectory, isFile, isSymlink}], by name |
// | read_file                 | {path}                                                | Base64 text of the bytes   |
// | read_text_file            | {path}                                                | text                       |
// | read_text_file_lines      | {path}                                                | rid of a line reader       |
// | read_text_file_lines_next | {rid}                                                 | [line, false] or [null, true] |
// | open                      | {path, options?: {read?, write?, append?, truncate?, create?, createNew?, mode?}} | rid of a file handle |
// | write                     | {rid, data}                                           | number of bytes written    |
// | remove                    | {path, options?: {recursive?=false}}                  | null                       |
// | write_file                | {path, data, options?: {append?=false, create?=true}} | null                       |
// | write_text_file           | {path, data: text, options?: {append?=false, create?=true}} | null                 |
//
// - read_dir: isSymlink entries report isDirectory and isFile false (the link itself).
// - read_file, read_text_file and the line reader read regular files only, up to
//   FsDeps::max_read_bytes (a file, or one line).
// - The line reader returns each line without its "\n" (or "\r\n"); a last line without a
//   line break is returned too; then [null, true], and the reader is released. An error
//   also releases it; plugin:resources|close releases it early.
// - open: with none of read, write and append, the handle reads. create and createNew need
//   write or append; truncate needs write without append. mode (0 to 0o777, default
//   0o666, less the umask) applies to a file it creates. The handle serves `write` (when opened to write or
//   append) and plugin:resources|close.
// - remove: a folder only with recursive, unless it is empty; "/" never. A recursive remove
//   first goes through the whole tree without following links and removes nothing when it
//   holds an entry the page could not remove directly (one outside scope, such as a hidden
//   file in a visible folder).
// - read_file, read_text_file, the line reader, open and the writes refuse a FIFO, a device
//   or a socket before opening it, so nothing waits for a writer.
// - write_file and write_text_file replace the file's contents unless append; with
//   create false the file must exist.
//
// Errors read "failed to <what> at path: <path> with error: <reason>".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "config/utf8.hpp"
#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"
#include "src/shell/facilities/scoped_path.hpp"

namespace vantle::shell::facilities {
namespace {

using detail::member;
using Shared = std::shared_ptr<Invoke>;

// ---- text and bytes ----

std::string valid_utf8(std::string_view in) { return utf8::to_valid(in); }

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 | std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                          std::uint8_t(bytes[i + 2]);
        for (int s : {18, 12, 6, 0}) out += kBase64[(v >> s) & 63];
    }
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Standard Base64, fully padded or not padded at all; nothing on any other form.
std::optional<std::string> base64_decode(std::string_view text) {
    if (std::size_t pad = text.size() - std::min(text.size(), text.find_last_not_of('=') + 1); pad > 0) {
        if (pad > 2 || text.size() % 4 != 0) return std::nullopt;
        text.remove_suffix(pad);
    }
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* at = c ? std::strchr(kBase64, c) : nullptr;
        if (!at) return std::nullopt;
        acc = (acc << 6) | std::uint32_t(at - kBase64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The `data` argument as bytes; rejects the call when it is neither form.
std::optional<std::string> bytes_arg(Invoke& call) {
    const Json* data = member(call.args(), "data");
    auto bad = [&] {
        call.reject(invalid_args_message(call.name(), "data", "expected Base64 text or an array of byte values"));
        return std::nullopt;
    };
    if (!data) return bad();
    if (data->is_string()) {
        auto bytes = base64_decode(data->get_ref<const std::string&>());
        if (!bytes) return bad();
        return bytes;
    }
    if (!data->is_array()) return bad();
    std::string out;
    out.reserve(data->size());
    for (const Json& b : *data) {
        auto v = detail::uint_value(b);
        if (!v || *v > 255) return bad();
        out += char(*v);
    }
    return out;
}

// ---- errors ----

std::string failure(std::string_view what, std::string_view path, std::string_view reason) {
    return "failed to " + std::string(what) + " at path: " + std::string(path) + " with error: " + std::string(reason);
}
std::string failure(std::string_view what, std::string_view path, int err) {
    return failure(what, path, std::strerror(err));
}

// ---- paths ----

// The gate of a call: its scope, the picked or dropped paths and the app's own data folder.
PathGate gate_of(const Invoke& call, const config::AccessScope& scope, const FsDeps& deps) {
    return PathGate(scope, deps.picked_or_dropped.get(), call.app());
}

// The path of argument "path", checked against the scope as written and where it leads; the
// walk to it, or nothing (the call rejected). With `follow_last` false a link in the last
// place is not followed.
std::optional<Walk> checked_path(Invoke& call, const PathGate& gate, bool follow_last = true) {
    auto raw = detail::text_arg(call, "path");
    if (!raw) return std::nullopt;
    std::string refusal;
    bool bad = false;
    auto walk = gate.check(*raw, follow_last, &refusal, &bad);
    if (!walk) call.reject(bad ? invalid_args_message(call.name(), "path", refusal) : refusal);
    return walk;
}

// ---- file descriptors ----

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{std::strerror(errno)};
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return {};
}

// Reads from `fd` into `out` once; 0 at the end. Fails with errno.
Result<std::size_t> read_some(int fd, std::string& out, std::size_t want) {
    std::size_t old = out.size();
    out.resize(old + want);
    for (;;) {
        ssize_t n = ::read(fd, out.data() + old, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.resize(old);
            return Error{std::strerror(errno)};
        }
        out.resize(old + std::size_t(n));
        return std::size_t(n);
    }
}

constexpr std::size_t kChunk = 64 * 1024;

Result<std::string> read_whole(const Walk& walk, std::uint64_t max) {
    auto fd = open_regular_at(walk, O_RDONLY);
    if (!fd) return fd.error();
    return read_all(fd.value(), max);
}

// ---- removing ----

// One entry of a folder: its name and whether it is a folder of its own (links are not).
struct Entry {
    std::string name;
    bool folder;
};

Result<std::vector<Entry>> entries_of(int dir) {
    // fdopendir takes the descriptor over; it gets its own, so `dir` stays open.
    int copy = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return Error{std::strerror(errno)};
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
        int e = errno;
        ::close(copy);
        return Error{std::strerror(e)};
    }
    std::vector<Entry> out;
    errno = 0;
    while (const dirent* d = ::readdir(listing)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;  // gone meanwhile
            int e = errno;
            ::closedir(listing);
            return Error{std::strerror(e)};
        }
        out.push_back({std::move(name), S_ISDIR(st.st_mode)});
        errno = 0;
    }
    int e = errno;
    ::closedir(listing);
    if (e) return Error{std::strerror(e)};
    return out;
}

// Goes through the tree in the open folder `dir`, whose paths are `written` (as the page wrote
// it) and `real` (where it lies). Every entry must be one the page could remove itself; the
// first that is not fails the walk. With `remove` each entry is removed once it passed, and
// folders after what they hold, so an entry that appears between the check and the removal
// is still checked before anything is done to it.
Status clear_tree(int dir, const std::string& written, const std::string& real, const PathGate& gate, bool remove) {
    auto entries = entries_of(dir);
    if (!entries) return entries.error();
    for (const auto& entry : entries.value()) {
        const std::string at_written = written + "/" + entry.name, at_real = real + "/" + entry.name;
        if (!gate.admits(at_written) || !gate.admits(at_real))
            return Error{"it holds " + utf8::to_valid(at_written) + ", which is outside the allowed scope"};
        if (entry.folder) {
            Fd sub(::openat(dir, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub.valid()) return Error{std::strerror(errno)};
            if (auto inner = clear_tree(sub.get(), at_written, at_real, gate, remove); !inner) return inner;
        }
        if (remove && ::unlinkat(dir, entry.name.c_str(), entry.folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
            return Error{std::strerror(errno)};
    }
    return {};
}

// ---- resources ----

class FileHandle : public Resource {
public:
    FileHandle(Fd fd, bool writable) : fd_(std::move(fd)), writable_(writable) {}
    bool writable() const { return writable_; }
    Status write(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        return write_all(fd_.get(), bytes);
    }

private:
    std::mutex mutex_;
    Fd fd_;
    bool writable_;
};

class LineReader : public Resource {
public:
    LineReader(Fd fd, std::uint64_t max) : fd_(std::move(fd)), max_(max) {}

    // The next line, nothing at the end.
    Result<std::optional<std::string>> next() {
        std::lock_guard lock(mutex_);
        for (;;) {
            std::size_t nl = buffer_.find('\n', scanned_);
            if (nl != std::string::npos && nl > max_) return too_long();
            if (nl != std::string::npos) return take(nl, nl + 1);
            scanned_ = buffer_.size();
            if (eof_) {
                if (buffer_.empty()) return std::optional<std::string>();
                return take(buffer_.size(), buffer_.size());
            }
            if (buffer_.size() > max_) return too_long();
            auto n = read_some(fd_.get(), buffer_, kChunk);
            if (!n) return n.error();
            eof_ = n.value() == 0;
        }
    }

private:
    Error too_long() const { return Error{"a line is longer than " + std::to_string(max_) + " bytes"}; }
    std::optional<std::string> take(std::size_t end, std::size_t next) {
        std::string_view line(buffer_.data(), end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (first_ && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        first_ = false;
        std::string text = valid_utf8(line);
        buffer_.erase(0, next);
        scanned_ = 0;
        return text;
    }

    std::mutex mutex_;
    Fd fd_;
    std::uint64_t max_;
    std::string buffer_;
    std::size_t scanned_ = 0;
    bool eof_ = false;
    bool first_ = true;
};

void resolve_rid(Invoke& call, ResourceTable& table, std::shared_ptr<Resource> resource) {
    auto rid = table.add(call.window_label(), std::move(resource));
    if (!rid) call.reject("too many open resources (at most " + std::to_string(ResourceTable::kMaxPerOwner) + ")");
    else call.resolve(*rid);
}

// ---- the commands ----

using Body = std::function<void(Invoke&, const PathGate&, const FsDeps&)>;

void add(Facilities& facilities, const FsDeps& deps, const char* command, Body body) {
    facilities.add(std::string("plugin:fs|") + command,
                   [deps, body = std::move(body)](const Shared& call, const config::AccessScope& scope) {
                       detail::run_async(call, [call, scope, deps, body] {
                           body(*call, gate_of(*call, scope, deps), deps);
                       });
                   });
}

// The path as the page wrote it, for messages; only once checked_path() accepted it.
const std::string& path_text(const Invoke& call) { return call.args()["path"].get_ref<const std::string&>(); }

// write_file and write_text_file once the bytes are known.
void write_file(Invoke& call, const PathGate& gate, const std::string& bytes) {
    const Json* options = nullptr;
    bool append = false, create = true;
    if (!detail::options_arg(call, options) || !detail::flag(call, options, "append", false, append) ||
        !detail::flag(call, options, "create", true, create))
        return;
    auto walk = checked_path(call, gate);
    if (!walk) return;
    auto fd = open_regular_at(*walk, O_WRONLY | (create ? O_CREAT : 0) | (append ? O_APPEND : O_TRUNC));
    if (!fd) return call.reject(failure("write file", path_text(call), fd.error().message));
    if (auto written = write_all(fd->get(), bytes); !written)
        return call.reject(failure("write file", path_text(call), written.error().message));
    call.resolve(nullptr);
}

// mkdir with `recursive`: the missing folders are made one at a time, each in the folder the
// walk before it holds open, until the path leads to a folder.
void make_folders(Invoke& call, const PathGate& gate) {
    auto raw = detail::text_arg(call, "path");
    if (!raw) return;
    // Each folder made is one more component walked; links on the way count too.
    for (int round = 0; round < 4096; ++round) {
        std::string refusal;
        bool bad = false;
        auto walk = gate.check(*raw, true, &refusal, &bad);
        if (!walk) return call.reject(bad ? invalid_args_message(call.name(), "path", refusal) : refusal);
        if (walk->reached() && walk->exists) {
            if (S_ISDIR(walk->last.st_mode)) return call.resolve(nullptr);
            return call.reject(failure("create directory", *raw, EEXIST));
        }
        if (!walk->reached() && walk->error != ENOENT) return call.reject(failure("create directory", *raw, walk->error));
        if (::mkdirat(walk->dir.get(), walk->rest.front().c_str(), 0777) != 0 && errno != EEXIST)
            return call.reject(failure("create directory", *raw, errno));
    }
    call.reject(failure("create directory", *raw, ELOOP));
}

}  // namespace

void add_fs_commands(Facilities& facilities, FsDeps deps) {
    if (!deps.resources) deps.resources = std::make_shared<ResourceTable>();

    add(facilities, deps, "exists", [](Invoke& call, const PathGate& gate, const FsDeps&) {
        auto walk = checked_path(call, gate);
        if (!walk) return;
        if (walk->reached()) return call.resolve(walk->exists);
        if (walk->error == ENOENT || walk->error == ENOTDIR) return call.resolve(false);
        call.reject(failure("check existence", path_text(call), walk->error));
    });

    add(facilities, deps, "mkdir", [](Invoke& call, const PathGate& gate, const FsDeps&) {
        const Json* options = nullptr;
        bool recursive = false;
        if (!detail::options_arg(call, options) || !detail::flag(call, options, "recursive", false, recursive)) return;
        if (recursive) return make_folders(call, gate);
        auto walk = checked_path(call, gate, /*follow_last=*/false);
        if (!walk) return;
        if (!walk->reached()) return call.reject(failure("create directory", path_text(call), walk->error));
        if (::mkdirat(walk->dir.get(), walk->name().c_str(), 0777) != 0)
            return call.reject(failure("create directory", path_text(call), errno));
        call.resolve(nullptr);
    });

    add(facilities, deps, "read_dir", [](Invoke& call, const PathGate& gate, const FsDeps&) {
        auto walk = checked_path(call, gate);
        if (!walk) return;
        auto fail = [&](int err) { call.reject(failure("read directory", path_text(call), err)); };
        if (!walk->reached()) return fail(walk->error);
        if (!walk->exists) return fail(ENOENT);
        Fd dir(::openat(walk->dir.get(), walk->name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.valid()) return fail(errno);
        auto listing = entries_of(dir.get());
        if (!listing) return call.reject(failure("read directory", path_text(call), listing.error().message));
        Json entries = Json::array();
        for (const auto& entry : listing.value()) {
            struct stat st {};
            bool known = ::fstatat(dir.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            entries.push_back({{"name", valid_utf8(entry.name)},
                               {"isDirectory", known && S_ISDIR(st.st_mode)},
                               {"isFile", known && S_ISREG(st.st_mode)},
                               {"isSymlink", known && S_ISLNK(st.st_mode)}});
        }
        std::sort(entries.begin(), entries.end(),
                  [](const Json& a, const Json& b) { return a["name"].get_ref<const std::string&>() < b["name"].get_ref<const std::string&>(); });
        call.resolve(std::move(entries));
    });

    add(facilities, deps, "read_file", [](Invoke& call, const PathGate& gate, const FsDeps& deps) {
        auto walk = checked_path(call, gate);
        if (!walk) return;
        auto bytes = read_whole(*walk, deps.max_read_bytes);
        if (!bytes) return call.reject(failure("read file", path_text(call), bytes.error().message));
        call.resolve(base64_encode(bytes.value()));
    });

    add(facilities, deps, "read_text_file", [](Invoke& call, const PathGate& gate, const FsDeps& deps) {
        auto walk = checked_path(call, gate);
        if (!walk) return;
        auto bytes = read_whole(*walk, deps.max_read_bytes);
        if (!bytes) return call.reject(failure("read file", path_text(call), bytes.error().message));
        std::string_view text = bytes.value();
        if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // the byte-order mark
        call.resolve(valid_utf8(text));
    });

    add(facilities, deps, "read_text_file_lines", [](Invoke& call, const PathGate& gate, const FsDeps& deps) {
        auto walk = checked_path(call, gate);
        if (!walk) return;
        auto fd = open_regular_at(*walk, O_RDONLY);
        if (!fd) return call.reject(failure("open file", path_text(call), fd.error().message));
        resolve_rid(call, *deps.resources, std::make_shared<LineReader>(std::move(fd).value(), deps.max_read_bytes));
    });

    add(facilities, deps, "read_text_file_lines_next", [](Invoke& call, const PathGate&, const FsDeps& deps) {
        auto rid = detail::rid_arg(call);
        if (!rid) return;
        auto reader = deps.resources->get<LineReader>(call.window_label(), *rid);
        if (!reader) return call.reject("unknown resource id " + std::to_string(*rid));
        auto line = reader->next();
        if (!line) {
            deps.resources->close(call.window_label(), *rid);
            return call.reject("failed to read the next line: " + line.error().message);
        }
        if (!line.value()) {
            deps.resources->close(call.window_label(), *rid);
            return call.resolve(Json::array({nullptr, true}));
        }
        call.resolve(Json::array({std::move(*line.value()), false}));
    });

    add(facilities, deps, "open", [](Invoke& call, const PathGate& gate, const FsDeps& deps) {
        const Json* options = nullptr;
        bool read = false, write = false, append = false, truncate = false, create = false, create_new = false;
        if (!detail::options_arg(call, options) || !detail::flag(call, options, "read", false, read) ||
            !detail::flag(call, options, "write", false, write) || !detail::flag(call, options, "append", false, append) ||
            !detail::flag(call, options, "truncate", false, truncate) ||
            !detail::flag(call, options, "create", false, create) ||
            !detail::flag(call, options, "createNew", false, create_new))
            return;
        mode_t mode = 0666;
        if (const Json* m = options ? member(*options, "mode") : nullptr) {
            auto v = detail::uint_value(*m);
            if (!v || *v > 0777) return call.reject(invalid_args_message(call.name(), "options.mode", "expected a file mode"));
            mode = mode_t(*v);
        }
        if (!read && !write && !append) read = true;
        const bool writes = write || append;
        if ((create || create_new) && !writes)
            return call.reject(invalid_args_message(call.name(), "options", "create and createNew need write or append"));
        if (truncate && (!write || append))
            return call.reject(invalid_args_message(call.name(), "options", "truncate needs write and no append"));
        // createNew makes a new entry and so never goes through a link, as O_EXCL does.
        auto walk = checked_path(call, gate, /*follow_last=*/!create_new);
        if (!walk) return;
        int flags = read && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
        if (append) flags |= O_APPEND;
        if (truncate) flags |= O_TRUNC;
        if (create_new) flags |= O_CREAT | O_EXCL;
        else if (create) flags |= O_CREAT;
        Result<Fd> fd = create_new && walk->reached() && walk->exists ? Result<Fd>(Error{std::strerror(EEXIST)})
                                                                        : open_regular_at(*walk, flags, mode);
        if (!fd) return call.reject(failure("open file", path_text(call), fd.error().message));
        resolve_rid(call, *deps.resources, std::make_shared<FileHandle>(std::move(fd).value(), writes));
    });

    add(facilities, deps, "write", [](Invoke& call, const PathGate&, const FsDeps& deps) {
        auto rid = detail::rid_arg(call);
        if (!rid) return;
        auto bytes = bytes_arg(call);
        if (!bytes) return;
        auto handle = deps.resources->get<FileHandle>(call.window_label(), *rid);
        if (!handle) return call.reject("unknown resource id " + std::to_string(*rid));
        if (!handle->writable()) return call.reject("file handle " + std::to_string(*rid) + " was not opened for writing");
        if (auto written = handle->write(*bytes); !written)
            return call.reject("failed to write to file handle " + std::to_string(*rid) + " with error: " +
                               written.error().message);
        call.resolve(bytes->size());
    });

    add(facilities, deps, "remove", [](Invoke& call, const PathGate& gate, const FsDeps&) {
        const Json* options = nullptr;
        bool recursive = false;
        if (!detail::options_arg(call, options) || !detail::flag(call, options, "recursive", false, recursive)) return;
        auto walk = checked_path(call, gate, /*follow_last=*/false);
        if (!walk) return;
        auto fail = [&](const std::string& reason) { call.reject(failure("remove", path_text(call), reason)); };
        if (walk->resolved == "/") return fail("the root folder is never removed");
        if (!walk->reached()) return fail(std::strerror(walk->error));
        if (!walk->exists) return fail(std::strerror(ENOENT));
        const bool folder = S_ISDIR(walk->last.st_mode);
        if (folder && recursive) {
            Fd dir(::openat(walk->dir.get(), walk->name().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dir.valid()) return fail(std::strerror(errno));
            // Everything inside must be the page's to remove before anything goes.
            const std::string written = *config::normalize_path(path_text(call));
            if (auto checked = clear_tree(dir.get(), written, walk->resolved, gate, false); !checked)
                return fail(checked.error().message);
            if (auto cleared = clear_tree(dir.get(), written, walk->resolved, gate, true); !cleared)
                return fail(cleared.error().message);
        }
        if (::unlinkat(walk->dir.get(), walk->name().c_str(), folder ? AT_REMOVEDIR : 0) != 0)
            return fail(std::strerror(errno));
        call.resolve(nullptr);
    });

    add(facilities, deps, "write_file", [](Invoke& call, const PathGate& gate, const FsDeps&) {
        auto bytes = bytes_arg(call);
        if (bytes) write_file(call, gate, *bytes);
    });

    add(facilities, deps, "write_text_file", [](Invoke& call, const PathGate& gate, const FsDeps&) {
        auto text = detail::text_arg(call, "data");
        if (text) write_file(call, gate, *text);
    });
}

}  // namespace vantle::shell::facilities
