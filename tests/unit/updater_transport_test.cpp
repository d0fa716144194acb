// The real updater against the local HTTPS release server (its test CA trusted through
// SSL_CERT_FILE): the check, the download with its chunks, the install over the program file,
// and failures that must leave the program byte for byte as it was.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/url.hpp"
#include "src/shell/linux/program_file_package.hpp"
#include "src/shell/updater.hpp"
#include "tests/unit/updater_test_support.hpp"

namespace {

using namespace vantle::shell;
using nlohmann::json;
using updater_test::Key;
using updater_test::ReleaseServer;
using updater_test::TempDir;
namespace fs = std::filesystem;

// The path the default endpoint template expands to once `environment()` fills in target "linux"
// and current version "1.4.5". Tests route their check answers here and expect every check request
// to use it.
constexpr const char* kEndpointPath = "/api/updates/linux/1.4.5";
// An unusual mode, so a test can tell whether install kept the program's mode rather than applying
// a default one. It is compared against `st_mode & 07777`.
constexpr mode_t kProgramMode = 0751;

template <class T>
std::string message(const Result<T>& r) {
    // Gives text to stream after a failed expectation. When `ok()` is true the text is
    // "succeeded"; this still reads sensibly where a check succeeds but finds no release, as in
    // `ASSERT_TRUE(found.ok() && found.value())`.
    return r.ok() ? "succeeded" : r.error().message;
}

// A port on 127.0.0.1 nothing listens on.
int closed_port() {
    // Binding to port 0 lets the kernel pick a free port on the loopback address, and
    // `getsockname` reads which one it picked. Closing the socket then leaves that port with no
    // listener, so connecting to it is refused.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    close(s);
    return ntohs(address.sin_port);
}

// A tmpfs mounted on a folder for one test (root only), unmounted at the end.
struct Tmpfs {
    // The folder is created even when the mount fails, so a non-root test can still use it as a
    // plain directory.
    fs::path dir;
    bool mounted = false;
    Tmpfs(fs::path folder, const std::string& options) : dir(std::move(folder)) {
        fs::create_directories(dir);
        // `mounted` stays false when `mount` fails (for example without root). Callers check it,
        // and the destructor unmounts only what was mounted.
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Tmpfs() {
        // `MNT_DETACH` detaches the mount even if something still holds it open, so teardown does
        // not fail on a busy tmpfs.
        if (mounted) umount2(dir.c_str(), MNT_DETACH);
    }
    // Remounts the same tmpfs read-only in place. Root ignores permission bits, so this is how a
    // root test gets a folder it cannot write.
    bool make_read_only() { return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
};

// Records what the download callbacks report. Each chunk call appends its (n, total) pair, and
// `on_downloaded` counts its calls and snapshots how many chunks had been seen. The lambdas
// capture `this`, so a `Chunks` must outlive the call that uses them.
struct Chunks {
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> seen;
    int downloaded = 0;
    std::size_t chunks_at_downloaded = 0;
    ChunkCallback on_chunk() {
        return [this](std::uint64_t n, std::optional<std::uint64_t> total) { seen.emplace_back(n, total); };
    }
    DownloadedCallback on_downloaded() {
        return [this] {
            ++downloaded;
            // Lets a test check that the downloaded callback came only after the last chunk:
            // `chunks_at_downloaded` must equal the final `seen.size()`.
            chunks_at_downloaded = seen.size();
        };
    }
    std::uint64_t sum() const {
        // Adds each chunk's n. Tests compare the sum with the package size, so n is the byte count
        // of one chunk, not a running total; chunks of 300000 and 400000 sum to 700000.
        std::uint64_t s = 0;
        for (auto& [n, total] : seen) s += n;
        return s;
    }
};

// The release server and both keys are static: they are made once for the whole suite and shared.
// Each test gets fresh temp folders, a fresh program file and a request log cleared in `SetUp`.
class UpdaterTransport : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new ReleaseServer;
        key_ = new Key;
        other_key_ = new Key;
    }
    // Deleting the server closes its standard input, which ends the child process; see
    // `~ReleaseServer`.
    static void TearDownTestSuite() {
        delete server_;
        delete key_;
        delete other_key_;
    }

