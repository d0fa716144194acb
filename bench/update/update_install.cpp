// One update as the program does it: check the endpoint, then download the package, verify its
// signature and install it over a program file. Prints one JSON line: the seconds the download,
// verification and install took (the check before them is not timed) and how much the peak
// resident memory grew from the check on.
//
// Usage: vantle_bench_update <endpoint> <pubkey setting> <program file to replace>
// (SSL_CERT_FILE names the CA the release server's certificate comes from.)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "src/shell/linux/program_file_package.hpp"
#include "src/shell/updater.hpp"

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Lowers the peak to the current size, so that the peak measured later is the install's.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantle;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <endpoint> <pubkey setting> <program file>\n", argv[0]);
        return 2;
    }
    shell::UpdaterEnvironment env;
    std::string why;
    auto endpoint = config::parse_url(argv[1], &why);
    if (!endpoint) {
        std::fprintf(stderr, "bad endpoint: %s\n", why.c_str());
        return 2;
    }
    env.config.endpoints.push_back(*endpoint);
    env.config.pubkey = argv[2];
    env.current_version = *config::parse_semver("1.4.5");
    env.target = "linux";
    env.install_path = argv[3];
    env.package_files = &shell::linux_desktop::program_file_package;

    auto updater = shell::make_updater(env);
    if (!updater) {
        std::fprintf(stderr, "%s\n", updater.error().message.c_str());
        return 1;
    }
    reset_peak();
    const long rss_before = status_kib("VmRSS");
    auto release = updater.value()->check();
    if (!release || !release.value()) {
        std::fprintf(stderr, "no release: %s\n", release ? "nothing newer" : release.error().message.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t received = 0;
    auto installed = updater.value()->download_and_install(
        *release.value(), [&](std::uint64_t chunk, std::optional<std::uint64_t>) { received += chunk; }, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().message.c_str());
        return 1;
    }
    const long peak = status_kib("VmHWM");
    std::printf("{\"seconds\": %.6f, \"bytes\": %llu, \"rss_before_kib\": %ld, \"peak_kib\": %ld}\n", seconds,
                static_cast<unsigned long long>(received), rss_before, peak);
    return 0;
}
