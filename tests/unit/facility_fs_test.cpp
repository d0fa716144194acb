/*
 * Drives the fs and resources facility commands through facility_test::Harness and checks both
 * their answers and what they leave on disk in a fresh temporary folder. Each test gets a new
 * command table from install(), wired to the fixture's own ResourceTable and ScopeExtensions. A
 * test can therefore widen the scope with picked->allow, or inspect and drop open resources, and
 * the commands see the same state. The cases cover plain reads and writes, base64 and byte-array
 * data, argument checks, hidden paths and links, the application data folder, bounded reads, line
 * readers, file handles and per-window resource ownership.
 */
#include <sys/stat.h>

#include <fstream>

#include "tests/unit/facility_fixture.hpp"

namespace {

using namespace vantle;
using facility_test::Answer;
using facility_test::shown;
using shell::Json;
namespace fac = shell::facilities;
namespace stdfs = std::filesystem;

// Reads in binary mode so byte-order marks, \r and non-UTF-8 bytes compare exactly; a file that
// cannot be opened gives an empty string.
std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Truncates any existing file; the temporary stream closes at the end of the statement, so the
// bytes are on disk before the next command runs.
void put(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

struct FacilityFs : ::testing::Test {
    // 64ull << 20 is 67,108,864 bytes, far above any file these tests write, so only
    // ReadsAreBoundedAndNeverWaitOnAPipe meets the limit, by calling install(8).
    void SetUp() override { install(64ull << 20); }
    // Replaces the whole command table, so a later install drops the earlier commands. The
    // resources commands are registered as well so that "plugin:resources|close" resolves.
    void install(std::uint64_t max_read) {
        h.facilities = {};
        fac::add_resources_commands(h.facilities, resources);
        // The fs commands share the fixture's resources and picked pointers, so picked->allow and
        // resources->size() act on exactly the state these commands use.
        fac::add_fs_commands(h.facilities, {resources, picked, max_read});
    }
    // Paths are absolute under the temporary folder; a relative path or one starting with "~/" is
    // rejected as invalid arguments (see MalformedArgumentsAreRejectedAndWriteNothing).
    std::string at(const std::string& rel) const { return (temp.path() / rel).string(); }
    // window defaults to "main"; passing "other" checks that a handle opened by one window cannot
    // be used by another.
    Answer fs(const std::string& command, Json args, const std::string& window = "main") {
        return h.call("plugin:fs|" + command, std::move(args), window);
    }
    // Members are destroyed in reverse order, so the harness and both tables go before the
    // temporary folder is removed.
    host_test::TempDir temp;
    std::shared_ptr<fac::ResourceTable> resources = std::make_shared<fac::ResourceTable>();
    std::shared_ptr<config::ScopeExtensions> picked = std::make_shared<config::ScopeExtensions>();
    facility_test::Harness h;
};

// A script of calls in one folder; each step's answer is checked before the next runs.
TEST_F(FacilityFs, RoundTrips) {
    // A value of JSON null skips the comparison, while false or a string is compared, so an exists
    // step does check its boolean.
    struct Step {
        const char* command;
        Json args;
        bool ok;
        Json value;  // null: not compared
    };
    // The docs folder does not exist yet, so the first step's exists answers false.
    const std::string d = at("docs"), f = at("docs/a.txt");
    // Steps depend on the files earlier steps left, so their order matters. read_dir is compared
    // as a whole array, so its entries must arrive in exactly the listed order.
    const Step steps[] = {
        {"exists", {{"path", d}}, true, false},
        {"mkdir", {{"path", at("docs/x/y")}}, false, nullptr},  // parent missing, not recursive
        {"mkdir", {{"path", at("docs/x/y")}, {"options", {{"recursive", true}}}}, true, nullptr},
        {"mkdir", {{"path", at("docs/x/y")}, {"options", {{"recursive", true}}}}, true, nullptr},
        {"mkdir", {{"path", at("docs/x/y")}}, false, nullptr},  // exists
        {"exists", {{"path", d}}, true, true},
        {"write_text_file", {{"path", f}, {"data", "汉字\nline"}}, true, nullptr},
        {"read_text_file", {{"path", f}}, true, "汉字\nline"},
        {"write_text_file", {{"path", f}, {"data", "+"}, {"options", {{"append", true}}}}, true, nullptr},
        {"read_text_file", {{"path", f}}, true, "汉字\nline+"},
        {"write_text_file", {{"path", f}, {"data", "new"}}, true, nullptr},  // replaces
        {"read_text_file", {{"path", f}}, true, "new"},
        {"write_file", {{"path", f}, {"data", "77u/77u/eA=="}}, true, nullptr},  // two byte-order marks, "x"
        {"read_text_file", {{"path", f}}, true, "\xEF\xBB\xBFx"},
        {"write_file", {{"path", at("docs/missing")}, {"data", "AA=="}, {"options", {{"create", false}}}}, false, nullptr},
        {"exists", {{"path", at("docs/missing")}}, true, false},
        {"write_file", {{"path", at("docs/b.bin")}, {"data", Json::array({0, 255, 10})}}, true, nullptr},
        {"read_file", {{"path", at("docs/b.bin")}}, true, "AP8K"},
        {"read_dir", {{"path", d}}, true,
         Json::array({{{"name", "a.txt"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
                      {{"name", "b.bin"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
                      {{"name", "x"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}})},
        {"read_file", {{"path", d}}, false, nullptr},   // a folder
        {"read_dir", {{"path", f}}, false, nullptr},    // a file
        {"remove", {{"path", at("docs/x")}}, false, nullptr},  // not empty, not recursive
        {"remove", {{"path", f}}, true, nullptr},
        {"remove", {{"path", f}}, false, nullptr},  // already gone
        {"exists", {{"path", f}}, true, false},
        {"remove", {{"path", d}, {"options", {{"recursive", true}}}}, true, nullptr},
        {"exists", {{"path", d}}, true, false},
        {"remove", {{"path", "/"}, {"options", {{"recursive", true}}}}, false, nullptr},
    };
    // ASSERT_EQ stops at the first wrong outcome, because every later step would then fail for an
    // unrelated reason.
    for (const auto& s : steps) {
        // Labels any failure with the command and its JSON arguments.
        SCOPED_TRACE(std::string(s.command) + " " + s.args.dump());
        Answer a = fs(s.command, s.args);
        ASSERT_EQ(a.ok, s.ok) << shown(a);
        if (!s.value.is_null()) {
            EXPECT_EQ(a.value, s.value);
        }
    }
}

// Each vector goes both ways: written as text and read back as base64, then written as base64 and
// read back as raw bytes. The empty pair checks that an empty file reads as an empty string.
TEST_F(FacilityFs, BytesTravelAsBase64) {
    // RFC 4648 test vectors, written as text and read back as bytes, and the reverse.
    const std::pair<std::string, std::string> vectors[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    // One file is reused; each write replaces what the previous vector left.
    const std::string f = at("v");
    for (const auto& [text, b64] : vectors) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(fs("write_text_file", {{"path", f}, {"data", text}}).ok);
        EXPECT_EQ(fs("read_file", {{"path", f}}).value, b64);
        ASSERT_TRUE(fs("write_file", {{"path", f}, {"data", b64}}).ok);
        EXPECT_EQ(slurp(f), text);
    }
    // All 256 byte values, built both as a raw string and as a JSON array of numbers.
    std::string all;
    Json array = Json::array();
    for (int b = 0; b < 256; ++b) {
        all += char(b);
        array.push_back(b);
    }
    // Array data writes each number as one byte, so the file must equal the 256-byte string.
    ASSERT_TRUE(fs("write_file", {{"path", f}, {"data", array}}).ok);
    EXPECT_EQ(slurp(f), all);
    Answer read = fs("read_file", {{"path", f}});
    ASSERT_TRUE(read.ok);
    // Empties the file first, so the final comparison proves the base64 from read_file round-trips
    // rather than the earlier content surviving.
    ASSERT_TRUE(fs("write_file", {{"path", f}, {"data", ""}}).ok);
    ASSERT_TRUE(fs("write_file", {{"path", f}, {"data", read.value}}).ok);
    EXPECT_EQ(slurp(f), all);
}

TEST_F(FacilityFs, MalformedArgumentsAreRejectedAndWriteNothing) {
    const std::string f = at("never");
    // Byte values outside 0..255, a non-number entry, a character outside the base64 alphabet,
    // wrong padding or length, object data, missing data, non-string text, a non-boolean option,
    // relative, tilde and missing paths, and option sets open must refuse, including a string
    // mode.
    const std::pair<const char*, Json> cases[] = {
        {"write_file", {{"path", f}, {"data", Json::array({256})}}},
        {"write_file", {{"path", f}, {"data", Json::array({-1})}}},
        {"write_file", {{"path", f}, {"data", Json::array({"1"})}}},
        {"write_file", {{"path", f}, {"data", "Zm9v!"}}},
        {"write_file", {{"path", f}, {"data", "Zg="}}},
        {"write_file", {{"path", f}, {"data", "Z"}}},
        {"write_file", {{"path", f}, {"data", {{"0", 1}}}}},
        {"write_file", {{"path", f}}},
        {"write_text_file", {{"path", f}, {"data", 5}}},
        {"write_text_file", {{"path", f}, {"data", "x"}, {"options", {{"append", "yes"}}}}},
        {"write_text_file", {{"path", "never"}, {"data", "x"}}},
        {"write_text_file", {{"path", "~/never"}, {"data", "x"}}},
        {"write_text_file", {{"data", "x"}}},
        {"open", {{"path", f}, {"options", {{"create", true}}}}},  // create without write
        {"open", {{"path", f}, {"options", {{"write", true}, {"append", true}, {"truncate", true}}}}},
        {"open", {{"path", f}, {"options", {{"write", true}, {"create", true}, {"mode", "rw"}}}}},
    };
    // Every case must fail with a message beginning "invalid args `".
    for (const auto& [command, args] : cases) {
        SCOPED_TRACE(args.dump());
        Answer a = fs(command, args);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(facility_test::text(a).starts_with("invalid args `")) << shown(a);
    }
    // No case may create the file, so arguments are checked before anything is opened.
    EXPECT_FALSE(stdfs::exists(f));
}

// A hidden folder with a file inside, and links in a visible folder that point at the folder and
// at the file.
TEST_F(FacilityFs, HiddenPathsOnlyWhenPickedAndLinksAreFollowedBeforeTheCheck) {
    stdfs::create_directories(temp.path() / ".hidden/inner");
    stdfs::create_directories(temp.path() / "open");
    put(temp.path() / ".hidden/secret", "s");
    stdfs::create_symlink(temp.path() / ".hidden", temp.path() / "open/link");
    stdfs::create_symlink(temp.path() / ".hidden/secret", temp.path() / "open/file-link");

    struct Case {
        std::string path;
        bool after_pick;  // admitted once ".hidden" was picked as a folder
    };
    // Each path names the same hidden file by a different route: directly, through "..", through a
    // folder link, through a file link, and through ".." inside the hidden folder. Every case is
    // refused before the pick and admitted after it.
    const Case cases[] = {
        {at(".hidden/secret"), true},
        {at("open/../.hidden/secret"), true},
        {at("open/link/secret"), true},  // a visible name for a hidden file
        {at("open/file-link"), true},
        {at(".hidden/inner/../secret"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a = fs("read_text_file", {{"path", c.path}});
        EXPECT_FALSE(a.ok);
        // The refusal text is built from the path as given, not from the resolved target.
        EXPECT_EQ(a.value, config::path_refused_message(c.path));
        // exists is refused too, so a page cannot even learn whether the hidden file is there.
        EXPECT_FALSE(fs("exists", {{"path", c.path}}).ok);
    }
    // Writing through a link into the hidden folder is refused as well, and creates nothing.
    EXPECT_FALSE(fs("write_text_file", {{"path", at("open/link/new")}, {"data", "x"}}).ok);
    // The write through open/link would land here.
    EXPECT_FALSE(stdfs::exists(temp.path() / ".hidden/new"));

    // Kind::Folder admits the folder and what it holds; allow reports success as a bool.
    ASSERT_TRUE(picked->allow(at(".hidden"), config::ScopeExtensions::Kind::Folder));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a = fs("read_text_file", {{"path", c.path}});
        EXPECT_EQ(a.ok, c.after_pick) << shown(a);
        if (c.after_pick) {
            EXPECT_EQ(a.value, "s");
        }
    }
    // A picked folder opens what is in it, but not a hidden folder below it.
    put(temp.path() / ".hidden/inner/.deeper", "d");
    // .deeper is hidden below the picked folder, so it stays refused even though its parent was
    // picked.
    EXPECT_FALSE(fs("read_text_file", {{"path", at(".hidden/inner/.deeper")}}).ok);
}

// A link in a visible folder whose target is missing is followed only when that target is in
// scope: a dangling link into ~/.config/autostart/ makes nothing there, whichever way the page
// tries to write through it.
TEST_F(FacilityFs, DanglingLinksAreFollowedOnlyIntoScope) {
    // The autostart folder is created empty and must stay empty through every case below.
    const stdfs::path autostart = temp.path() / ".config/autostart";
    stdfs::create_directories(autostart);
    stdfs::create_directories(temp.path() / "open/elsewhere");
    // An absolute link to a target that does not exist.
    stdfs::create_symlink(autostart / "evil.desktop", temp.path() / "open/entry");
    // A relative target resolves from the link's folder: open/ plus
    // ../.config/autostart/evil.desktop gives temp/.config/autostart/evil.desktop.
    stdfs::create_symlink("../.config/autostart/evil.desktop", temp.path() / "open/relative-entry");
    // A link to a missing folder, for the mkdir cases.
    stdfs::create_symlink(autostart / "new-folder", temp.path() / "open/folder");
    stdfs::create_symlink(temp.path() / "open/entry", temp.path() / "open/chain");  // a link to the link

    struct Case {
        const char* command;
        const char* link;
        Json extra;
    };
    // Covers plain, base64 and appending writes, open with create and with append, and recursive
    // mkdir on the folder link itself and below it.
    const Case cases[] = {
        {"write_text_file", "open/entry", {{"data", "[Desktop Entry]"}}},
        {"write_text_file", "open/relative-entry", {{"data", "[Desktop Entry]"}}},
        {"write_text_file", "open/chain", {{"data", "[Desktop Entry]"}}},
        {"write_file", "open/entry", {{"data", "AA=="}}},
        {"write_text_file", "open/entry", {{"data", "x"}, {"options", {{"append", true}}}}},
        {"open", "open/entry", {{"options", {{"write", true}, {"create", true}}}}},
        {"open", "open/relative-entry", {{"options", {{"append", true}, {"create", true}}}}},
        {"mkdir", "open/folder", {{"options", {{"recursive", true}}}}},
        {"mkdir", "open/folder/sub", {{"options", {{"recursive", true}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.link);
        // The link path is merged into each case's extra arguments.
        Json args = c.extra;
        args["path"] = at(c.link);
        Answer a = fs(c.command, args);
        EXPECT_FALSE(a.ok);
        // The refusal names the link path, as the page passed it.
        EXPECT_EQ(a.value, config::path_refused_message(at(c.link)));
        // Checked after each case, so a single write through the link fails the test at that case.
        EXPECT_TRUE(stdfs::is_empty(autostart));
    }
    // createNew and a plain mkdir make a new entry of that name: the link is in the way.
    EXPECT_FALSE(fs("open", {{"path", at("open/entry")}, {"options", {{"write", true}, {"createNew", true}}}}).ok);
    // A plain mkdir on a name that a link already holds fails instead of following it.
    EXPECT_FALSE(fs("mkdir", {{"path", at("open/folder")}}).ok);
    EXPECT_TRUE(stdfs::is_empty(autostart));
    // The refused calls leave the link itself in place.
    EXPECT_TRUE(stdfs::is_symlink(temp.path() / "open/entry"));

    // A dangling link whose target lies in scope is followed, and the file made where it points.
    stdfs::create_symlink(temp.path() / "open/elsewhere/made.txt", temp.path() / "open/visible-entry");
    Answer made = fs("write_text_file", {{"path", at("open/visible-entry")}, {"data", "here"}});
    ASSERT_TRUE(made.ok) << shown(made);
    EXPECT_EQ(slurp(temp.path() / "open/elsewhere/made.txt"), "here");
    // The write made the target file; the link stays a link.
    EXPECT_TRUE(stdfs::is_symlink(temp.path() / "open/visible-entry"));
}

// A recursive remove deletes nothing when the tree holds an entry the page could not remove
// directly; links inside are entries of their own and are never followed.
TEST_F(FacilityFs, RecursiveRemoveTakesAllOrNothing) {
    // A name ending in '/' is created as an empty folder; any other name becomes a file whose
    // content is its own name.
    struct Case {
        const char* name;
        std::vector<const char*> files;  // below the folder removed
        bool removed;
    };
    // The first three cases hold a hidden entry somewhere in the tree and must remove nothing; the
    // last holds none.
    const Case cases[] = {
        {"a hidden key", {"a.txt", ".ssh/id_rsa"}, false},
        {"a hidden file deep down", {"a/b/c.txt", "a/b/c/.env", "z.txt"}, false},
        {"a hidden empty folder", {"a.txt", ".cache/"}, false},
        {"nothing hidden", {"a.txt", "b/c.txt", "b/d/"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Failing cases leave the tree behind, so each case clears it before building its own.
        const stdfs::path root = temp.path() / "tree";
        stdfs::remove_all(root);
        for (std::string file : c.files) {
            if (file.ends_with('/')) {
                stdfs::create_directories(root / file);
            } else {
                stdfs::create_directories((root / file).parent_path());
                put(root / file, file);
            }
        }
        // The removal is checked first and answered before anything is deleted, so success and
        // disk state must agree.
        Answer a = fs("remove", {{"path", at("tree")}, {"options", {{"recursive", true}}}});
        EXPECT_EQ(a.ok, c.removed) << shown(a);
        EXPECT_EQ(stdfs::exists(root), !c.removed);
        if (!c.removed) {
            // The failure names the tree's path and says an entry lies outside the allowed scope.
            EXPECT_TRUE(facility_test::text(a).starts_with("failed to remove at path: " + at("tree"))) << shown(a);
            EXPECT_NE(facility_test::text(a).find("outside the allowed scope"), std::string::npos) << shown(a);
            // Every listed entry remains, visible ones such as a.txt included, so a refused remove
            // deletes nothing.
            for (std::string file : c.files) EXPECT_TRUE(stdfs::exists(root / file)) << file;
        }
    }

    // A link to a hidden folder inside the tree goes, what it points to stays.
    stdfs::create_directories(temp.path() / ".hidden");
    put(temp.path() / ".hidden/keep", "k");
    stdfs::create_directories(temp.path() / "tree2/sub");
    // A folder link inside the tree points at the hidden folder; the recursive remove deletes the
    // link as an entry and does not descend into it.
    stdfs::create_directory_symlink(temp.path() / ".hidden", temp.path() / "tree2/sub/link");
    Answer a = fs("remove", {{"path", at("tree2")}, {"options", {{"recursive", true}}}});
    ASSERT_TRUE(a.ok) << shown(a);
    EXPECT_FALSE(stdfs::exists(temp.path() / "tree2"));
    EXPECT_EQ(slurp(temp.path() / ".hidden/keep"), "k");

    // A picked hidden folder opens what is in it, but not the hidden entries below it.
    stdfs::create_directories(temp.path() / ".project/.git");
    put(temp.path() / ".project/readme", "r");
    // Picking .project admits it but not its hidden .git, so the recursive remove is refused and
    // readme survives.
    ASSERT_TRUE(picked->allow(at(".project"), config::ScopeExtensions::Kind::Folder));
    EXPECT_FALSE(fs("remove", {{"path", at(".project")}, {"options", {{"recursive", true}}}}).ok);
    EXPECT_TRUE(stdfs::exists(temp.path() / ".project/readme"));
    // Once the empty .git is gone, nothing hidden remains and the same remove succeeds.
    stdfs::remove(temp.path() / ".project/.git");
    EXPECT_TRUE(fs("remove", {{"path", at(".project")}, {"options", {{"recursive", true}}}}).ok);
    EXPECT_FALSE(stdfs::exists(temp.path() / ".project"));
}

// The application's own data folder lies in a hidden folder (~/.local/share/<identifier>); it
// is in scope with what it holds, its own hidden entries aside, and no other hidden folder is.
TEST_F(FacilityFs, TheApplicationDataFolderIsInScope) {
    // Setting data_home moves where the application data folder is looked for; dir sits under it
    // inside the hidden .local folder.
    h.app->data_home = at(".local/share");
    const std::string dir = at(".local/share/com.quzassistant");
    const std::string auth = dir + "/auth.json";
    // The page's first run: nothing of the folder exists yet.
    Answer made = fs("mkdir", {{"path", dir}, {"options", {{"recursive", true}}}});
    ASSERT_TRUE(made.ok) << shown(made);
    EXPECT_TRUE(stdfs::is_directory(dir));
    // Unlike RoundTrips, every step must succeed and value is always compared, so null here means
    // the command must answer null.
    const struct {
        const char* command;
        Json args;
        Json value;
    } steps[] = {
        {"exists", {{"path", auth}}, false},
        {"write_text_file", {{"path", auth}, {"data", R"({"user":"砚澜"})"}}, nullptr},
        {"exists", {{"path", auth}}, true},
        {"read_text_file", {{"path", auth}}, R"({"user":"砚澜"})"},
        {"mkdir", {{"path", dir + "/logs/today"}, {"options", {{"recursive", true}}}}, nullptr},
        {"read_dir", {{"path", dir}},
         Json::array({{{"name", "auth.json"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}},
                      {{"name", "logs"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}})},
        {"remove", {{"path", dir + "/logs"}, {"options", {{"recursive", true}}}}, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.args.dump());
        Answer a = fs(step.command, step.args);
        ASSERT_TRUE(a.ok) << shown(a);
        EXPECT_EQ(a.value, step.value);
    }

    // Nothing else hidden opens with it: not its neighbours, not what is above it, not its own
    // hidden entries, not a link out of it.
    stdfs::create_directories(temp.path() / ".local/share/other");
    stdfs::create_directories(temp.path() / ".ssh");
    put(temp.path() / ".local/share/other/data", "d");
    put(temp.path() / ".local/secret", "s");
    put(temp.path() / ".ssh/id_rsa", "k");
    stdfs::create_directories(stdfs::path(dir) / ".cache");
    put(stdfs::path(dir) / ".cache/x", "x");
    stdfs::create_symlink(temp.path() / ".ssh", stdfs::path(dir) / "keys");
    // A neighbour folder, a file above, the folder's own hidden entry, a link out of it, a ".."
    // escape to the neighbour, a sibling whose name merely starts with the folder's name, and a
    // hidden folder elsewhere.
    for (const std::string& path : {at(".local/share/other/data"), at(".local/secret"), dir + "/.cache/x",
                                    dir + "/keys/id_rsa", dir + "/../other/data", at(".local/share/com.quzassistant2"),
                                    at(".ssh/id_rsa")}) {
        SCOPED_TRACE(path);
        Answer a = fs("read_text_file", {{"path", path}});
        // Only the answer text is compared; it must be the refusal for that path.
        EXPECT_EQ(a.value, config::path_refused_message(path)) << shown(a);
        EXPECT_FALSE(fs("write_text_file", {{"path", path}, {"data", "x"}}).ok);
    }
    EXPECT_EQ(slurp(temp.path() / ".ssh/id_rsa"), "k");
    // A recursive remove of the folder stops at its hidden entry and the link is fine.
    EXPECT_FALSE(fs("remove", {{"path", dir}, {"options", {{"recursive", true}}}}).ok);
    EXPECT_TRUE(stdfs::exists(auth));

    // The folder is where it really lies, too, when a link leads there.
    stdfs::create_directories(temp.path() / "real-share");
    // data_home now goes through a folder link; the data folder is expected where the link really
    // leads.
    stdfs::create_directory_symlink(temp.path() / "real-share", temp.path() / ".local/linked");
    h.app->data_home = at(".local/linked");
    Answer through = fs("write_text_file", {{"path", at(".local/linked/com.quzassistant/auth.json")}, {"data", "{}"}});
    // Writing a file does not create its parent folder, so the first attempt fails.
    EXPECT_FALSE(through.ok) << "the parent folder does not exist yet: " << shown(through);
    ASSERT_TRUE(fs("mkdir", {{"path", at(".local/linked/com.quzassistant")}, {"options", {{"recursive", true}}}}).ok);
    through = fs("write_text_file", {{"path", at(".local/linked/com.quzassistant/auth.json")}, {"data", "{}"}});
    ASSERT_TRUE(through.ok) << shown(through);
    // The write went through the link, so the file lies in real-share.
    EXPECT_EQ(slurp(temp.path() / "real-share/com.quzassistant/auth.json"), "{}");
}

// Pictures and other readers outside the fs group read the way read_file does: regular files
// only, bounded, in the fs plug-in's scope; a FIFO or a device fails at once.
TEST_F(FacilityFs, ReadingInTheFileSystemScopeFromElsewhere) {
    // small holds 8 bytes and big holds 9; with the limit of 8 passed below, exactly 8 reads and 9
    // fails.
    put(temp.path() / "small", "12345678");
    put(temp.path() / "big", "123456789");
    // Reading from a FIFO with no writer would block, so the call must refuse it without opening
    // it for reading.
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    stdfs::create_directories(temp.path() / ".hidden");
    put(temp.path() / ".hidden/secret", "s");
    stdfs::create_symlink(temp.path() / ".hidden/secret", temp.path() / "link");
    // For failures, answer is only how the message must begin; for a missing file the rest of the
    // error text is not checked.
    const struct {
        std::string path;
        std::string answer;  // the bytes, or how the failure begins
        bool ok;
    } cases[] = {
        {at("small"), "12345678", true},
        {at("big"), "failed to read file at path: " + at("big") + " with error: the file is larger than 8 bytes", false},
        {at("fifo"), "failed to read file at path: " + at("fifo") + " with error: not a regular file", false},
        {"/dev/zero", "failed to read file at path: /dev/zero with error: not a regular file", false},
        {at("missing"), "failed to read file at path: " + at("missing"), false},
        {at(".hidden/secret"), config::path_refused_message(at(".hidden/secret")), false},
        {at("link"), config::path_refused_message(at("link")), false},
        {"relative", config::path_refused_message("relative"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Returns either the file's bytes or an error with a message; 8 is the size limit.
        auto read = fac::read_file_in_fs_scope(h.app, picked.get(), c.path, 8);
        ASSERT_EQ(bool(read), c.ok) << (read ? read.value() : read.error().message);
        if (c.ok) {
            EXPECT_EQ(read.value(), c.answer);
        } else {
            EXPECT_TRUE(read.error().message.starts_with(c.answer)) << read.error().message;
        }
    }
    // Picking only the target file (Kind::File) admits the link that points to it, so the link is
    // resolved before the scope check.
    ASSERT_TRUE(picked->allow(at(".hidden/secret"), config::ScopeExtensions::Kind::File));
    auto read = fac::read_file_in_fs_scope(h.app, picked.get(), at("link"), 8);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read.value(), "s");
}

TEST_F(FacilityFs, RemovingALinkLeavesItsTargetAlone) {
    stdfs::create_directories(temp.path() / ".hidden");
    stdfs::create_directories(temp.path() / "open");
    put(temp.path() / ".hidden/keep", "k");
    put(temp.path() / "open/target", "t");
    stdfs::create_symlink(temp.path() / ".hidden", temp.path() / "open/hidden-link");
    stdfs::create_symlink(temp.path() / "open/target", temp.path() / "open/target-link");

    // A recursive remove of a link deletes only the link, whether it points at a hidden folder or
    // a visible file.
    for (const char* link : {"open/hidden-link", "open/target-link"}) {
        SCOPED_TRACE(link);
        Answer a = fs("remove", {{"path", at(link)}, {"options", {{"recursive", true}}}});
        ASSERT_TRUE(a.ok) << shown(a);
        EXPECT_FALSE(stdfs::is_symlink(temp.path() / link));
    }
    EXPECT_EQ(slurp(temp.path() / ".hidden/keep"), "k");
    EXPECT_EQ(slurp(temp.path() / "open/target"), "t");
}

TEST_F(FacilityFs, ReadDirReportsLinksAsLinks) {
    stdfs::create_directories(temp.path() / "d/sub");
    // A folder link beside a real folder.
    stdfs::create_directory_symlink(temp.path() / "d/sub", temp.path() / "d/sub-link");
    Answer a = fs("read_dir", {{"path", at("d")}});
    ASSERT_TRUE(a.ok) << shown(a);
    // read_dir does not follow links: sub-link reports isSymlink with both isDirectory and isFile
    // false.
    EXPECT_EQ(a.value, Json::array({
                           {{"name", "sub"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}},
                           {{"name", "sub-link"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}},
                       }));
}

// read_text_file_lines answers a resource id; each next call answers [line, done], and at the end
// [null, true], after which the reader is gone.
TEST_F(FacilityFs, LineReader) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;
    };
    // Line breaks, including CRLF, are stripped; a byte-order mark is dropped only at the start of
    // the file; each invalid byte becomes the same three-byte sequence while "(" is kept; a
    // 200,000-byte line spans several reads.
    const Case cases[] = {
        {"empty", "", {}},
        {"final line break", "a\nb\n", {"a", "b"}},
        {"last line without a break", "a\nb", {"a", "b"}},
        {"CRLF", "a\r\nb\r\n", {"a", "b"}},
        {"empty lines", "\n\nx", {"", "", "x"}},
        {"byte-order mark", "\xEF\xBB\xBFhead\n\xEF\xBB\xBFnext", {"head", "\xEF\xBB\xBFnext"}},
        {"not UTF-8", "ok\n\xFF\xC3(\n", {"ok", "\xEF\xBF\xBD\xEF\xBF\xBD("}},
        {"longer than a read", std::string(200000, 'x') + "\nend", {std::string(200000, 'x'), "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(temp.path() / "lines", c.content);
        Answer open = fs("read_text_file_lines", {{"path", at("lines")}});
        ASSERT_TRUE(open.ok) << shown(open);
        std::vector<std::string> got;
        // The guard stops a reader that never reports its end; no case has more than three lines,
        // so ten calls are enough.
        for (int guard = 0; guard < 10; ++guard) {
            Answer next = fs("read_text_file_lines_next", {{"rid", open.value}});
            ASSERT_TRUE(next.ok) << shown(next);
            if (next.value[1] == true) {
                EXPECT_TRUE(next.value[0].is_null());
                break;
            }
            got.push_back(next.value[0].get<std::string>());
        }
        EXPECT_EQ(got, c.lines);
        // The reader went at its end.
        EXPECT_FALSE(fs("read_text_file_lines_next", {{"rid", open.value}}).ok);
        // The table is empty again, so reaching the end frees the resource.
        EXPECT_EQ(resources->size(), 0u);
    }
}

TEST_F(FacilityFs, ResourcesBelongToTheirWindowAndCloseOnce) {
    put(temp.path() / "lines", "a\nb\n");
    Answer open = fs("read_text_file_lines", {{"path", at("lines")}});
    ASSERT_TRUE(open.ok) << shown(open);
    const Json rid = open.value;

    // Another window can neither read nor close main's reader.
    EXPECT_FALSE(fs("read_text_file_lines_next", {{"rid", rid}}, "other").ok);
    EXPECT_FALSE(h.call("plugin:resources|close", {{"rid", rid}}, "other").ok);
    // Those refused calls did not consume a line or close the reader.
    EXPECT_EQ(fs("read_text_file_lines_next", {{"rid", rid}}).value, Json::array({"a", false}));

    EXPECT_TRUE(h.call("plugin:resources|close", {{"rid", rid}}).ok);
    EXPECT_EQ(resources->size(), 0u);
    // A second close fails, so a resource is closed only once.
    EXPECT_FALSE(h.call("plugin:resources|close", {{"rid", rid}}).ok);
    EXPECT_FALSE(fs("read_text_file_lines_next", {{"rid", rid}}).ok);
    // An id that was never issued, passed as a string, is refused.
    EXPECT_FALSE(h.call("plugin:resources|close", {{"rid", "1"}}).ok);

    // A page that went takes its resources with it.
    ASSERT_TRUE(fs("read_text_file_lines", {{"path", at("lines")}}).ok);
    ASSERT_TRUE(fs("read_text_file_lines", {{"path", at("lines")}}, "other").ok);
    // forget_owner drops every resource of "main" and leaves the one opened by "other".
    resources->forget_owner("main");
    EXPECT_EQ(resources->size(), 1u);
}

TEST_F(FacilityFs, FileHandles) {
    const std::string f = at("handle.txt");
    // Opening for writing without a create option fails when the file is missing.
    Answer missing = fs("open", {{"path", f}, {"options", {{"write", true}}}});
    EXPECT_FALSE(missing.ok) << shown(missing);

    // mode 0600 is octal, owner read and write only, which the permission check below confirms.
    Answer w = fs("open", {{"path", f}, {"options", {{"write", true}, {"createNew", true}, {"mode", 0600}}}});
    ASSERT_TRUE(w.ok) << shown(w);
    EXPECT_EQ((stdfs::status(f).permissions() & stdfs::perms::all), stdfs::perms::owner_read | stdfs::perms::owner_write);
    // write answers the number of bytes written: 2 for the base64 data, then 1 for the one-byte
    // array, 3 bytes in all.
    EXPECT_EQ(fs("write", {{"rid", w.value}, {"data", "aGk="}}).value, 2);
    EXPECT_EQ(fs("write", {{"rid", w.value}, {"data", Json::array({33})}}).value, 1);
    EXPECT_FALSE(fs("write", {{"rid", w.value}, {"data", "x"}}, "other").ok);
    EXPECT_TRUE(h.call("plugin:resources|close", {{"rid", w.value}}).ok);
    // After close the id is unusable.
    EXPECT_FALSE(fs("write", {{"rid", w.value}, {"data", "aGk="}}).ok);
    EXPECT_EQ(slurp(f), "hi!");

    // createNew fails because the file now exists.
    EXPECT_FALSE(fs("open", {{"path", f}, {"options", {{"write", true}, {"createNew", true}}}}).ok);  // exists

    // Without options the file opens read-only, so a write through it is refused with "not opened
    // for writing".
    Answer r = fs("open", {{"path", f}});
    ASSERT_TRUE(r.ok) << shown(r);
    Answer refused = fs("write", {{"rid", r.value}, {"data", "aGk="}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(facility_test::text(refused).find("not opened for writing"), std::string::npos) << shown(refused);

    // append alone opens the file for writing, without a write option.
    Answer a = fs("open", {{"path", f}, {"options", {{"append", true}}}});
    ASSERT_TRUE(a.ok) << shown(a);
    ASSERT_TRUE(fs("write", {{"rid", a.value}, {"data", "Pw=="}}).ok);
    Answer t = fs("open", {{"path", f}, {"options", {{"write", true}, {"truncate", true}}}});
    ASSERT_TRUE(t.ok) << shown(t);
    // Truncation happens when the file is opened, so even the byte just appended is gone.
    EXPECT_EQ(slurp(f), "");
}

TEST_F(FacilityFs, ReadsAreBoundedAndNeverWaitOnAPipe) {
    // With an 8-byte limit, eight reads and nine fails, and the FIFO fails instead of waiting for
    // a writer.
    install(8);
    put(temp.path() / "eight", "12345678");
    put(temp.path() / "nine", "123456789");
    put(temp.path() / "long-line", "1234\n123456789\n");
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(fs("read_text_file", {{"path", at("eight")}}).value, "12345678");
    for (const char* command : {"read_text_file", "read_file"}) {
        for (const char* name : {"nine", "fifo"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            Answer a = fs(command, {{"path", at(name)}});
            EXPECT_FALSE(a.ok);
            EXPECT_TRUE(facility_test::text(a).starts_with("failed to read file at path: " + at(name)))
                << shown(a);
        }
    }
    // The line reader refuses the FIFO at open time.
    EXPECT_FALSE(fs("read_text_file_lines", {{"path", at("fifo")}}).ok);
    // Opening succeeds although the file holds 15 bytes, and the first 4-byte line comes back. The
    // next call fails once the 9-byte second line passes 8, and that failure frees the reader.
    Answer open = fs("read_text_file_lines", {{"path", at("long-line")}});
    ASSERT_TRUE(open.ok) << shown(open);
    EXPECT_EQ(fs("read_text_file_lines_next", {{"rid", open.value}}).value, Json::array({"1234", false}));
    EXPECT_FALSE(fs("read_text_file_lines_next", {{"rid", open.value}}).ok);
    EXPECT_EQ(resources->size(), 0u);
}

TEST_F(FacilityFs, ATableHoldsABoundedNumberOfResourcesPerWindow) {
    put(temp.path() / "f", "x");
    // Fills main's quota of kMaxPerOwner handles; each one stays open.
    for (std::size_t i = 0; i < fac::ResourceTable::kMaxPerOwner; ++i)
        ASSERT_TRUE(fs("open", {{"path", at("f")}}).ok) << i;
    Answer over = fs("open", {{"path", at("f")}});
    EXPECT_FALSE(over.ok);
    // The quota is per window, so "other" can still open a handle.
    EXPECT_TRUE(fs("open", {{"path", at("f")}}, "other").ok);
    resources->forget_owner("main");
    // Forgetting main's resources frees its quota again.
    EXPECT_TRUE(fs("open", {{"path", at("f")}}).ok);
}

}  // namespace
