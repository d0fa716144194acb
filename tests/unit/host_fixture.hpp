// Small helpers for the host's tests against the in-memory shell.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "src/lib/vantle.hpp"
#include "src/shell/memory/memory_shell.hpp"

namespace host_test {

using vantle::shell::Json;
using vantle::shell::memory::MemoryApp;

// An application built from this build's context, without windows or tray.
inline std::shared_ptr<MemoryApp> make_app() {
    const auto& tables = vantle::config::embedded_assets();
    return std::make_shared<MemoryApp>(
        vantle::config::make_app_context(tables.map, tables.script_hashes, tables.pages));
}

// The log entries that start with `prefix`, for example the calls on the window "main".
inline std::vector<std::string> calls(const MemoryApp& app, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& e : app.log.entries())
        if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantle-host-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// What a command call was answered with, and on which thread.
struct Reply {
    std::mutex mutex;
    int count = 0;
    bool ok = false;
    Json value;
    std::thread::id thread;
};

inline std::shared_ptr<vantle::shell::Invoke> make_call(const std::shared_ptr<MemoryApp>& app, std::string name,
                                                        Json args, const std::shared_ptr<Reply>& reply) {
    return std::make_shared<vantle::shell::Invoke>(
        std::move(name), std::move(args), "main", app, [reply](bool ok, Json value) {
            std::lock_guard lock(reply->mutex);
            ++reply->count;
            reply->ok = ok;
            reply->value = std::move(value);
            reply->thread = std::this_thread::get_id();
        });
}

}  // namespace host_test
