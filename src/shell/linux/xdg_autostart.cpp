/*
 * Keeps a login autostart entry as a small Desktop Entry file and reads it back. add turns the
 * argument list into an Exec value with desktop_exec_value and writes the entry through
 * write_atomically; remove deletes the file of the same name. starts reads the file with
 * read_entry, takes the keys of its first "[Desktop Entry]" group with desktop_entry_keys and
 * splits Exec with parse_desktop_exec. Writing and checking therefore depend on desktop_exec_value
 * and parse_desktop_exec keeping the same quoting rules.
 */
#include "src/shell/linux/xdg_autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace vantle::shell::linux_desktop {
namespace {

namespace stdfs = std::filesystem;

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A string value: "\" and the blank characters escaped.
std::string escape_string_value(std::string_view text) {
    // Only backslash, line feed, tab and carriage return are escaped; a space stays as written. A
    // tab inside a name becomes the two characters "\t".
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

// A backslash that ends the text is kept, "\s" gives a space, and "\x" for any other x gives x
// alone, so "a\qb" reads as "aqb".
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

// A trailing carriage return is stripped too, so lines from a file with CRLF endings compare like
// plain ones.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The keys of the "[Desktop Entry]" group with their values as written; nothing when the
// text has no such group.
std::optional<std::map<std::string, std::string>> desktop_entry_keys(const std::string& text) {
    // inside is true only within the first "[Desktop Entry]" group, so the keys under a repeated
    // header are skipped; emplace keeps the first value of a key written twice.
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

// Writes `text` to `file` through a temporary file in the same folder and a rename.
Status write_atomically(const stdfs::path& file, const std::string& text) {
    std::error_code ec;
    // The folder is made first because mkstemp cannot create the temporary file otherwise; a
    // folder that already exists is not an error.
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
    // mkstemp creates the file with mode 0600, so it is widened here. The data is flushed before
    // the rename, so the name never points at contents that have not reached the disk.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
    // A descriptor whose close failed must not be closed again, which is why this path does not go
    // through fail.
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

// The entry's text: a regular file of at most 1 MiB (a FIFO or a device put there is never
// read, so nothing waits on it).
std::optional<std::string> read_entry(const stdfs::path& file) {
    constexpr off_t kMaxEntry = 1 << 20;
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer. fstat then refuses anything
    // that is not a regular file, and a file larger than kMaxEntry is not read.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEntry) {
        text.emplace();
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // A read error drops all the text, so a partial entry is never parsed. Reading also
            // stops once more than kMaxEntry bytes have arrived, as when the file grows after the
            // fstat.
            if (n < 0) text.reset();
            if (n <= 0 || text->size() > std::size_t(kMaxEntry)) break;
            text->append(buffer, std::size_t(n));
        }
    }
    ::close(fd);
    return text;
}

// Missing keys read as an empty string, so an entry without Type is not counted. Hidden and
// X-GNOME-Autostart-enabled are compared exactly, so "True" does not hide an entry.
bool entry_enabled(const stdfs::path& file, const std::string& executable) {
    auto text = read_entry(file);
    if (!text) return false;
    auto keys = desktop_entry_keys(*text);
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
    // The first argument must equal executable as a string; no link or relative path is resolved.
    return argv && !argv->empty() && (*argv)[0] == executable;
}

}  // namespace

std::string autostart_file_name(std::string_view identifier) { return std::string(identifier) + ".desktop"; }

std::optional<std::string> desktop_exec_value(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // The explicit length 3 keeps the NUL in the set of refused characters, since a plain
        // string literal would end at it.
        if (arg.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return std::nullopt;
        if (i == 0 && arg.find('=') != std::string::npos) return std::nullopt;  // not allowed in a program name
        std::string quoted;
        // The program is always quoted, and an empty argument is quoted so that it comes back as
        // "". For argv {"/opt/my app/run", "--hidden"} the line is "/opt/my app/run" --hidden with
        // the first argument in quotes, and the second stays bare.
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
                // Within quotes a backslash escapes only ", `, $ and \; before any other character
                // it is kept, so a\b stays a\b.
                if (c == '\\' && i + 1 < line.size() && std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos)
                    c = line[++i];
                arg += c;
            }
            ++i;
            if (i < line.size() && !blank(line[i])) return std::nullopt;  // quotes must hold the whole argument
        } else {
            // A bare argument may not hold a quote, so a"b" is refused just like "a"b.
            while (i < line.size() && !blank(line[i])) {
                if (line[i] == '"') return std::nullopt;
                arg += line[i++];
            }
        }
        std::string plain;  // "%%" is a literal "%"
        // Only "%%" is collapsed; any other percent sequence, such as %f, is kept as written.
        for (std::size_t k = 0; k < arg.size(); ++k) {
            plain += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
        }
        argv.push_back(std::move(plain));
    }
    return argv;
}

Status XdgAutostart::add(const std::string& identifier, const std::string& name,
                         const std::vector<std::string>& argv) {
    auto exec = desktop_exec_value(argv);
    if (!exec) return Error{"the program's path cannot be written in an entry"};
    std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_string_value(name) + "\nExec=" + *exec +
                       "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return write_atomically(stdfs::path(folder_) / autostart_file_name(identifier), text);
}

Status XdgAutostart::remove(const std::string& identifier) {
    std::error_code ec;
    // An absent file is not an error here, so removing twice succeeds.
    stdfs::remove(stdfs::path(folder_) / autostart_file_name(identifier), ec);
    if (ec) return Error{ec.message()};
    return {};
}

bool XdgAutostart::starts(const std::string& identifier, const std::string& executable) {
    return entry_enabled(stdfs::path(folder_) / autostart_file_name(identifier), executable);
}

}  // namespace vantle::shell::linux_desktop
