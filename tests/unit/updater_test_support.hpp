// What the updater's tests share: keys and signatures made by the real minisign tool, and the
// local HTTPS release server (tests/e2e/release_server.py) run as a child process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/host_fixture.hpp"

extern char** environ;

namespace updater_test {

namespace fs = std::filesystem;
using host_test::TempDir;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// `size` random bytes that begin like a program file.
inline std::string program_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out = "\x7F" "ELF";
    while (out.size() < size) out += char(random());
    out.resize(size);
    return out;
}

// Runs a program found on PATH and waits for it; its exit status (-1 if it could not start).
inline int run(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A minisign key pair made by `minisign -G -W` in a folder of its own.
struct Key {
    TempDir dir;
    fs::path pub = dir.path() / "key.pub", sec = dir.path() / "key.sec";

    Key() {
        if (run({"minisign", "-G", "-W", "-p", pub.string(), "-s", sec.string()}) != 0)
            throw std::runtime_error("minisign -G failed (is minisign installed? scripts/install-deps installs it)");
    }
    std::string public_text() const { return read_file(pub); }
    // The updater setting: Base64 of the whole public-key file.
    std::string setting() const {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const std::string in = public_text();
        std::string out;
        for (std::size_t i = 0; i < in.size(); i += 3) {
            unsigned n = unsigned((unsigned char)in[i]) << 16;
            if (i + 1 < in.size()) n |= unsigned((unsigned char)in[i + 1]) << 8;
            if (i + 2 < in.size()) n |= unsigned((unsigned char)in[i + 2]);
            out += kAlphabet[(n >> 18) & 63];
            out += kAlphabet[(n >> 12) & 63];
            out += i + 1 < in.size() ? kAlphabet[(n >> 6) & 63] : '=';
            out += i + 2 < in.size() ? kAlphabet[n & 63] : '=';
        }
        return out;
    }

    // `minisign -S` on the file (with -l: the legacy plain form); the signature file's text.
    std::string sign(const fs::path& file, bool legacy = false, const std::string& trusted = {}) const {
        const fs::path sig = file.string() + ".minisig";
        std::vector<std::string> args = {"minisign", "-S", "-s", sec.string(), "-m", file.string(), "-x", sig.string()};
        if (legacy) args.push_back("-l");
        if (!trusted.empty()) args.insert(args.end(), {"-t", trusted});
        if (run(args) != 0) throw std::runtime_error("minisign -S failed");
        return read_file(sig);
    }
};

// tests/e2e/release_server.py as a child process, driven over its standard input and output.
class ReleaseServer {
public:
    ReleaseServer() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const std::string script = std::string(VANTLE_SOURCE_DIR) + "/tests/e2e/release_server.py";
        std::vector<std::string> args = {"python3", script, dir_.path().string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
        if (rc != 0) throw std::runtime_error("cannot start python3");
        auto hello = read_line();
        port_ = hello.at("port").get<int>();
        ca_file_ = hello.at("ca_file").get<std::string>();
    }

    ~ReleaseServer() {
        ::close(to_);  // the server stops at the end of its input
        if (from_) fclose(from_);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    const std::string& ca_file() const { return ca_file_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

    // The answer for `path`: the keywords of the module's route().
    void route(const std::string& path, nlohmann::json answer) {
        answer["route"] = path;
        send(answer);
    }
    // The requests so far: [{method, path, headers}], header names in lower case.
    nlohmann::json requests() { return send({{"requests", true}}); }
    void clear_requests() { send({{"clear_requests", true}}); }

private:
    nlohmann::json send(const nlohmann::json& command) {
        const std::string line = command.dump() + "\n";
        if (::write(to_, line.data(), line.size()) != ssize_t(line.size())) throw std::runtime_error("server gone");
        auto answer = read_line();
        if (answer.is_object() && answer.contains("error")) throw std::runtime_error(answer["error"].get<std::string>());
        return answer;
    }

    nlohmann::json read_line() {
        char* line = nullptr;
        std::size_t cap = 0;
        ssize_t n = getline(&line, &cap, from_);
        std::string text = n > 0 ? std::string(line, std::size_t(n)) : std::string();
        free(line);
        if (text.empty()) throw std::runtime_error("the release server stopped");
        return nlohmann::json::parse(text);
    }

    TempDir dir_;
    pid_t pid_ = 0;
    int to_ = -1;
    FILE* from_ = nullptr;
    int port_ = 0;
    std::string ca_file_;
};

}  // namespace updater_test
