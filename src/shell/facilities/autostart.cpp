// Launch at login ("plugin:autostart|<command>"): an entry in the user's XDG autostart folder.
//
// | command    | arguments | result |
// |------------|-----------|--------|
// | enable     | {}        | null   |
// | disable    | {}        | null   |
// | is_enabled | {}        | bool   |
//
// The entry is "<folder>/<identifier>.desktop":
//
//     [Desktop Entry]
//     Type=Application
//     Name=<product name>
//     Exec="<this program>" <arguments>
//     Terminal=false
//     X-GNOME-Autostart-enabled=true
//
// - enable writes it atomically (a temporary file in the same folder, then a rename), making
//   the folder when needed and replacing whatever entry had the name.
// - disable removes it; no entry is fine.
// - is_enabled is true when the entry is a desktop entry of type Application, not Hidden,
//   not turned off by X-GNOME-Autostart-enabled=false, and its Exec starts this program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"

namespace vantle::shell::facilities {
namespace {

namespace stdfs = std::filesystem;
using Shared = std::shared_ptr<Invoke>;

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A string value: "\" and the blank characters escaped.
std::string escape_string_value(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape_string_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (char c = text[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            default: out += c;  // "\\" and anything else: the character itself
        }
    }
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The keys of the "[Desktop Entry]" group with their values as written; nothing when the
// text has no such group.
std::optional<std::map<std::string, std::string>> desktop_entry_keys(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool found = false, inside = false;
    std::istringstream lines(text);
    for (std::string raw; std::getline(lines, raw);) {
        std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inside = line == "[Desktop Entry]" && !found;
            found = found || inside;
            continue;
        }
        std::size_t eq = line.find('=');
        if (!inside || eq == std::string_view::npos) continue;
        keys.emplace(std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))));
    }
    if (!found) return std::nullopt;
    return keys;
}

struct Entry {
    stdfs::path file;
    std::string name;  // the product name
};

std::optional<Entry> entry_of(Invoke& call, const AutostartDeps& deps) {
    if (deps.folder.empty() || !call.app()) {
        call.reject("the autostart folder is unknown");
        return std::nullopt;
    }
    const auto& config = call.app()->context().config;
    if (config.identifier.empty() || config.identifier.find('/') != std::string::npos) {
        call.reject("the application identifier cannot name an autostart entry");
        return std::nullopt;
    }
    return Entry{stdfs::path(deps.folder) / autostart_file_name(config.identifier), config.product_name};
}

// Writes `text` to `file` through a temporary file in the same folder and a rename.
Status write_atomically(const stdfs::path& file, const std::string& text) {
    std::error_code ec;
    stdfs::create_directories(file.parent_path(), ec);
    if (ec) return Error{ec.message()};
    std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return Error{std::strerror(errno)};
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Error{std::strerror(err)};
    };
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        rest.remove_prefix(std::size_t(n));
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{std::strerror(err)};
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return Error{std::strerror(err)};
    }
    return {};
}

bool entry_enabled(const stdfs::path& file, const std::string& executable) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    auto keys = desktop_entry_keys(text.str());
    if (!keys) return false;
    auto value = [&](const char* key) {
        auto it = keys->find(key);
        return it == keys->end() ? std::string() : it->second;
    };
    if (value("Type") != "Application" || value("Hidden") == "true" ||
        value("X-GNOME-Autostart-enabled") == "false")
        return false;
    auto it = keys->find("Exec");
    if (it == keys->end()) return false;
    auto argv = parse_desktop_exec(it->second);
    return argv && !argv->empty() && (*argv)[0] == executable;
}

}  // namespace

std::string autostart_file_name(std::string_view identifier) { return std::string(identifier) + ".desktop"; }

std::optional<std::string> desktop_exec_value(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        if (arg.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return std::nullopt;
        if (i == 0 && arg.find('=') != std::string::npos) return std::nullopt;  // not allowed in a program name
        std::string quoted;
        const bool quote = i == 0 || arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
        for (char c : arg) {
            if (c == '%') quoted += "%%";
            else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) (quoted += '\\') += c;
            else quoted += c;
        }
        if (i) line += ' ';
        line += quote ? "\"" + quoted + "\"" : quoted;
    }
    return escape_string_value(line);
}

std::optional<std::vector<std::string>> parse_desktop_exec(std::string_view value) {
    const std::string line = unescape_string_value(value);
    std::vector<std::string> argv;
    std::size_t i = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < line.size()) {
        if (blank(line[i])) {
            ++i;
            continue;
        }
        std::string arg;
        if (line[i] == '"') {
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;  // unterminated
                char c = line[i];
                if (c == '"') break;
                if (c == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos)
                    c = line[++i];
                arg += c;
            }
            ++i;
            if (i < line.size() && !blank(line[i])) return std::nullopt;  // quotes must hold the whole argument
        } else {
            while (i < line.size() && !blank(line[i])) {
                if (line[i] == '"') return std::nullopt;
                arg += line[i++];
            }
        }
        std::string plain;  // "%%" is a literal "%"
        for (std::size_t k = 0; k < arg.size(); ++k) {
            plain += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
        }
        argv.push_back(std::move(plain));
    }
    return argv;
}

void add_autostart_commands(Facilities& facilities, AutostartDeps deps) {
    auto shared = std::make_shared<const AutostartDeps>(std::move(deps));
    auto add = [&](const char* command, std::function<void(Invoke&, const AutostartDeps&)> body) {
        facilities.add(std::string("plugin:autostart|") + command,
                       [shared, body](const Shared& call, const config::AccessScope&) {
                           detail::run_async(call, [call, shared, body] { body(*call, *shared); });
                       });
    };

    add("enable", [](Invoke& call, const AutostartDeps& deps) {
        auto entry = entry_of(call, deps);
        if (!entry) return;
        if (!stdfs::path(deps.executable).is_absolute())
            return call.reject("failed to enable launch at login: the program's path is unknown");
        std::vector<std::string> argv{deps.executable};
        argv.insert(argv.end(), deps.args.begin(), deps.args.end());
        auto exec = desktop_exec_value(argv);
        if (!exec) return call.reject("failed to enable launch at login: the program's path cannot be written in an entry");
        std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_string_value(entry->name) +
                           "\nExec=" + *exec + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        if (auto written = write_atomically(entry->file, text); !written)
            return call.reject("failed to enable launch at login: " + written.error().message);
        call.resolve(nullptr);
    });

    add("disable", [](Invoke& call, const AutostartDeps& deps) {
        auto entry = entry_of(call, deps);
        if (!entry) return;
        std::error_code ec;
        stdfs::remove(entry->file, ec);
        if (ec) return call.reject("failed to disable launch at login: " + ec.message());
        call.resolve(nullptr);
    });

    add("is_enabled", [](Invoke& call, const AutostartDeps& deps) {
        auto entry = entry_of(call, deps);
        if (entry) call.resolve(entry_enabled(entry->file, deps.executable));
    });
}

}  // namespace vantle::shell::facilities
