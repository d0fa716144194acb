#include "src/shell/linux/process.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace vantle::shell::linux_desktop {

std::string executable_path() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return {};
    // A program replaced on disk while it runs reads "<path> (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

LaunchArguments::LaunchArguments(const std::string& program) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args_.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (args_.empty()) args_.push_back(program);
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
}

void exec_program_again(const std::string& program) {
    // After an install, /proc/self/exe names the replaced image this process runs (starting
    // it would start the old version again); the path it had names the new file.
    std::string file = executable_path();
    if (file.empty()) file = "/proc/self/exe";
    LaunchArguments args(program);
    std::fflush(nullptr);
    ::execv(file.c_str(), args.argv());
    std::perror("restart");
    std::_Exit(1);
}

}  // namespace vantle::shell::linux_desktop
