// What the asset tests share: the packed fixture tables and the files they were packed from.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "config/asset_table.hpp"

namespace vantle_test {

// tests/unit/fixtures/assets: an entry page, other pages, scripts, a stylesheet, a picture,
// files without an extension or with a blank and non-ASCII letters in their names.
const vantle::config::EmbeddedAssets& fixture_assets();
// tests/unit/fixtures/assets-no-entry: a page and a script, but no "/index.html".
const vantle::config::EmbeddedAssets& no_entry_assets();

inline std::filesystem::path fixture_dir(const char* name) {
    return std::filesystem::path(VANTLE_SOURCE_DIR) / "tests/unit/fixtures" / name;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Key ("/" + relative path) -> content of every regular file under the folder.
inline std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::is_directory(root)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        files["/" + entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
    }
    return files;
}

inline bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace vantle_test