    void SetUp() override {
        // Makes the updater's TLS trust the server's test CA. Tests that unset this restore it,
        // and every `SetUp` sets it again.
        setenv("SSL_CERT_FILE", server_->ca_file().c_str(), 1);
        unsetenv("https_proxy");
        unsetenv("HTTPS_PROXY");
        unsetenv("all_proxy");
        unsetenv("ALL_PROXY");
        // Clears the shared server's log so `gets()` sees only this test's requests.
        server_->clear_requests();
        place_program(dir_.path() / "bin");
    }

    // The installed program: old bytes with an unusual mode, alone in its folder.
    void place_program(const fs::path& folder) {
        fs::create_directories(folder);
        // Calling this again moves `program_` to a new folder; `expect_alone` and
        // `expect_untouched` then look only at that folder.
        program_ = folder / "quz_assistant";
        updater_test::write_file(program_, old_bytes_);
        // An `ASSERT` inside a void helper returns only from the helper, not from the test.
        ASSERT_EQ(chmod(program_.c_str(), kProgramMode), 0);
    }

    UpdaterEnvironment environment(std::vector<std::string> endpoints = {}) {
        UpdaterEnvironment env;
        // With no endpoints given, the default template is used, with placeholders the updater
        // fills in. Explicit endpoints replace it entirely.
        if (endpoints.empty()) endpoints.push_back(server_->url("/api/updates/{{target}}/{{current_version}}"));
        for (auto& e : endpoints) env.config.endpoints.push_back(*vantle::config::parse_url(e));
        // The updater trusts `key_`, which is also the key `publish` signs with by default.
        env.config.pubkey = key_->setting();
        env.current_version = *vantle::config::parse_semver("1.4.5");
        env.target = "linux";
        env.install_path = program_.string();
        env.package_files = &vantle::shell::linux_desktop::program_file_package;
        env.connect_timeout = std::chrono::seconds(5);
        // A one-second stall timeout keeps the "stall" case short; that case expects "did not
        // answer in time".
        env.stall_timeout = std::chrono::seconds(1);
        return env;
    }

    std::unique_ptr<Updater> updater(UpdaterEnvironment env) {
        auto made = make_updater(std::move(env));
        // `EXPECT` rather than `ASSERT`, because this function returns a value. On failure it
        // gives `nullptr`, which callers either assert on or dereference.
        EXPECT_TRUE(made.ok()) << message(made);
        return made.ok() ? std::move(made.value()) : nullptr;
    }
    std::unique_ptr<Updater> updater() { return updater(environment()); }

    // Writes `bytes` as a package file the server can serve, signed by `signer` (with `signed_bytes`
    // when the signature should be of something else); the release that names it at `path`.
    Release publish(const std::string& bytes, const std::string& path = "/pkg", json answer = json::object(),
                    bool legacy = false, const Key* signer = nullptr,
                    const std::optional<std::string>& signed_bytes = std::nullopt) {
        // Each publish writes a new numbered file, so files named by earlier releases in the same
        // test are not overwritten.
        const fs::path file = packages_.path() / ("package" + std::to_string(++published_));
        // When `signed_bytes` is given, the file first holds those bytes so the signature covers
        // them. The overwrite after signing makes the served bytes differ from the signed ones.
        updater_test::write_file(file, signed_bytes.value_or(bytes));
        Release release;
        release.version = "1.5.0";
        release.signature = (signer ? signer : key_)->sign(file, legacy);
        if (signed_bytes) updater_test::write_file(file, bytes);
        release.package_url = server_->url(path);
        // Answers that carry their own body are served as given; all others serve the package
        // file.
        if (!answer.contains("body")) answer["file"] = file.string();
        server_->route(path, answer);
        return release;
    }

