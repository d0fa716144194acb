// The path commands ("plugin:path|<command>"): the user's folders and the POSIX path helpers.
// They compute text only; nothing here touches the file system.
//
// | command           | arguments                   | result                                   |
// |-------------------|-----------------------------|------------------------------------------|
// | resolve_directory | {directory, path?}          | the folder's absolute path, joined with `path` when given |
// | resolve           | {paths: [text]}             | absolute, normalised, no trailing "/"    |
// | normalize         | {path}                      | normalised text                          |
// | join              | {paths: [text]}             | the parts joined and normalised          |
// | dirname           | {path}                      | text                                     |
// | basename          | {path, ext?}                | text                                     |
// | extname           | {path}                      | the extension without its dot, or ""     |
// | is_absolute       | {path}                      | bool                                     |
//
// `directory` is one of "AppData" (the application-data folder: the data folder joined with
// the application identifier), "Home", "Temp", "Download", "Desktop", "Document", "Picture",
// "Video". A folder the system does not name fails with "unknown path".
//
// The helpers follow POSIX (and the page's usual path module), on "/" only:
// - normalize: "." and empty components dropped, ".." removes the component before it (at
//   the root it stays there; in a relative path a leading ".." stays); "" gives "."; one
//   trailing "/" is kept when the path had one.
// - join: the non-empty parts joined with "/", then normalised; no parts gives ".".
// - resolve: from the right, parts are prepended until one is absolute; the working folder
//   goes before a result that is still relative.
// - dirname: trailing "/" ignored; "/" -> "/", "/a" -> "/", "a" -> ".", "a/b/" -> "a".
// - basename: the last component, trailing "/" ignored ("/" -> ""). `ext` is taken off its
//   end unless that would leave nothing; given without a leading dot ("txt") the dot goes
//   too, so basename(p, extname(p)) is the name without its extension.
// - extname: the text after the last "." of the last component; leading dots belong to the
//   name, so ".bashrc" and "a." have none; "a.tar.gz" -> "gz".
#include <algorithm>
#include <filesystem>

#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::facilities {

namespace posix_path {

bool is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

std::string normalize(std::string_view path) {
    if (path.empty()) return ".";
    const bool absolute = is_absolute(path);
    const bool trailing = path.back() == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    if (out.empty()) out = ".";
    if (trailing && out.back() != '/') out += '/';
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view cwd) {
    std::string resolved;
    for (auto it = parts.rbegin(); it != parts.rend() && !is_absolute(resolved); ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
    }
    if (!is_absolute(resolved)) resolved = std::string(cwd) + "/" + resolved;
    std::string out = normalize(resolved);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

namespace {
std::string_view strip_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}
}  // namespace

std::string dirname(std::string_view path) {
    path = strip_trailing_slashes(path);
    if (path.empty()) return ".";
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    std::string_view head = strip_trailing_slashes(path.substr(0, slash + 1));
    return std::string(head);
}

std::string basename(std::string_view path, std::string_view ext) {
    path = strip_trailing_slashes(path);
    if (path == "/") return "";
    std::string name(path.substr(path.rfind('/') + 1));  // npos + 1 == 0
    if (!ext.empty()) {
        std::string suffix = ext[0] == '.' ? std::string(ext) : "." + std::string(ext);
        if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    }
    return name;
}

std::string extname(std::string_view path) {
    std::string name = basename(path);
    std::size_t start = name.find_first_not_of('.');
    if (start == std::string::npos) return "";
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < start) return "";
    return name.substr(dot + 1);
}

}  // namespace posix_path

namespace {

using Shared = std::shared_ptr<Invoke>;

std::optional<std::vector<std::string>> paths_arg(Invoke& call) {
    const Json* paths = detail::member(call.args(), "paths");
    bool ok = paths && paths->is_array() &&
              std::all_of(paths->begin(), paths->end(), [](const Json& p) { return p.is_string(); });
    if (!ok) {
        call.reject(invalid_args_message(call.name(), "paths", "expected an array of strings"));
        return std::nullopt;
    }
    return paths->get<std::vector<std::string>>();
}

// A folder of the user by its name; nothing for a name this program does not know, an empty
// text for one the system does not name.
std::optional<std::string> user_folder(Invoke& call, const UserDirs& dirs, std::string_view directory) {
    if (directory == "AppData") {
        if (!call.app()) return std::string();
        auto dir = call.app()->app_data_dir();
        return dir ? dir.value() : std::string();
    }
    const std::pair<std::string_view, const std::optional<std::string>*> named[] = {
        {"Home", &dirs.home},          {"Temp", &dirs.temp},         {"Download", &dirs.download},
        {"Desktop", &dirs.desktop},    {"Document", &dirs.documents}, {"Picture", &dirs.pictures},
        {"Video", &dirs.videos},
    };
    for (const auto& [name, dir] : named)
        if (name == directory) return dir->value_or(std::string());
    return std::nullopt;
}

}  // namespace

void add_path_commands(Facilities& facilities, PathDeps deps) {
    auto one_path = [&facilities](const char* command, std::function<Json(const std::string&)> body) {
        facilities.add(std::string("plugin:path|") + command, [body](const Shared& call, const config::AccessScope&) {
            auto path = detail::text_arg(*call, "path");
            if (path) call->resolve(body(*path));
        });
    };
    one_path("normalize", [](const std::string& p) { return posix_path::normalize(p); });
    one_path("dirname", [](const std::string& p) { return posix_path::dirname(p); });
    one_path("extname", [](const std::string& p) { return posix_path::extname(p); });
    one_path("is_absolute", [](const std::string& p) { return posix_path::is_absolute(p); });

    facilities.add("plugin:path|basename", [](const Shared& call, const config::AccessScope&) {
        auto path = detail::text_arg(*call, "path");
        if (!path) return;
        const Json* ext = detail::member(call->args(), "ext");
        if (ext && !ext->is_string()) return call->reject(invalid_args_message(call->name(), "ext", "expected a string"));
        call->resolve(posix_path::basename(*path, ext ? ext->get_ref<const std::string&>() : std::string()));
    });
    facilities.add("plugin:path|join", [](const Shared& call, const config::AccessScope&) {
        if (auto paths = paths_arg(*call)) call->resolve(posix_path::join(*paths));
    });
    facilities.add("plugin:path|resolve", [](const Shared& call, const config::AccessScope&) {
        auto paths = paths_arg(*call);
        if (!paths) return;
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        if (ec) return call->reject(kUnknownPath);
        call->resolve(posix_path::resolve(*paths, cwd.string()));
    });
    facilities.add("plugin:path|resolve_directory", [dirs = std::move(deps.user_dirs)](const Shared& call,
                                                                                       const config::AccessScope&) {
        auto directory = detail::text_arg(*call, "directory");
        if (!directory) return;
        const Json* sub = detail::member(call->args(), "path");
        if (sub && !sub->is_string()) return call->reject(invalid_args_message(call->name(), "path", "expected a string"));
        auto folder = user_folder(*call, dirs, *directory);
        if (!folder)
            return call->reject(invalid_args_message(call->name(), "directory",
                                          "expected one of AppData, Home, Temp, Download, Desktop, Document, "
                                          "Picture, Video"));
        if (!posix_path::is_absolute(*folder)) return call->reject(kUnknownPath);
        std::string base = posix_path::normalize(*folder);
        if (base.size() > 1 && base.back() == '/') base.pop_back();
        call->resolve(sub ? posix_path::join({base, sub->get<std::string>()}) : base);
    });
}

}  // namespace vantle::shell::facilities
