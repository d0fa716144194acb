// The real updater: the release check and the package download over HTTPS with libcurl, the
// signature check (minisign.cpp); the platform's package file (UpdaterEnvironment) holds the
// download and installs it.
//
// Transport: https only, redirects only to https (at most five), peer and host-name checks on,
// the system's CA store or the file SSL_CERT_FILE names, a connect timeout and a stall timeout
// (no byte for that long), a total timeout and a size cap on the release check.
//
// The package, signed with minisign, is streamed into the package file and never held in
// memory: the pre-hashed signature form ("ED") is checked against the BLAKE2b-512 hash taken as
// the bytes arrive; the legacy form ("Ed") signs the bytes themselves, so the finished file is
// mapped read-only and checked in place (the kernel pages it in from the file and may drop the
// pages again). Only a verified package of the platform's format can be installed.
#include <curl/curl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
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
    // curl_global_init runs once per process; its code is kept, so every later call reports a
    // failed start again.
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return Error{std::string("the network library cannot start: ") + curl_easy_strerror(code)};
    return {};
}

// Deleters let unique_ptr release the easy handle and the header list with libcurl's own calls.
struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A valid unsigned 64-bit decimal, blanks around it allowed.
std::optional<std::uint64_t> parse_length(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    // Trailing CR and LF are trimmed too, since header lines arrive with their line ending: "
    // 42\r\n" gives 42.
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    std::uint64_t out = 0;
    // A leading digit is required, so empty text, "+5" and "-5" give nothing; from_chars must then
    // use every byte, so "12abc" and values past 2^64-1 give nothing.
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return out;
}

// Compares ASCII letters without case; lower_prefix must already be lowercase.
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

    // When curl_easy_init fails no option is set and run() reports the failure.
    Get(const UpdaterEnvironment& env, const std::string& url, const char* accept, Sink sink)
        : handle_(curl_easy_init()), sink_(std::move(sink)) {
        if (!handle_) return;
        CURL* h = handle_.get();
        // The header list is owned by headers_, so it lives as long as the handle that uses it.
        headers_.reset(curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str()));
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, ("quz-assistant/" + env.current_version.to_string()).c_str());
        // Both the first request and every redirect are held to https; a redirect elsewhere fails
        // with CURLE_UNSUPPORTED_PROTOCOL, which transport_reason names.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) curl_easy_setopt(h, CURLOPT_CAINFO, ca);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(env.connect_timeout.count()));
        // A transfer that stays below one byte per second for stall_timeout seconds is aborted.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(env.stall_timeout.count()));
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Get::on_body);
        // The handle keeps this object's address for both callbacks, so a Get must stay where it
        // was built while it runs.
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Get::on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    }

    CURL* handle() { return handle_.get(); }

    // Runs the transfer: CURLE_OK, or libcurl's code with a reason in reason().
    CURLcode run() {
        if (!handle_) {
            // Filling error_ here makes reason() show this text.
            std::strcpy(error_, "the network library cannot start a transfer");
            return CURLE_FAILED_INIT;
        }
        CURLcode code = curl_easy_perform(handle_.get());
        // An exception from the sink is caught in on_body, since it cannot pass through libcurl's
        // frames, and rethrown here once the transfer has returned.
        if (failure_) std::rethrow_exception(failure_);
        return code;
    }

    // libcurl's detailed message when it wrote one, else the general text for the code.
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
            // Returning 0 instead of size makes libcurl end the transfer with a write error.
            return get->sink_(data, size) ? size : 0;
        } catch (...) {
            get->failure_ = std::current_exception();
            return 0;
        }
    }

    // libcurl passes every header line of every response here, the status lines included.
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
    // Codes not named below give libcurl's own reason unchanged.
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
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not expanded again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// ---- the downloaded package ----

class Package final : public DownloadedPackage {
public:
    explicit Package(std::unique_ptr<PackageFile> f) : file(std::move(f)) {}
    // bytes is set only once the download finished; installed and failed let install() run the
    // package file's install at most once.
    std::uint64_t size() const override { return bytes; }

    std::unique_ptr<PackageFile> file;
    std::uint64_t bytes = 0;
    bool installed = false;
    bool failed = false;  // an install failed, and the file went with it
};

