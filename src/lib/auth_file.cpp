// "read_auth_file": where the session mirror "auth.json" lies, whether it exists, and how
// its text begins. Reads only; never creates, changes or removes anything.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "config/utf8.hpp"
#include "src/lib/vantle.hpp"

namespace vantle {
namespace {

constexpr std::size_t kShownCharacters = 200;

// The whole file as UTF-8 text; nothing when it is not a regular file, cannot be read, or is
// not valid UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path, std::filesystem::file_status status) {
    if (!std::filesystem::is_regular_file(status)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    if (!utf8::is_valid(text)) return std::nullopt;
    return text;
}

}  // namespace

CommandResult read_auth_file(const shell::AppHandle& app) {
    auto dir = app->app_data_dir();
    if (!dir) return dir.error();
    const std::filesystem::path path = std::filesystem::path(dir.value()) / "auth.json";

    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool exists = !ec && std::filesystem::exists(status);

    std::string content;
    if (!exists)
        content = "<file not found>";
    else
        content = read_text(path, status).value_or("<read error>");

    return shell::Json("path: " + utf8::to_valid(path.native()) + "\n" + "exists: " + (exists ? "true" : "false") +
                       "\n" + "content: " + std::string(utf8::first_characters(content, kShownCharacters)));
}

}  // namespace vantle
