// The packer as the build runs it: deterministic output, a complete depfile, clear failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/asset_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vantle_test::read_file;

// Wraps the text in single quotes for the shell, turning each embedded quote into '\'' (close,
// escaped quote, reopen); for example, it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The status is the packer's exit code, or -1 when it did not exit normally; err is everything the
// packer wrote to stderr.
struct PackRun {
    int status;
    std::string err;
};

class AssetPack : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX of tmpl in place, so tmpl names the created folder; each test
    // gets a fresh folder, and TearDown removes it.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "vantle-pack-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        work_ = tmpl;
    }
    void TearDown() override { fs::remove_all(work_); }

    // Runs the packer through the shell with every argument quoted, sending stdout and stderr to
    // files in the work folder; each call overwrites both logs.
    PackRun pack(const std::vector<std::string>& args) const {
        std::string cmd = quoted(VANTLE_ASSET_PACK);
        for (const auto& a : args) cmd += " " + quoted(a);
        cmd += " >" + quoted((work_ / "out.log").string()) + " 2>" + quoted((work_ / "err.log").string());
        const int rc = std::system(cmd.c_str());
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_file(work_ / "err.log")};
    }

    fs::path work_;
};

// Packs the fixture with 1 and 7 jobs and the reversed copy with 3 jobs, all into the same output
// folder. Index and blob must match byte for byte, so neither the job count nor the listing order
// may show in the output.
TEST_F(AssetPack, OutputDependsOnTheFilesOnly) {
    const fs::path out = work_ / "out";
    const fs::path fixture = vantle_test::fixture_dir("assets");
    // The same files created in the opposite order, so that the folder lists them differently.
    const fs::path copy = work_ / "copy";
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(fixture))
        if (e.is_regular_file()) files.push_back(e.path());
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        const fs::path target = copy / it->lexically_relative(fixture);
        fs::create_directories(target.parent_path());
        fs::copy_file(*it, target);
    }

    std::vector<std::pair<std::string, std::string>> outputs;
    for (const auto& [folder, jobs] : std::vector<std::pair<fs::path, std::string>>{
             {fixture, "1"}, {fixture, "7"}, {copy, "3"}}) {
        const PackRun run = pack({"--jobs", jobs, "--entry", "vantle_test::packed", folder.string(), out.string()});
        ASSERT_EQ(run.status, 0) << run.err;
        outputs.emplace_back(read_file(out / "assets_index.cpp"), read_file(out / "assets_blob.bin"));
    }
    // Guards against three empty outputs passing the comparisons below.
    ASSERT_FALSE(outputs[0].second.empty());
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

// The depfile's prerequisites, unescaped.
std::set<std::string> depfile_inputs(const std::string& text) {
    std::set<std::string> inputs;
    std::string current;
    bool after_colon = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '#')) {
            current += text[++i];
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
        } else if (c == '$' && i + 1 < text.size() && text[i + 1] == '$') {
            current += text[++i];
        } else if (c == ' ' || c == '\n') {
            if (!current.empty() && after_colon) inputs.insert(current);
            current.clear();
        } else if (c == ':' && !after_colon && (i + 1 == text.size() || text[i + 1] == ' ')) {
            after_colon = true;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last name has no separator after it.
    if (!current.empty() && after_colon) inputs.insert(current);
    return inputs;
}

// The folder and file names hold a space, a #, a $ and non-ASCII text, and there is an empty
// folder. The expected set is the root plus every file and folder beneath it, as absolute paths.
TEST_F(AssetPack, DepfileNamesEveryFileAndEveryFolder) {
    const fs::path folder = work_ / "web build";
    fs::create_directories(folder / "assets" / "empty folder");
    for (const char* name : {"index.html", "assets/a b#1.js", "assets/price$5.css", "assets/说明.txt"}) {
        std::ofstream(folder / name) << name;
    }
    const PackRun run = pack({"--depfile-target", "gen/assets_index.cpp", folder.string(), (work_ / "out").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string dep = read_file(work_ / "out" / "assets.d");
    EXPECT_TRUE(dep.starts_with("gen/assets_index.cpp:")) << dep;

    std::set<std::string> expected{fs::absolute(folder).string()};
    for (const auto& e : fs::recursive_directory_iterator(folder)) expected.insert(fs::absolute(e.path()).string());
    EXPECT_EQ(depfile_inputs(dep), expected) << dep;
}

TEST_F(AssetPack, FailsClearlyWithoutAFolder) {
    std::ofstream(work_ / "a file") << "x";
    // Each case must exit with status 1, carry its message and leave no index behind.
    const struct {
        fs::path dist;
        std::string message;
    } cases[] = {
        {work_ / "missing", "web build folder not found: " + (work_ / "missing").string()},
        {work_ / "a file", "web build folder is not a folder: " + (work_ / "a file").string()},
    };
    for (const auto& c : cases) {
        const PackRun run = pack({c.dist.string(), (work_ / "out").string()});
        EXPECT_EQ(run.status, 1) << c.dist;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(work_ / "out" / "assets_index.cpp"));
    }
}

// A request's path is text, so a key that is not UTF-8 could never be asked for: such a name
// fails the pack and the message shows which one, its stray bytes escaped.
TEST_F(AssetPack, RefusesFileNamesThatAreNotUtf8) {
    // Each shown form writes every byte that is not UTF-8 as \x with two uppercase hex digits, and
    // keeps valid text as it is.
    const struct {
        const char* name;
        std::string file;   // below the web build folder
        std::string shown;  // how the message shows it
    } cases[] = {
        {"a Latin-1 file name", "caf\xE9.js", "caf\\xE9.js"},
        {"a cut character", "\xE6\x96.txt", "\\xE6\\x96.txt"},
        {"a folder's name", "\xFF\xFE/index.html", "\\xFF\\xFE/index.html"},
        {"valid text beside a stray byte", "文档/\xC0\xAF.css", "文档/\\xC0\\xAF.css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = work_ / "web";
        // Starting each case from scratch keeps the last case's bad name from failing this one.
        fs::remove_all(folder);
        fs::remove_all(work_ / "out");
        fs::create_directories((folder / c.file).parent_path());
        // A valid page beside the bad name, so the bad name alone is what fails the pack.
        std::ofstream(folder / "index.html") << "<!doctype html>";
        std::ofstream(folder / c.file) << "x";
        const PackRun run = pack({folder.string(), (work_ / "out").string()});
        EXPECT_EQ(run.status, 1) << run.err;
        // folder / "" appends the trailing separator, so the message shows the whole path below
        // the folder.
        EXPECT_NE(run.err.find("file name is not UTF-8 text, so no request could reach it: " +
                               (folder / "").string() + c.shown),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(work_ / "out" / "assets_index.cpp"));
    }
}

// An empty folder must still pack successfully: the blob is empty and the index mentions no
// incbin.
TEST_F(AssetPack, AnEmptyFolderPacksToAnEmptyTable) {
    fs::create_directories(work_ / "empty");
    const PackRun run = pack({(work_ / "empty").string(), (work_ / "out").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(work_ / "out" / "assets_blob.bin").empty());
    EXPECT_EQ(read_file(work_ / "out" / "assets_index.cpp").find("incbin"), std::string::npos);
}

}  // namespace