// The legacy signature form: the finished file, mapped read-only.
Status check_mapped(const minisign::PublicKey& key, const minisign::Signature& signature, int fd, std::uint64_t size) {
    // A zero-length mapping cannot be made, so an empty file is checked as empty bytes directly.
    if (size == 0) return minisign::check_file_bytes(key, signature, {});
    // A size_t narrower than 64 bits cannot hold the length of every file.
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

class CurlUpdater final : public Updater {
public:
    CurlUpdater(UpdaterEnvironment env, std::optional<minisign::PublicKey> key) : env_(std::move(env)), key_(key) {}

    // Endpoints are tried in order; the first one that answers without an error wins, "no update"
    // included, and when every one fails the last error is returned.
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

        if (!env_.package_files) return Error{"this platform cannot install updates"};
        auto file = env_.package_files(env_.install_path);
        if (!file) return file.error();
        auto package = std::make_unique<Package>(std::move(file).value());
        // format_bytes leading bytes are kept in head for check_format after the download.
        const std::size_t format_bytes = package->file->format_bytes();

        const bool prehashed = signature->algorithm == minisign::Algorithm::Prehashed;
        minisign::Hasher hasher;
        std::string head;  // the first bytes, for the format check
        std::optional<Error> write_error;
        std::optional<long> refused_status;
        std::uint64_t received = 0;
        bool started = false;
        // The sink needs the status of the Get it belongs to; the pointer is set right after the
        // Get is built, before run() can call the sink.
        Get* get_ptr = nullptr;
        Get get(env_, release.package_url, "application/octet-stream", [&](const char* data, std::size_t size) {
            if (!started) {
                started = true;
                // The status is read at the first body chunk, so a non-200 answer's body is never
                // written into the package file.
                if (long status = get_ptr->status(); status != 200) {
                    refused_status = status;
                    return false;
                }
            }
            if (auto written = package->file->write(data, size); !written) {
                write_error = written.error();
                return false;
            }
            if (prehashed) hasher.update({reinterpret_cast<const std::uint8_t*>(data), size});
            // Only the first format_bytes bytes are kept: with 4 needed, chunks of 2 and 5 bytes
            // add 2 and then 2.
            if (head.size() < format_bytes) head.append(data, std::min(size, format_bytes - head.size()));
            received += size;
            if (on_chunk) on_chunk(size, get_ptr->declared());
            return true;
        });
        get_ptr = &get;
        curl_easy_setopt(get.handle(), CURLOPT_BUFFERSIZE, 256L * 1024);

        const CURLcode code = get.run();
        // A failed write is reported first, since the stopped transfer also makes libcurl report a
        // write error that would hide its cause.
        if (write_error) return *write_error;
        const long status = refused_status ? *refused_status : get.status();
        // A wrong status is named both when the sink refused it and when a transfer ended without
        // any body, where the sink never ran and the status comes from the handle.
        if (code == CURLE_OK || refused_status) {
            if (status != 200)
                return Error{"the update server answered the download with HTTP status " + std::to_string(status) +
                             " instead of the package"};
        }
        if (code != CURLE_OK) return Error{"cannot download the update: " + transport_reason(get, code)};
        // A declared length that differs from what arrived means a cut download, even when libcurl
        // saw no error.
        if (auto declared = get.declared(); declared && *declared != received)
            return Error{"the update's download ended after " + std::to_string(received) + " of " +
                         std::to_string(*declared) + " bytes"};
        package->bytes = received;
        if (on_downloaded) on_downloaded();

        // The pre-hashed form uses the hash taken while bytes arrived; the legacy form maps the
        // finished file.
        const Status verified = prehashed ? minisign::check_file_hash(*key_, signature.value(), hasher.finish())
                                          : check_mapped(*key_, signature.value(), package->file->descriptor(), received);
        if (!verified) return verified.error();
        // The format is checked only after the signature proved the bytes.
        if (auto format = package->file->check_format(head); !format) return format.error();
        return std::unique_ptr<DownloadedPackage>(std::move(package));
    }

    Status install(DownloadedPackage& downloaded) override {
        // Only packages made by this class's download() can be installed.
        auto* package = dynamic_cast<Package*>(&downloaded);
        if (!package) return Error{"the update was not downloaded by this updater"};
        if (package->installed) return Error{"the update is installed already"};
        if (package->failed) return Error{"the downloaded update is gone after a failed install"};
        if (auto installed = package->file->install(); !installed) {
            package->failed = true;
            return installed;
        }
        package->installed = true;
        return {};
    }

private:
    // The address is taken by value, so the placeholders are filled in a copy.
    Result<std::optional<Release>> check_one(std::string url) {
        replace_all(url, "{{target}}", env_.target);
        replace_all(url, "{{current_version}}", env_.current_version.to_string());
        // The address is checked again after filling, since the filled-in text can change what it
        // names.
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
        // libcurl then refuses an answer that declares more than the cap before its body arrives;
        // the sink's own cap covers answers that declare no size.
        curl_easy_setopt(get.handle(), CURLOPT_MAXFILESIZE_LARGE, curl_off_t(release::kMaxDocumentBytes));
        curl_easy_setopt(get.handle(), CURLOPT_TIMEOUT, long(env_.check_timeout.count()));
        const CURLcode code = get.run();
        // kMaxDocumentBytes >> 20 is 1, so the message says "1 MiB".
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
    // A bad key setting or an endpoint without https fails here, before any network use.
    auto key = minisign::parse_public_key_setting(environment.config.pubkey);
    if (!key) return key.error();
    for (const auto& endpoint : environment.config.endpoints)
        if (endpoint.scheme != "https")
            return Error{"the update endpoint \"" + endpoint.to_string() + "\" does not use https"};
    // libcurl is started at most once per process, and only after the settings passed.
    if (auto curl = init_curl(); !curl) return curl.error();
    return std::unique_ptr<Updater>(std::make_unique<CurlUpdater>(std::move(environment), key.value()));
}

}  // namespace vantle::shell
