// This process as Linux shows it in /proc.
#pragma once

#include <string>
#include <vector>

namespace vantle::shell::linux_desktop {

// The running program's absolute path; empty when unknown. After the file was replaced on
// disk this is the path of the new file, not of the image this process runs.
std::string executable_path();

// The arguments this process was started with, its program name first (`program` when the
// system names none), in the form exec and GLib take them.
class LaunchArguments {
public:
    explicit LaunchArguments(const std::string& program);
    LaunchArguments(const LaunchArguments&) = delete;
    LaunchArguments& operator=(const LaunchArguments&) = delete;

    int argc() const { return int(args_.size()); }
    // Null-terminated; valid while this object lives.
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;
};

// Replaces this process by the program file as it is on disk now, started with this process's
// launch arguments; when that fails, reports and ends the process with status 1.
[[noreturn]] void exec_program_again(const std::string& program);

}  // namespace vantle::shell::linux_desktop
