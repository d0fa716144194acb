/*
 * Tests read_auth_file, which reports where auth.json sits in the app's folder under data_home,
 * whether it exists, and at most its first 200 characters. The fixture points data_home at a
 * temporary folder, and report() builds the exact three-line answer that is expected. A missing,
 * unreadable or invalid file still gives a successful answer carrying a placeholder. An empty
 * data_home is the one case expected to fail.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
namespace fs = std::filesystem;
using host_test::make_app;
using host_test::TempDir;

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Written in binary mode so that the invalid byte sequences reach the file unchanged.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

struct AuthFileTest : ::testing::Test {
    void SetUp() override {
        app->data_home = temp.path().string();
        fs::create_directories(dir());
    }
    fs::path dir() const { return temp.path() / "com.quzassistant"; }
    fs::path file() const { return dir() / "auth.json"; }
    // The expected answer has three lines, "path: ", "exists: " and "content: ", joined by
    // newlines.
    std::string report(bool exists, std::string_view content) const {
        return "path: " + file().string() + "\nexists: " + (exists ? "true" : "false") + "\ncontent: " +
               std::string(content);
    }
    TempDir temp;
    std::shared_ptr<shell::memory::MemoryApp> app = make_app();
};
using HostAuthFile = AuthFileTest;

TEST_F(HostAuthFile, ReportsPathFlagAndTheFirst200Characters) {
    const std::string chinese200 = repeat("汉", 200);
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nothing: no file
        bool exists;
        std::string shown;
    };
    // The limit counts characters, not bytes. 300 characters of "abc" keep 66 repeats (198
    // characters) plus "ab", which makes 200. Invalid UTF-8 anywhere, even after character 200, or
    // an encoded surrogate turns the whole content into "<read error>".
    const Case cases[] = {
        {"no file", std::nullopt, false, "<file not found>"},
        {"empty", "", true, ""},
        {"exactly 200", repeat("a", 200), true, repeat("a", 200)},
        {"300 cut to 200", repeat("abc", 100), true, repeat("abc", 66) + "ab"},
        {"Chinese cut at a character", chinese200 + "汉字", true, chinese200},
        {"four-byte characters count once", repeat("😀", 201), true, repeat("😀", 200)},
        {"line breaks kept", "{\n  \"user\": \"张三\"\n}\n", true, "{\n  \"user\": \"张三\"\n}\n"},
        {"not UTF-8", std::string("{\"a\":\"\xC3\x28\"}"), true, "<read error>"},
        {"a surrogate encoded in UTF-8", std::string("\xED\xA0\x80"), true, "<read error>"},
        {"invalid only after 200 characters", repeat("a", 300) + "\xFF", true, "<read error>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removed with an error_code so that a case with no earlier file does not throw.
        fs::remove(file(), ec);
        if (c.content) write_file(file(), *c.content);
        auto result = read_auth_file(app);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result.value(), report(c.exists, c.shown));
    }
}

TEST_F(HostAuthFile, ADirectoryNamedAuthJsonIsAReadError) {
    // Something exists at the name but cannot be read as a file, so the report says it exists and
    // shows "<read error>".
    fs::create_directory(file());
    auto result = read_auth_file(app);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), report(true, "<read error>"));
}

TEST_F(HostAuthFile, UnreachableEntriesDoNotExist) {
    // A missing app folder and a link to a missing target are both reported as not existing.
    for (bool dangling_link : {false, true}) {
        std::error_code ec;
        fs::remove_all(dir(), ec);
        if (dangling_link) {
            fs::create_directories(dir());
            fs::create_symlink(temp.path() / "gone.json", file());
        }
        auto result = read_auth_file(app);
        ASSERT_TRUE(result);
        EXPECT_EQ(result.value(), report(false, "<file not found>"));
    }
    // Reading never creates anything.
    EXPECT_FALSE(fs::exists(temp.path() / "gone.json"));
}

TEST_F(HostAuthFile, NoDataDirectoryIsTheOnlyFailure) {
    app->data_home = "";
    auto result = read_auth_file(app);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "unknown path");
}

}  // namespace