    // The program is byte for byte the old one with its mode, and nothing else lies beside it.
    void expect_untouched() {
        // Byte equality, mode equality and no extra file beside the program together show that a
        // failed update left no trace.
        EXPECT_EQ(updater_test::read_file(program_), old_bytes_);
        struct stat st {};
        ASSERT_EQ(stat(program_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, kProgramMode);
        expect_alone();
    }
    void expect_alone() {
        std::vector<std::string> names;
        // Any leftover temporary file from a download or install shows up here. Only one name is
        // expected, so the iteration order does not matter.
        for (auto& e : fs::directory_iterator(program_.parent_path())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"quz_assistant"});
    }

    json gets() {
        json out = json::array();
        // Reduces each logged request to [method, path, Accept header], with "" when the header is
        // absent. Header names arrive in lower case.
        for (auto& r : server_->requests()) out.push_back({r["method"], r["path"], r["headers"].value("accept", "")});
        return out;
    }

    static ReleaseServer* server_;
    static Key* key_;
    static Key* other_key_;
    TempDir dir_, packages_;
    fs::path program_;
    int published_ = 0;
    // Both byte strings start like a program file, so they pass the program-file check, and
    // different seeds make them differ. The tests expect the 700000-byte package to arrive in more
    // than one chunk.
    const std::string old_bytes_ = updater_test::program_bytes(20000, 1);
    const std::string new_bytes_ = updater_test::program_bytes(700000, 2);
};
ReleaseServer* UpdaterTransport::server_ = nullptr;
Key* UpdaterTransport::key_ = nullptr;
Key* UpdaterTransport::other_key_ = nullptr;

TEST_F(UpdaterTransport, CheckAsksTheEndpointOnce) {
    const Release published = publish(new_bytes_);
    json doc = {{"version", "1.5.0"}, {"notes", "n"}, {"url", published.package_url}, {"signature", published.signature}};
    json old_doc = doc;
    old_doc["version"] = "1.4.5";
    // The target of the redirect cases. A followed redirect adds a second request for "/doc".
    server_->route("/doc", {{"json", doc}});

    struct Case {
        const char* name;
        json answer;
        std::string version;  // the release found, "" for none
        std::string error;
        int requests = 1;
    };
    // "not newer" reports version 1.4.5, equal to the current one, so no release is found. The
    // large bodies are 3 << 20 = 3145728 spaces plus "{}", over the 1 MiB limit; the second such
    // case sends no Content-Length, so the limit must also hold for a body of undeclared size.
    const std::vector<Case> cases = {
        {"204", {{"status", 204}}, "", ""},
        {"a release", {{"json", doc}}, "1.5.0", ""},
        {"not newer", {{"json", old_doc}}, "", ""},
        {"error status", {{"status", 503}, {"body", "busy"}}, "", "HTTP status 503"},
        {"not JSON", {{"body", "<html></html>"}, {"content_type", "text/html"}}, "", "not valid JSON"},
        {"redirect to https", {{"redirect", server_->url("/doc")}}, "1.5.0", "", 2},
        {"redirect to http", {{"redirect", "http://127.0.0.1:" + std::to_string(server_->port()) + "/doc"}}, "",
         "redirected to an address that does not use https"},
        {"too large", {{"body", std::string(3 << 20, ' ') + "{}"}}, "", "larger than 1 MiB"},
        {"too large, no length", {{"body", std::string(3 << 20, ' ') + "{}"}, {"length", false}}, "",
         "larger than 1 MiB"},
    };
    auto u = updater();
    ASSERT_TRUE(u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->route(kEndpointPath, c.answer);
        // Cleared after routing, so only this check's requests are counted.
        server_->clear_requests();
        auto answer = u->check();
        if (!c.error.empty()) {
            ASSERT_FALSE(answer.ok());
            EXPECT_NE(answer.error().message.find(c.error), std::string::npos) << answer.error().message;
        } else {
            ASSERT_TRUE(answer.ok()) << answer.error().message;
            // A release is reported through a pointer-like value, which is empty when there is
            // none; the expectation maps empty to "".
            EXPECT_EQ(answer.value() ? answer.value()->version : "", c.version);
        }
        const json got = gets();
        ASSERT_EQ(got.size(), std::size_t(c.requests)) << got.dump();
        EXPECT_EQ(got[0], json({"GET", kEndpointPath, "application/json"}));
        if (c.requests == 2) {
            EXPECT_EQ(got[1], json({"GET", "/doc", "application/json"}));
        }
    }
    // Nothing is cached: the same updater asks again and sees the change.
    server_->route(kEndpointPath, {{"json", doc}});
    auto first = u->check();
    server_->route(kEndpointPath, {{"status", 204}});
    auto second = u->check();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(first.value().has_value());
    EXPECT_FALSE(second.value().has_value());
}

TEST_F(UpdaterTransport, CheckFailsWithoutAReachableTrustedServer) {
    server_->route(kEndpointPath, {{"status", 204}});
    // An endpoint on a port with no listener, so the connection is refused.
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(closed_port()) + "/api/{{target}}";

    auto u = updater(environment({unreachable}));
    for (int call = 0; call < 2; ++call) {  // a later call tries again, and fails again
        auto answer = u->check();
        ASSERT_FALSE(answer.ok());
        EXPECT_NE(answer.error().message.find("the update server cannot be reached"), std::string::npos)
            << answer.error().message;
    }
    // Endpoints are asked in order until one answers.
    auto fallback = updater(environment({unreachable, server_->url(kEndpointPath)}))->check();
    EXPECT_TRUE(fallback.ok()) << message(fallback);

    // A server whose certificate the system does not trust.
    unsetenv("SSL_CERT_FILE");
    auto untrusted = updater()->check();
    ASSERT_FALSE(untrusted.ok());
    EXPECT_NE(untrusted.error().message.find("no secure connection"), std::string::npos) << untrusted.error().message;
    // Restored so the rest of this test trusts the server again.
    setenv("SSL_CERT_FILE", server_->ca_file().c_str(), 1);

    // A server that stops sending.
    server_->route(kEndpointPath, {{"stall", true}});
    auto stalled = updater()->check();
    ASSERT_FALSE(stalled.ok());
    EXPECT_NE(stalled.error().message.find("did not answer in time"), std::string::npos) << stalled.error().message;

    // Settings the updater refuses outright.
    auto bad_key = environment();
    // A Base64 setting that is not a usable public key; `make_updater` must reject it.
    bad_key.config.pubkey = "bm90IGEga2V5";
    EXPECT_FALSE(make_updater(bad_key).ok());
    auto plain = environment();
    // An http endpoint is refused when the updater is made, not at check time.
    plain.config.endpoints = {*vantle::config::parse_url("http://127.0.0.1/api")};
    EXPECT_FALSE(make_updater(plain).ok());
    auto no_endpoint_env = environment();
    no_endpoint_env.config.endpoints.clear();
    // An empty endpoint list is accepted by `make_updater` but fails at check time.
    auto no_endpoint = updater(no_endpoint_env)->check();
    ASSERT_FALSE(no_endpoint.ok());
    EXPECT_NE(no_endpoint.error().message.find("no update endpoint"), std::string::npos);
}

TEST_F(UpdaterTransport, DownloadReportsEveryChunk) {
    struct Case {
        const char* name;
        json answer;
        bool declared;
    };
    // "18446744073709551616" is 2^64, one more than the largest `uint64_t`, so the total cannot be
    // represented and must be reported as absent, just as when no length is sent.
    const std::vector<Case> cases = {
        {"with Content-Length", json::object(), true},
        {"without Content-Length", {{"length", false}}, false},
        {"Content-Length beyond 64 bits", {{"length", false}, {"headers", {{"Content-Length", "18446744073709551616"}}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Release release = publish(new_bytes_, "/pkg", c.answer);
        server_->clear_requests();
        Chunks chunks;
        auto package = updater()->download(release, chunks.on_chunk(), chunks.on_downloaded());
        ASSERT_TRUE(package.ok()) << package.error().message;
        EXPECT_EQ(package.value()->size(), new_bytes_.size());
        EXPECT_EQ(chunks.sum(), new_bytes_.size());
        EXPECT_GT(chunks.seen.size(), 1u);
        for (auto& [n, total] : chunks.seen) {
            EXPECT_GT(n, 0u);
            // Every chunk carries the same total: the declared size, or nothing.
            EXPECT_EQ(total, c.declared ? std::optional<std::uint64_t>(new_bytes_.size()) : std::nullopt);
        }
        EXPECT_EQ(chunks.downloaded, 1);
        EXPECT_EQ(chunks.chunks_at_downloaded, chunks.seen.size());
        EXPECT_EQ(gets(), json::array({{"GET", "/pkg", "application/octet-stream"}}));
        // Downloaded is not installed; dropping the package removes its file.
        EXPECT_EQ(updater_test::read_file(program_), old_bytes_);
        package.value().reset();
        expect_untouched();
    }
}

TEST_F(UpdaterTransport, InstallReplacesTheProgramKeepingItsMode) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy plain signature" : "pre-hashed signature");
        // Each pass uses its own folder, so `expect_alone` sees only that pass's program.
        place_program(dir_.path() / (legacy ? "legacy" : "prehashed"));
        const Release published = publish(new_bytes_, "/pkg", json::object(), legacy);
        server_->route(kEndpointPath, {{"json",
                                        {{"version", "1.5.0"},
                                         {"pub_date", "2026-03-05T09:07:02.5+08:00"},
                                         {"url", published.package_url},
                                         {"signature", published.signature}}}});
        auto u = updater();
        auto found = u->check();
        ASSERT_TRUE(found.ok() && found.value()) << message(found);

        // A process that has the old program open keeps reading the old file.
        const int running = open(program_.c_str(), O_RDONLY);
        ASSERT_GE(running, 0);
        struct stat before {};
        ASSERT_EQ(fstat(running, &before), 0);

        const Status installed = u->download_and_install(*found.value(), nullptr, nullptr);
        ASSERT_TRUE(installed.ok()) << installed.error().message;
        EXPECT_EQ(updater_test::read_file(program_), new_bytes_);
        struct stat after {};
        ASSERT_EQ(stat(program_.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, kProgramMode);
        EXPECT_NE(after.st_ino, before.st_ino);  // a new file under the old name, not the old file rewritten
        std::string old(old_bytes_.size(), '\0');
        // Reads through the old descriptor after install; the old inode still holds the old bytes.
        EXPECT_EQ(pread(running, old.data(), old.size(), 0), ssize_t(old.size()));
        EXPECT_EQ(old, old_bytes_);
        close(running);
        expect_alone();
    }
}

TEST_F(UpdaterTransport, InstallFailureDropsTheDownload) {
    const Release release = publish(new_bytes_);
    auto u = updater();
    auto package = u->download(release, nullptr, nullptr);
    ASSERT_TRUE(package.ok()) << package.error().message;
    // The program's name now holds a folder: the rename cannot go over it.
    fs::remove(program_);
    fs::create_directories(program_ / "inside");
    const Status status = u->install(*package.value());
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().message.find("cannot replace the program file " + program_.string()), std::string::npos)
        << status.error().message;
    EXPECT_TRUE(fs::is_directory(program_ / "inside"));
    // No downloaded file remains beside the directory after the failure, and a later install of
    // the same package fails as well.
    expect_alone();
    const Status again = u->install(*package.value());
    EXPECT_FALSE(again.ok());
}

TEST_F(UpdaterTransport, FailuresLeaveTheProgramAsItWas) {
    std::string changed = new_bytes_;
    // Flips one bit ten bytes from the end. With `new_bytes_` as `signed_bytes`, the signature
    // covers the original while the server sends the changed copy.
    changed[changed.size() - 10] ^= 0x20;
    const std::string not_a_program = "#!/bin/sh\necho hello\n";
    struct Case {
        const char* name;
        std::function<Release()> release;
        std::string error;
        // These cases fail only after the whole package arrived, so the downloaded callback fires
        // once before the failure.
        bool downloaded;  // the whole package arrived before the failure
        bool asked = true;
        // Evaluated each time a `Case` is built, after `SetUpTestSuite` has made `key_`. The "no
        // key" case overrides it with an empty setting.
        std::string pubkey = key_->setting();
    };
    auto at = [&](const std::string& bytes, json answer = json::object()) {
        // Builds a deferred publish, so each case writes its file and routes "/pkg" only when the
        // loop reaches it.
        return [=, this] { return publish(bytes, "/pkg", answer); };
    };
    const std::vector<Case> cases = {
        {"error status", at(new_bytes_, {{"status", 404}, {"body", "missing"}}), "HTTP status 404", false},
        {"body shorter than declared", at(new_bytes_, {{"declare", new_bytes_.size() + 100}}), "broke off", false},
        {"broken connection", at(new_bytes_, {{"break_after", 300000}}), "broke off", false},
        {"redirect to http",
         at(new_bytes_, {{"redirect", "http://127.0.0.1:" + std::to_string(server_->port()) + "/pkg"}}),
         "does not use https", false},
        {"changed byte", [&] { return publish(changed, "/pkg", json::object(), false, nullptr, new_bytes_); },
         "not the one that was signed", true},
        {"changed byte, legacy signature",
         [&] { return publish(changed, "/pkg", json::object(), true, nullptr, new_bytes_); },
         "not the one that was signed", true},
        {"not a program file", at(not_a_program), "not a program file", true},
        {"signed by another key", [&] { return publish(new_bytes_, "/pkg", json::object(), false, other_key_); },
         "signed with another key", false, false},
        {"http package address",
         [&] {
             // Cases with `asked` false must fail before any request: another signer's key, an
             // http package address, or a missing public key.
             Release r = publish(new_bytes_);
             r.package_url = "http://127.0.0.1:" + std::to_string(server_->port()) + "/pkg";
             return r;
         },
         "does not use https", false, false},
        {"no key in this build", at(new_bytes_), "no update public key", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Release release = c.release();
        // Publishing sends only routing commands, not HTTP requests; clearing here leaves just the
        // updater's own requests to count.
        server_->clear_requests();
        auto env = environment();
        env.config.pubkey = c.pubkey;
        Chunks chunks;
        const Status status = updater(env)->download_and_install(release, chunks.on_chunk(), chunks.on_downloaded());
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().message.find(c.error), std::string::npos) << status.error().message;
        EXPECT_EQ(chunks.downloaded, c.downloaded ? 1 : 0);
        EXPECT_EQ(server_->requests().size(), c.asked ? 1u : 0u);
        expect_untouched();
    }
}

TEST_F(UpdaterTransport, FolderNotWritableOrDiskFull) {
    const Release release = publish(new_bytes_);
    {
        SCOPED_TRACE("folder not writable");
        Tmpfs tmpfs(dir_.path() / "read-only", "size=1m");
        // Root bypasses permission bits, so a root run needs a read-only mount. A non-root run
        // gets an unmounted folder and removes its write permission instead.
        if (geteuid() == 0) {
            // root writes anywhere the file system lets it: a read-only mount
            if (!tmpfs.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
            place_program(tmpfs.dir);
            ASSERT_TRUE(tmpfs.make_read_only());
        } else {
            place_program(tmpfs.dir);
            ASSERT_EQ(chmod(tmpfs.dir.c_str(), 0555), 0);
        }
        const Status status = updater()->download_and_install(release, nullptr, nullptr);
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().message.find("cannot write the update beside the program in " + tmpfs.dir.string()),
                  std::string::npos)
            << status.error().message;
        expect_untouched();
        // Gives write permission back so the temp folder can be removed afterwards.
        chmod(tmpfs.dir.c_str(), 0755);
    }
    {
        SCOPED_TRACE("disk full");
        // 128k holds the 20000-byte program but not the 700000-byte package. Writing the download
        // fails with the system's out-of-space message before the whole package arrives, which is
        // why no downloaded callback fires.
        Tmpfs tmpfs(dir_.path() / "full", "size=128k");
        if (!tmpfs.mounted) GTEST_SKIP() << "a small tmpfs needs root";
        place_program(tmpfs.dir);
        Chunks chunks;
        const Status status = updater()->download_and_install(release, chunks.on_chunk(), chunks.on_downloaded());
        ASSERT_FALSE(status.ok());
        EXPECT_NE(status.error().message.find("No space left on device"), std::string::npos) << status.error().message;
        EXPECT_EQ(chunks.downloaded, 0);
        expect_untouched();
    }
}

}  // namespace
