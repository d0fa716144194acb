// The updater facility: asks the release endpoint for a newer version, downloads its package,
// verifies the package's signature against the configured public key and installs it over the
// running program. Display-free; no GTK.
//
// Threads: every operation blocks while it works and may be called from any thread but the
// main one (the asynchronous runtime's tasks call it). Operations of one Updater object are
// not meant to overlap; separate objects are independent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/semver.hpp"
#include "src/shell/result.hpp"
#include "src/shell/updater_settings.hpp"

namespace vantle::shell {

// A publication date-time as the release gives it: the local date and time at the release's
// UTC offset, with nanoseconds.
struct ReleaseDateTime {
    std::int64_t year = 1970;  // may exceed 9999
    unsigned month = 1, day = 1;
    unsigned hour = 0, minute = 0, second = 0;
    std::uint32_t nanosecond = 0;   // 0 to 999,999,999
    std::int32_t offset_seconds = 0;  // east of UTC positive
};

// A newer release the endpoint offers.
struct Release {
    std::string version;                 // its version text, as the release document gives it
    std::optional<std::string> notes;    // the release notes, when it carries any
    std::optional<ReleaseDateTime> date; // the publication date-time, when it gives one
    std::string package_url;             // https: address of the package
    std::string signature;               // the text of its signature file
};

// Called for every chunk of the package as it arrives: the chunk's byte length, and the
// package's length when the response declared a valid Content-Length.
using ChunkCallback = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;
// Called once, when the whole package has arrived (before it is verified).
using DownloadedCallback = std::function<void()>;

// A package that has been downloaded and verified, held in a temporary file beside the
// program it replaces. Destroying it removes the file unless it was installed.
class DownloadedPackage {
public:
    virtual ~DownloadedPackage() = default;
    virtual std::uint64_t size() const = 0;
};

class Updater {
public:
    virtual ~Updater() = default;

    // One GET, asking for JSON, to the endpoint with its placeholders filled in. Nothing when
    // there is no newer release; an error with a display text on any failure.
    virtual Result<std::optional<Release>> check() = 0;

    // One GET, asking for application/octet-stream, streamed to a temporary file; the package
    // is then verified. Nothing is installed.
    virtual Result<std::unique_ptr<DownloadedPackage>> download(const Release& release, const ChunkCallback& on_chunk,
                                                               const DownloadedCallback& on_downloaded) = 0;

    // Replaces the program file atomically with a package `download` verified. On failure the
    // installed program is as it was.
    virtual Status install(DownloadedPackage& package) = 0;

    // download, then install.
    Status download_and_install(const Release& release, const ChunkCallback& on_chunk,
                                const DownloadedCallback& on_downloaded) {
        auto package = download(release, on_chunk, on_downloaded);
        if (!package) return package.error();
        return install(*package.value());
    }
};

// The platform's part of an update: the file a package is downloaded into, and how that file
// replaces the installed program. Removed when destroyed, unless it was installed.
class PackageFile {
public:
    virtual ~PackageFile() = default;
    // Appends the next bytes of the package.
    virtual Status write(const char* data, std::size_t size) = 0;
    // The file, open for reading (the legacy signature form is checked over its bytes).
    virtual int descriptor() const = 0;
    // How many of the first bytes check_format looks at.
    virtual std::size_t format_bytes() const = 0;
    // Whether a verified download that starts with `first_bytes` is something this platform
    // can install.
    virtual Status check_format(std::string_view first_bytes) const = 0;
    // Replaces the installed program. On failure the program is as it was and the file is gone.
    virtual Status install() = 0;
};

// Makes the file for a package that replaces the program at `install_path`.
using PackageFiles = std::function<Result<std::unique_ptr<PackageFile>>(const std::string& install_path)>;

// Where the real updater works: what the platform and the build decide.
struct UpdaterEnvironment {
    UpdaterConfig config;            // endpoints and public key, from the updater settings
    config::SemVer current_version;  // replaces {{current_version}}; releases must be newer
    std::string target;              // replaces {{target}}: "linux" or "darwin"
    std::string install_path;        // the program file a package replaces
    PackageFiles package_files;      // the platform's package files

    // How long opening a connection may take; how long a transfer may go on without a byte
    // arriving; how long a whole check may take.
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds stall_timeout{30};
    std::chrono::seconds check_timeout{120};
};

// The real updater: libcurl for HTTPS, libsodium for the signatures.
Result<std::unique_ptr<Updater>> make_updater(UpdaterEnvironment environment);

}  // namespace vantle::shell
