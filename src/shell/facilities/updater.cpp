// The real updater: the release check and the package download over HTTPS with libcurl, the
// signature check (minisign.cpp) and the install over the program file.
//
// Transport: https only, redirects only to https (at most five), peer and host-name checks on,
// the system's CA store or the file SSL_CERT_FILE names, a connect timeout and a stall timeout
// (no byte for that long), a total timeout and a size cap on the release check.
//
// The package is the program file itself (an ELF executable), signed with minisign. It is
// streamed into a temporary file beside the program (".<name>.update-XXXXXX", mode 0600), and
// never held in memory: the pre-hashed signature form ("ED") is checked against the BLAKE2b-512
// hash taken as the bytes arrive; the legacy form ("Ed") signs the bytes themselves, so the
// finished file is mapped read-only and checked in place (the kernel pages it in from the file
// and may drop the pages again). Install gives the file the program's mode, flushes it to the
// disk and renames it over the program, so the program is either the old file or the new one.
// While the package arrives, the bytes already written are handed to the disk in the background
// (sync_file_range), so the flush before the rename is short.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include "config/url.hpp"
#include "src/shell/facilities/minisign.hpp"
#include "src/shell/facilities/release.hpp"
#include "src/shell/updater.hpp"

namespace vantle::shell {
namespace {

std::string system_error(int code) { return std::strerror(code); }

// ---- libcurl ----

Status init_curl() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return Error{std::string("the network library cannot start: ") + curl_easy_strerror(code)};
    return {};
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A valid unsigned 64-bit decimal, blanks around it allowed.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    std::uint64_t out = 0;
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return out;
}

bool lower_starts_with(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

// One GET with this program's transport rules. The body goes to `sink`, which answers false
// to stop the transfer (it then keeps its own reason).
class Get {
public:
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    Get(const UpdaterEnvironment& env, const std::string& url, const char* accept, Sink sink)
        : handle_(curl_easy_init()), sink_(std::move(sink)) {
        if (!handle_) return;
        CURL* h = handle_.get();
        headers_.reset(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, ("quz-assistant/" + env.current_version.to_string()).c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(env.connect_timeout.count()));
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(env.stall_timeout.count()));
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Get::on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Get::on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    }

    CURL* handle() { return handle_.get(); }

    // Runs the transfer: CURLE_OK, or libcurl's code with a reason in reason().
    CURLcode run() {
        if (!handle_) {
            std::strcpy(error_, "the network library cannot start a transfer");
            return CURLE_FAILED_INIT;
        }
        CURLcode code = curl_easy_perform(handle_.get());
        if (failure_) std::rethrow_exception(failure_);
        return code;
    }

    std::string reason(CURLcode code) const { return *error_ ? std::string(error_) : curl_easy_strerror(code); }
    long status() {
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    // The final response's Content-Length, when it is a valid unsigned 64-bit decimal.
    std::optional<std::uint64_t> declared() const { return declared_; }

private:
    static std::size_t on_body(char* data, std::size_t, std::size_t size, void* self) {
        auto* get = static_cast<Get*>(self);
        try {
            return get->sink_(data, size) ? size : 0;
        } catch (...) {
            get->failure_ = std::current_exception();
            return 0;
        }
    }

    static std::size_t on_header(char* data, std::size_t, std::size_t size, void* self) {
        auto* get = static_cast<Get*>(self);
        std::string_view line(data, size);
        if (line.starts_with("HTTP/"))
            get->declared_.reset();  // a new response (after a redirect): its own headers
        else if (lower_starts_with(line, "content-length:"))
            get->declared_ = parse_length(line.substr(15));
        return size;
    }

    std::unique_ptr<CURL, CurlDeleter> handle_;
    std::unique_ptr<curl_slist, ListDeleter> headers_;
    Sink sink_;
    char error_[CURL_ERROR_SIZE] = {};
    std::optional<std::uint64_t> declared_;
    std::exception_ptr failure_;
};

// libcurl's failure as a display text.
std::string transport_reason(Get& get, CURLcode code) {
    const std::string why = get.reason(code);
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "the update server redirected to an address that does not use https";
        case CURLE_TOO_MANY_REDIRECTS:
            return "the update server redirected too many times";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return "the update server cannot be reached: " + why;
        case CURLE_OPERATION_TIMEDOUT:
            return "the update server did not answer in time: " + why;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
            return "no secure connection to the update server: " + why;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return "the connection to the update server broke off: " + why;
        default:
            return why;
    }
}

Status https_only(const std::string& text, const char* what) {
    std::string why;
    auto url = config::parse_url(text, &why);
    if (!url) return Error{std::string(what) + " \"" + text + "\" is not a valid address: " + why};
    if (url->scheme != "https") return Error{std::string(what) + " \"" + text + "\" does not use https"};
    return {};
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// ---- the temporary file beside the program ----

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

class Package final : public DownloadedPackage {
public:
    std::uint64_t size() const override { return bytes; }

    std::filesystem::path target;  // the program file it replaces
    TempFile file;
    std::uint64_t bytes = 0;
    bool installed = false;
};

// The legacy signature form: the finished file, mapped read-only.
Status check_mapped(const minisign::PublicKey& key, const minisign::Signature& signature, int fd, std::uint64_t size) {
    if (size == 0) return minisign::check_file_bytes(key, signature, {});
    if (size > std::numeric_limits<std::size_t>::max()) return Error{"the update is too large to check"};
    void* map = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        const int code = errno;
        return Error{"cannot read the downloaded update: " + system_error(code)};
    }
    ::madvise(map, std::size_t(size), MADV_SEQUENTIAL);
    auto status = minisign::check_file_bytes(key, signature, {static_cast<const std::uint8_t*>(map), std::size_t(size)});
    ::munmap(map, std::size_t(size));
    return status;
}

constexpr char kElfMagic[] = {0x7F, 'E', 'L', 'F'};

class CurlUpdater final : public Updater {
public:
    CurlUpdater(UpdaterEnvironment env, std::optional<minisign::PublicKey> key) : env_(std::move(env)), key_(key) {}

