// The page scripts and the behaviour scripts as the program embeds them. What they do is
// tested in a fake page under node (tests/unit/js/page_scripts.test.mjs), fed with exactly
// these texts, so that a fault in the embedding shows up as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/page_scripts.hpp"

// Declared here so that posix_spawn can hand the test's own environment, PATH included, to the
// child.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The distinct set catches a script that is embedded twice: with one text repeated, the eight
// texts collapse to seven entries.
TEST(PageScripts, SixPageScriptsAndTwoBehaviourScriptsEachWithText) {
    auto pages = vantle::config::page_scripts();
    auto behaviours = vantle::config::behaviour_scripts();
    ASSERT_EQ(pages.size(), 6u);
    ASSERT_EQ(behaviours.size(), 2u);
    std::set<std::string_view> distinct;
    for (auto list : {pages, behaviours}) {
        for (std::string_view text : list) {
            EXPECT_FALSE(text.empty());
            distinct.insert(text);
        }
    }
    EXPECT_EQ(distinct.size(), 8u) << "a script appears twice";
}

// The first program of that name on PATH.
std::optional<std::string> find_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    // An unset PATH becomes an empty string, which yields a single empty entry that is skipped, so
    // the result is nullopt.
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    // The `<=` lets the loop take the entry after the last colon. For "/a:/b", the first pass cuts
    // "/a" (end 2), the second starts at 3 with no colon left, so end becomes 5 and it cuts "/b",
    // and start 6 then ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        // `end > start` skips empty entries, such as a leading colon or "::", instead of searching
        // the current directory. X_OK requires the candidate to be executable.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

struct Outcome {
    int status = -1;  // exit status; -1 when killed or not started
    std::string output;
};

// Runs argv with stdout and stderr captured; kills it after `limit`.
Outcome run(const std::vector<std::string>& argv, std::chrono::seconds limit) {
    Outcome out;
    int pipe_fds[2];
    // O_CLOEXEC keeps both pipe ends out of the child. Only the dup2 copies on descriptors 1 and 2
    // survive there, because dup2 does not carry the close-on-exec flag over.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so args[0] must already be a path; the caller passes the
    // one find_on_path returned.
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        out.output = "could not start " + argv[0];
        return out;
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        // The time left is measured again on every pass, so poll never waits beyond the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        // On a timeout or an interrupted poll the loop goes round again; the next pass finds no
        // time left and kills the child.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        // A return of 0 means every writer has closed the pipe. A negative return also stops
        // reading.
        if (n <= 0) break;
        out.output.append(buffer, std::size_t(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (killed) out.output += "\n(killed after " + std::to_string(limit.count()) + " s)";
    else if (WIFEXITED(status)) out.status = WEXITSTATUS(status);
    return out;
}

// A folder of its own under the temporary directory, removed with the object.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // mkdtemp replaces the six X characters in place and creates the folder. When it fails,
        // path stays empty, which the test asserts against.
        std::string pattern = (fs::temp_directory_path() / "vantle-page-scripts-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing inside a destructor.
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

void write_text(const fs::path& file, std::string_view text) {
    // Binary mode writes the text byte for byte, with no newline conversion.
    std::ofstream(file, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

// The program may be installed as node or as nodejs; without either, the test is skipped rather
// than failed.
TEST(PageScriptsInNode, BehaveInAFakePage) {
    auto node = find_on_path("node");
    if (!node) node = find_on_path("nodejs");
    if (!node) GTEST_SKIP() << "node is not installed; the page scripts' behaviour is not tested";

    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    auto pages = vantle::config::page_scripts();
    auto behaviours = vantle::config::behaviour_scripts();
    // The scripts go into the folder as page-1.js to page-6.js and behaviour-1.js and
    // behaviour-2.js. The folder's path is the harness's one argument.
    for (std::size_t i = 0; i < pages.size(); ++i)
        write_text(folder.path / ("page-" + std::to_string(i + 1) + ".js"), pages[i]);
    for (std::size_t i = 0; i < behaviours.size(); ++i)
        write_text(folder.path / ("behaviour-" + std::to_string(i + 1) + ".js"), behaviours[i]);

    // VANTLE_SOURCE_DIR is a macro that must be defined at build time; the harness is read from
    // the source tree.
    std::string harness = std::string(VANTLE_SOURCE_DIR) + "/tests/unit/js/page_scripts.test.mjs";
    Outcome outcome = run({*node, harness, folder.path.string()}, std::chrono::seconds(60));
    // The captured stdout and stderr become the failure message.
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

}  // namespace
