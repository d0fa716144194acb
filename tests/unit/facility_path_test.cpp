/*
 * Tests the path facility's string helpers and its resolve_directory command, all sent as
 * "plugin:path|<command>" calls through the harness. SetUp registers the commands with a fixed set
 * of user folders and a fixed data_home, so every expected answer can be written as a literal
 * string. Only resolve depends on the process's working folder, and one test covers that case by
 * itself. Wrong argument types are collected in a separate table that expects the common "invalid
 * args `" prefix.
 */
#include <filesystem>

#include "tests/unit/facility_fixture.hpp"

namespace {

using namespace vantle;
using facility_test::Answer;
using facility_test::shown;
using shell::Json;
namespace fac = shell::facilities;

struct FacilityPath : ::testing::Test {
    void SetUp() override {
        fac::UserDirs dirs;
        dirs.home = "/home/u";
        dirs.temp = "/tmp";
        // A non-ASCII folder name, checked to come back unchanged.
        dirs.download = "/home/u/下载";
        // Given with a trailing slash; the Document case shows that the slash is trimmed to
        // "/home/u/Documents".
        dirs.documents = "/home/u/Documents/";
        fac::add_path_commands(h.facilities, {dirs});
        // Read when a call is made, not at registration, as clearing it at the end of
        // ResolveDirectory shows.
        h.app->data_home = "/home/u/.local/share";
    }
    Answer path(const std::string& command, Json args) { return h.call("plugin:path|" + command, std::move(args)); }
    facility_test::Harness h;
};

// dirname ignores trailing and doubled slashes: "/a/b/" gives "/a" and "a/b//c" gives "a/b".
// basename drops ext given with or without its dot, but not when that would leave nothing (".txt"
// stays). extname returns the last suffix without its dot ("a.tar.gz" gives "gz"). It returns ""
// for a leading-dot name, a trailing dot or a dot only in a folder name, and it ignores a trailing
// slash. is_absolute does not expand "~".
TEST_F(FacilityPath, Helpers) {
    struct Case {
        const char* command;
        Json args;
        Json expected;
    };
    // normalize turns "" into "." and drops ".." above the root ("/../a" gives "/a"). It keeps
    // ".." that climbs out of a relative path ("a/../.." gives ".."), and it keeps a trailing
    // slash unless nothing is left ("a/.." gives "."). join skips empty pieces and appends an
    // absolute piece instead of restarting ("a", "/b" gives "a/b"). resolve restarts at any
    // absolute piece and drops the trailing slash: "/a/b", "c", "/x", "y/", ".." ends at "/x".
    const Case cases[] = {
        {"normalize", {{"path", ""}}, "."},
        {"normalize", {{"path", "/"}}, "/"},
        {"normalize", {{"path", "//a//b/./c/.."}}, "/a/b"},
        {"normalize", {{"path", "/../a"}}, "/a"},
        {"normalize", {{"path", "a/../.."}}, ".."},
        {"normalize", {{"path", "../../a/./b"}}, "../../a/b"},
        {"normalize", {{"path", "a/b/"}}, "a/b/"},
        {"normalize", {{"path", "a/.."}}, "."},
        {"normalize", {{"path", "./"}}, "./"},
        {"join", {{"paths", Json::array({"/a", "b/", "../c"})}}, "/a/c"},
        {"join", {{"paths", Json::array({"", "a", "", "b"})}}, "a/b"},
        {"join", {{"paths", Json::array()}}, "."},
        {"join", {{"paths", Json::array({"a", "/b"})}}, "a/b"},
        {"resolve", {{"paths", Json::array({"/a/b", "c", "/x", "y/", ".."})}}, "/x"},
        {"resolve", {{"paths", Json::array({"/a/b/", "./c/"})}}, "/a/b/c"},
        {"resolve", {{"paths", Json::array({"/"})}}, "/"},
        {"dirname", {{"path", "/"}}, "/"},
        {"dirname", {{"path", "/a"}}, "/"},
        {"dirname", {{"path", "a"}}, "."},
        {"dirname", {{"path", ""}}, "."},
        {"dirname", {{"path", "/a/b/"}}, "/a"},
        {"dirname", {{"path", "a/b//c"}}, "a/b"},
        {"basename", {{"path", "/a/b.txt"}}, "b.txt"},
        {"basename", {{"path", "/a/b/"}}, "b"},
        {"basename", {{"path", "/"}}, ""},
        {"basename", {{"path", "b.txt"}, {"ext", ".txt"}}, "b"},
        {"basename", {{"path", "b.txt"}, {"ext", "txt"}}, "b"},
        {"basename", {{"path", ".txt"}, {"ext", ".txt"}}, ".txt"},
        {"basename", {{"path", "b.txt"}, {"ext", ".md"}}, "b.txt"},
        {"extname", {{"path", "a.tar.gz"}}, "gz"},
        {"extname", {{"path", "/x.d/file"}}, ""},
        {"extname", {{"path", ".bashrc"}}, ""},
        {"extname", {{"path", "..bashrc"}}, ""},
        {"extname", {{"path", ".config.json"}}, "json"},
        {"extname", {{"path", "a."}}, ""},
        {"extname", {{"path", "dir/a.png/"}}, "png"},
        {"is_absolute", {{"path", "/a"}}, true},
        {"is_absolute", {{"path", "a/b"}}, false},
        {"is_absolute", {{"path", ""}}, false},
        {"is_absolute", {{"path", "~/a"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        Answer a = path(c.command, c.args);
        ASSERT_TRUE(a.ok) << shown(a);
        EXPECT_EQ(a.value, c.expected);
    }
}

TEST_F(FacilityPath, ResolveStartsFromTheWorkingFolder) {
    const std::string cwd = std::filesystem::current_path().string();
    // "b/.." cancels out, leaving cwd/a; when cwd is the root the expected answer is "/a", not
    // "//a".
    EXPECT_EQ(path("resolve", {{"paths", Json::array({"a", "b/.."})}}).value, cwd == "/" ? "/a" : cwd + "/a");
    // With no pieces, resolve answers the working folder itself.
    EXPECT_EQ(path("resolve", {{"paths", Json::array()}}).value, cwd);
}

TEST_F(FacilityPath, ResolveDirectory) {
    struct Case {
        Json args;
        Json expected;  // a string, or null for a rejection
    };
    // AppData is the app's own folder under data_home, and any path is normalised onto the chosen
    // folder. Names match exactly, so "appdata" fails. Video fails because SetUp gives it no
    // folder.
    const Case cases[] = {
        {{{"directory", "AppData"}}, "/home/u/.local/share/com.quzassistant"},
        {{{"directory", "AppData"}, {"path", "auth.json"}}, "/home/u/.local/share/com.quzassistant/auth.json"},
        {{{"directory", "AppData"}, {"path", "a/../b"}}, "/home/u/.local/share/com.quzassistant/b"},
        {{{"directory", "Download"}}, "/home/u/下载"},
        {{{"directory", "Document"}}, "/home/u/Documents"},
        {{{"directory", "Document"}, {"path", "x"}}, "/home/u/Documents/x"},
        {{{"directory", "Home"}}, "/home/u"},
        {{{"directory", "Temp"}, {"path", "quz-clipboard"}}, "/tmp/quz-clipboard"},
        {{{"directory", "Video"}}, nullptr},    // the system names none
        {{{"directory", "appdata"}}, nullptr},  // names are exact
        {{{"directory", "Bogus"}}, nullptr},
        {{{"directory", 1}}, nullptr},
        {{{"directory", "Home"}, {"path", 1}}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Answer a = path("resolve_directory", c.args);
        if (c.expected.is_null()) {
            EXPECT_FALSE(a.ok) << shown(a);
        } else {
            ASSERT_TRUE(a.ok) << shown(a);
            EXPECT_EQ(a.value, c.expected);
        }
    }
    // A folder that is not set is rejected with "unknown path", and so is AppData once data_home
    // is empty.
    EXPECT_EQ(path("resolve_directory", {{"directory", "Video"}}).value, "unknown path");
    h.app->data_home = "";
    EXPECT_EQ(path("resolve_directory", {{"directory", "AppData"}}).value, "unknown path");
}

TEST_F(FacilityPath, ArgumentsOfTheWrongTypeAreRejected) {
    // The table covers a missing key, a number, a null, "paths" given as a string, a non-string
    // element, and arguments given as an array instead of an object. Each one must fail with the
    // "invalid args `" prefix.
    const std::pair<const char*, Json> cases[] = {
        {"normalize", Json::object()},         {"normalize", {{"path", 1}}},
        {"dirname", {{"path", nullptr}}},      {"basename", {{"path", "a"}, {"ext", 1}}},
        {"join", {{"paths", "a"}}},            {"join", {{"paths", Json::array({"a", 1})}}},
        {"resolve", Json::object()},           {"is_absolute", Json::array({"/a"})},
    };
    for (const auto& [command, args] : cases) {
        SCOPED_TRACE(std::string(command) + " " + args.dump());
        Answer a = path(command, args);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(facility_test::text(a).starts_with("invalid args `")) << shown(a);
    }
}

}  // namespace