    Result<std::optional<Release>> check() override {
        if (env_.config.endpoints.empty()) return Error{"no update endpoint is configured"};
        Error last{};
        for (const auto& endpoint : env_.config.endpoints) {
            auto answer = check_one(endpoint.to_string());
            if (answer) return answer;
            last = answer.error();
        }
        return last;
    }

    Result<std::unique_ptr<DownloadedPackage>> download(const Release& release, const ChunkCallback& on_chunk,
                                                       const DownloadedCallback& on_downloaded) override {
        // Everything that can be known before the package arrives.
        auto signature = minisign::parse_signature(release.signature);
        if (!signature) return signature.error();
        if (auto header = minisign::check_signature_header(key_, signature.value()); !header) return header.error();
        if (auto url = https_only(release.package_url, "the update's address"); !url) return url.error();

        auto package = std::make_unique<Package>();
        std::error_code ec;
        package->target = std::filesystem::canonical(env_.install_path, ec);
        if (ec) return Error{"cannot find the program file " + env_.install_path + ": " + ec.message()};
        if (auto created = package->file.create(package->target); !created) return created.error();

        const bool prehashed = signature->algorithm == minisign::Algorithm::Prehashed;
        minisign::Hasher hasher;
        std::string head;  // the first bytes, for the format check
        int write_error = 0;
        std::optional<long> refused_status;
        std::uint64_t received = 0;
        bool started = false;
        Get* get_ptr = nullptr;
        Get get(env_, release.package_url, "application/octet-stream", [&](const char* data, std::size_t size) {
            if (!started) {
                started = true;
                if (long status = get_ptr->status(); status != 200) {
                    refused_status = status;
                    return false;
                }
            }
            if (int e = package->file.write_all(data, size)) {
                write_error = e;
                return false;
            }
            if (prehashed) hasher.update({reinterpret_cast<const std::uint8_t*>(data), size});
            if (head.size() < sizeof kElfMagic) head.append(data, std::min(size, sizeof kElfMagic - head.size()));
            received += size;
            if (on_chunk) on_chunk(size, get_ptr->declared());
            return true;
        });
        get_ptr = &get;
        curl_easy_setopt(get.handle(), CURLOPT_BUFFERSIZE, 256L * 1024);

        const CURLcode code = get.run();
        const std::string folder = package->target.parent_path().string();
        if (write_error) return Error{"cannot write the update beside the program in " + folder + ": " + system_error(write_error)};
        const long status = refused_status ? *refused_status : get.status();
        if (code == CURLE_OK || refused_status) {
            if (status != 200)
                return Error{"the update server answered the download with HTTP status " + std::to_string(status) +
                             " instead of the package"};
        }
        if (code != CURLE_OK) return Error{"cannot download the update: " + transport_reason(get, code)};
        if (auto declared = get.declared(); declared && *declared != received)
            return Error{"the update's download ended after " + std::to_string(received) + " of " +
                         std::to_string(*declared) + " bytes"};
        package->bytes = received;
        if (on_downloaded) on_downloaded();

        const Status verified = prehashed ? minisign::check_file_hash(*key_, signature.value(), hasher.finish())
                                          : check_mapped(*key_, signature.value(), package->file.fd(), received);
        if (!verified) return verified.error();
        if (head != std::string_view(kElfMagic, sizeof kElfMagic))
            return Error{"the update is not a program file (an ELF executable)"};
        return std::unique_ptr<DownloadedPackage>(std::move(package));
    }

