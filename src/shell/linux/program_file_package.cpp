// The package on Linux is the program file itself, an ELF executable. It is written to a
// temporary file beside the program (".<name>.update-XXXXXX", mode 0600); while it arrives,
// the bytes already written are handed to the disk in the background (sync_file_range), so the
// flush before the install is short. The install gives the file the program's mode, flushes it
// and renames it over the program, so the program is either the old file or the new one.
#include "src/shell/linux/program_file_package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vantle::shell::linux_desktop {
namespace {

std::string system_error(int code) { return std::strerror(code); }

class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { remove(); }

    // Creates ".<name>.update-XXXXXX" in the folder of `target`.
    Status create(const std::filesystem::path& target) {
        const auto folder = target.parent_path();
        std::string pattern = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int code = errno;
            return Error{"cannot write the update beside the program in " + folder.string() + ": " + system_error(code)};
        }
        path_ = pattern;
        return {};
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Writes all of it; on failure the errno value.
    int write_all(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            data += n;
            size -= std::size_t(n);
            written_ += std::uint64_t(n);
        }
        // Let the disk take what has arrived while the rest downloads, so that the flush
        // before the install has little left to wait for.
        if (written_ - flushing_ >= kWriteBehind) {
            ::sync_file_range(fd_, off64_t(flushing_), off64_t(written_ - flushing_), SYNC_FILE_RANGE_WRITE);
            flushing_ = written_;
        }
        return 0;
    }

    // Closes the file; errno on failure.
    int close() {
        int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

    // The file now has another name: nothing left to remove.
    void release() { path_.clear(); }

    void remove() {
        close();
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

private:
    static constexpr std::uint64_t kWriteBehind = 8 << 20;
    int fd_ = -1;
    std::string path_;
    std::uint64_t written_ = 0, flushing_ = 0;
};

constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};

class ProgramFilePackage final : public PackageFile {
public:
    explicit ProgramFilePackage(std::filesystem::path target) : target_(std::move(target)) {}

    Status create() { return file_.create(target_); }

    Status write(const char* data, std::size_t size) override {
        if (int code = file_.write_all(data, size))
            return Error{"cannot write the update beside the program in " + target_.parent_path().string() + ": " +
                         system_error(code)};
        return {};
    }

    int descriptor() const override { return file_.fd(); }
    std::size_t format_bytes() const override { return sizeof kElfMagic; }

    Status check_format(std::string_view first_bytes) const override {
        if (first_bytes != std::string_view(kElfMagic, sizeof kElfMagic))
            return Error{"the update is not a program file (an ELF executable)"};
        return {};
    }

    Status install() override {
        const std::string program = target_.string();
        // Removes the temporary file; `code` is errno as the failed step left it (the other
        // arguments are plain values, so nothing touches errno before it is read).
        auto fail = [&](int code, const char* what, bool name_program) -> Status {
            file_.remove();
            return Error{std::string(what) + (name_program ? " " + program : "") + ": " + system_error(code)};
        };
        struct stat old {};
        int code = 0;  // from close
        if (::stat(program.c_str(), &old) != 0) return fail(errno, "cannot read the program file", true);
        if (::fchmod(file_.fd(), old.st_mode & 07777) != 0) return fail(errno, "cannot set the update's mode", false);
        if (::fsync(file_.fd()) != 0) return fail(errno, "cannot write the update beside the program", false);
        if ((code = file_.close()) != 0) return fail(code, "cannot write the update beside the program", false);
        if (::rename(file_.path().c_str(), program.c_str()) != 0)
            return fail(errno, "cannot replace the program file", true);
        file_.release();
        // The rename itself reaches the disk with the folder.
        int folder = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

private:
    std::filesystem::path target_;  // the program file it replaces
    TempFile file_;
};

}  // namespace

Result<std::unique_ptr<PackageFile>> program_file_package(const std::string& install_path) {
    std::error_code ec;
    auto target = std::filesystem::canonical(install_path, ec);
    if (ec) return Error{"cannot find the program file " + install_path + ": " + ec.message()};
    auto package = std::make_unique<ProgramFilePackage>(std::move(target));
    if (auto created = package->create(); !created) return created.error();
    return std::unique_ptr<PackageFile>(std::move(package));
}

}  // namespace vantle::shell::linux_desktop
