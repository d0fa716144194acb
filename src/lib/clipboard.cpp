// "read_clipboard_files": the files on the general pasteboard, or else its PNG picture saved
// to a new file in "quz-clipboard" of the temporary directory. Never fails: every failure is
// the empty list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "config/utf8.hpp"
#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

bool equals_ascii_lowercase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a file URL: "file://", an empty host or "localhost", then the absolute
// path, percent-decoded, up to any query or fragment. Nothing for anything else: no URL
// (blanks, control characters, a broken escape), another scheme or host, no path, or a path
// that is not UTF-8 text or holds a NUL.
std::optional<std::string> file_url_path(std::string_view url) {
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !equals_ascii_lowercase(url.substr(0, colon), "file")) return std::nullopt;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equals_ascii_lowercase(host, "localhost")) return std::nullopt;
    const std::string_view encoded = rest.substr(slash);

    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path.push_back(encoded[i]);
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hex_value(encoded[i + 1]), low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char decoded = static_cast<char>(high * 16 + low);
        if (decoded == '\0') return std::nullopt;
        path.push_back(decoded);
        i += 2;
    }
    if (!utf8::is_valid(path)) return std::nullopt;
    // A folder's URL ends in "/"; its path does not.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool write_all(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Saves the picture as "<temp>/quz-clipboard/<name>" and answers its path. The folder is
// reused only when it is a real folder of this user, and the file is never written through a
// symbolic link: the temporary directory may be shared with other users.
std::optional<std::string> save_picture(const std::vector<std::uint8_t>& png, const std::string& temp_dir,
                                        std::chrono::system_clock::time_point now) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(temp_dir) / "quz-clipboard";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;

    const fs::path file = folder / pasted_picture_name(now);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool written = write_all(fd, png);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return std::nullopt;
    return utf8::to_valid(file.native());
}

}  // namespace

std::string temporary_directory() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

std::string pasted_picture_name(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since_epoch = now.time_since_epoch();
    const long long ms = since_epoch.count() < 0 ? 0 : duration_cast<milliseconds>(since_epoch).count();
    return "粘贴图片-" + std::to_string(ms) + ".png";
}

std::vector<std::string> read_clipboard_files(shell::Pasteboard& pasteboard, const std::string& temp_dir,
                                              const Clock& clock) {
    // Files first, in pasteboard order; an item that gives no local path is skipped.
    std::vector<std::string> paths;
    const std::size_t count = pasteboard.item_count();
    for (std::size_t i = 0; i < count; ++i) {
        auto url = pasteboard.file_url_string(i);
        if (!url) continue;
        if (auto path = file_url_path(*url)) paths.push_back(std::move(*path));
    }
    if (!paths.empty()) return paths;

    // Else a PNG picture, saved to a new file.
    auto png = pasteboard.png_data();
    if (!png || png->empty()) return {};
    auto saved = save_picture(*png, temp_dir, clock());
    if (!saved) return {};
    return {std::move(*saved)};
}

std::vector<std::string> read_clipboard_files(shell::App& app) {
    return read_clipboard_files(app.pasteboard(), temporary_directory(),
                                [] { return std::chrono::system_clock::now(); });
}

}  // namespace vantle