    Status install(DownloadedPackage& downloaded) override {
        auto* package = dynamic_cast<Package*>(&downloaded);
        if (!package) return Error{"the update was not downloaded by this updater"};
        if (package->installed) return Error{"the update is installed already"};
        if (package->file.path().empty()) return Error{"the downloaded update is gone after a failed install"};
        TempFile& file = package->file;
        const std::string program = package->target.string();
        // Removes the temporary file; `code` is errno as the failed step left it (the other
        // arguments are plain values, so nothing touches errno before it is read).
        auto fail = [&](int code, const char* what, bool name_program) -> Status {
            file.remove();
            return Error{std::string(what) + (name_program ? " " + program : "") + ": " + system_error(code)};
        };

        struct stat old {};
        int code = 0;  // from close
        if (::stat(program.c_str(), &old) != 0) return fail(errno, "cannot read the program file", true);
        if (::fchmod(file.fd(), old.st_mode & 07777) != 0) return fail(errno, "cannot set the update's mode", false);
        if (::fsync(file.fd()) != 0) return fail(errno, "cannot write the update beside the program", false);
        if ((code = file.close()) != 0) return fail(code, "cannot write the update beside the program", false);
        if (::rename(file.path().c_str(), program.c_str()) != 0)
            return fail(errno, "cannot replace the program file", true);
        file.release();
        package->installed = true;

        // The rename itself reaches the disk with the folder.
        int folder = ::open(package->target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return {};
    }

private:
    Result<std::optional<Release>> check_one(std::string url) {
        replace_all(url, "{{target}}", env_.target);
        replace_all(url, "{{current_version}}", env_.current_version.to_string());
        if (auto https = https_only(url, "the update endpoint"); !https) return https.error();

        std::string body;
        bool too_large = false;
        Get get(env_, url, "application/json", [&](const char* data, std::size_t size) {
            if (body.size() + size > release::kMaxDocumentBytes) {
                too_large = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        curl_easy_setopt(get.handle(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(release::kMaxDocumentBytes));
        curl_easy_setopt(get.handle(), CURLOPT_TIMEOUT, long(env_.check_timeout.count()));
        const CURLcode code = get.run();
        if (too_large || code == CURLE_FILESIZE_EXCEEDED)
            return Error{"the update server's answer is larger than " +
                         std::to_string(release::kMaxDocumentBytes >> 20) + " MiB"};
        if (code != CURLE_OK) return Error{"cannot check for updates: " + transport_reason(get, code)};
        return release::read_answer(get.status(), body, env_.current_version);
    }

    UpdaterEnvironment env_;
    std::optional<minisign::PublicKey> key_;
};

}  // namespace

Result<std::unique_ptr<Updater>> make_updater(UpdaterEnvironment environment) {
    auto key = minisign::parse_public_key_setting(environment.config.pubkey);
    if (!key) return key.error();
    for (const auto& endpoint : environment.config.endpoints)
        if (endpoint.scheme != "https")
            return Error{"the update endpoint \"" + endpoint.to_string() + "\" does not use https"};
    if (auto curl = init_curl(); !curl) return curl.error();
    return std::unique_ptr<Updater>(std::make_unique<CurlUpdater>(std::move(environment), key.value()));
}

}  // namespace vantle::shell
