/*
 * Tests read_clipboard_files on an in-memory pasteboard. When the pasteboard holds local file
 * URLs, their paths are returned in order. Otherwise a non-empty picture is saved into
 * "quz-clipboard" under the given folder and its one path is returned. The clock is passed in as a
 * function, so the saved name is fixed by kNow. Further tests cover pasted_picture_name,
 * temporary_directory's TMPDIR rule, and the dispatched command, which ties these pieces to the
 * app's own pasteboard.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/unit/host_fixture.hpp"

namespace {

using namespace vantle;
using shell::Json;
using namespace std::chrono;
namespace fs = std::filesystem;
using host_test::TempDir;
using Strings = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

const Bytes kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0x00, 0xFF, 0x10};
// 1'700'000'000'123'456'789 ns cut to whole milliseconds is 1700000000123, the number inside
// kPictureName.
const system_clock::time_point kNow{nanoseconds{1'700'000'000'123'456'789}};
const std::string kPictureName = "粘贴图片-1700000000123.png";

// Reads the whole file in binary, so a saved picture can be compared byte for byte.
Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ClipboardTest : ::testing::Test {
    // Saves under the test's temporary folder and always uses kNow.
    Strings read() { return read_clipboard_files(pasteboard, temp.path().string(), [] { return kNow; }); }
    fs::path folder() const { return temp.path() / "quz-clipboard"; }
    TempDir temp;
    shell::memory::MemoryPasteboard pasteboard;
};
using HostClipboard = ClipboardTest;

TEST_F(HostClipboard, FileUrlsGiveTheirPathsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> items;
        Strings want;
    };
    // URLs are percent-decoded, and raw UTF-8 is kept. "localhost" is accepted as the host in any
    // case, and the scheme is matched without case. A trailing slash is dropped except on the
    // root, and the query and fragment are dropped. Unusable items are skipped without losing the
    // others.
    const Case cases[] = {
        {"two files", {"file:///Users/me/a.txt", "file:///Users/me/b.pdf"}, {"/Users/me/a.txt", "/Users/me/b.pdf"}},
        {"percent-decoded", {"file:///tmp/%E6%96%87%E4%BB%B6%20a%25b.txt"}, {"/tmp/文件 a%b.txt"}},
        {"raw UTF-8 kept", {"file:///tmp/文件.txt"}, {"/tmp/文件.txt"}},
        {"localhost host", {"file://localhost/etc/hosts", "file://LocalHost/x"}, {"/etc/hosts", "/x"}},
        {"scheme in capitals", {"FILE:///tmp/a"}, {"/tmp/a"}},
        {"a folder", {"file:///tmp/dir/"}, {"/tmp/dir"}},
        {"the root", {"file:///"}, {"/"}},
        {"query and fragment dropped", {"file:///tmp/a.txt?x=1#top"}, {"/tmp/a.txt"}},
        {"items without a usable URL are skipped, the others count",
         {std::nullopt, "https://example.com/a.png", "file:///tmp/kept", "hello", ""}, {"/tmp/kept"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.items = c.items;
        // Setting a picture as well shows that files take priority, and the folder check below
        // shows that nothing was saved.
        pasteboard.png = kPng;  // files win over a picture
        EXPECT_EQ(read(), c.want);
        EXPECT_FALSE(fs::exists(folder()));
    }
}

TEST_F(HostClipboard, ItemsThatAreNoLocalFileAreSkipped) {
    // Each of these gives an empty result. The list covers another host, a missing authority or
    // path, blanks and tabs, broken percent escapes, an encoded NUL, non-UTF-8 bytes, a bare path
    // and a near-miss scheme.
    for (const char* url : {
             "https://example.com/a.png",  // a web address
             "mailto:me@example.com",
             "file://server/share/a.txt",  // another host
             "file:/tmp/a",                // no authority
             "file:",
             "file://",
             "file://localhost",           // no path
             "file:///tmp/a b",            // a blank is no URL
             "file:///tmp/a\tb",
             "file:///tmp/a%zz",           // broken escapes
             "file:///tmp/a%2",
             "file:///tmp/a%",
             "file:///tmp/%00x",           // NUL in a path
             "file:///tmp/%FF%FE",         // not UTF-8
             "/tmp/plain/path",
             "files:///tmp/a",
         }) {
        pasteboard.items = {std::string(url)};
        EXPECT_EQ(read(), Strings{}) << url;
    }
}

TEST_F(HostClipboard, APngIsSavedWhenThereAreNoFiles) {
    // The picture is used both when there are no items and when no item is a local file.
    for (const auto& items : {std::vector<std::optional<std::string>>{},
                              std::vector<std::optional<std::string>>{std::nullopt, "https://example.com/"}}) {
        pasteboard.items = items;
        pasteboard.png = kPng;
        const Strings got = read();
        const fs::path want = folder() / kPictureName;
        ASSERT_EQ(got, Strings{want.string()});
        EXPECT_EQ(read_bytes(want), kPng);
    }
}

TEST_F(HostClipboard, SavingReplacesTheSameNameAndCreatesMissingParents) {
    const fs::path deep = temp.path() / "a" / "b";
    pasteboard.png = Bytes{1, 2, 3, 4, 5, 6};
    // The same clock gives the same name, so the second save replaces the first. The missing
    // parents a/b are created on the way.
    ASSERT_EQ(read_clipboard_files(pasteboard, deep.string(), [] { return kNow; }).size(), 1u);
    pasteboard.png = Bytes{9};
    const Strings got = read_clipboard_files(pasteboard, deep.string(), [] { return kNow; });
    const fs::path want = deep / "quz-clipboard" / kPictureName;
    ASSERT_EQ(got, Strings{want.string()});
    EXPECT_EQ(read_bytes(want), Bytes{9});
}

TEST_F(HostClipboard, NoPictureOrAnEmptyOneGivesNothing) {
    // With no picture, or an empty one, nothing is returned and the folder is not even created.
    for (auto png : {std::optional<Bytes>{}, std::optional<Bytes>{Bytes{}}}) {
        pasteboard.png = png;
        EXPECT_EQ(read(), Strings{});
        EXPECT_FALSE(fs::exists(folder()));
    }
}

TEST_F(HostClipboard, AFolderThatCannotBeUsedGivesNothing) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& folder, const fs::path& temp);
    };
    // The cases are a file standing where the folder goes, the folder being a link, and a link at
    // the picture's own name.
    const Case cases[] = {
        {"a plain file in the way", [](const fs::path& f, const fs::path&) { std::ofstream(f) << "x"; }},
        {"a symbolic link instead of the folder",
         [](const fs::path& f, const fs::path& t) {
             fs::create_directory(t / "elsewhere");
             fs::create_directory_symlink(t / "elsewhere", f);
         }},
        {"a symbolic link at the file's name",
         [](const fs::path& f, const fs::path& t) {
             fs::create_directory(f);
             std::ofstream(t / "victim") << "keep";
             fs::create_symlink(t / "victim", f / kPictureName);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        c.prepare(local.path() / "quz-clipboard", local.path());
        pasteboard.png = kPng;
        EXPECT_EQ(read_clipboard_files(pasteboard, local.path().string(), [] { return kNow; }), Strings{});
        // Nothing is written through a link: the link target gets no picture and "victim" keeps
        // its original bytes.
        EXPECT_FALSE(fs::exists(local.path() / "elsewhere" / kPictureName));
        if (fs::exists(local.path() / "victim")) {
            EXPECT_EQ(read_bytes(local.path() / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
        }
    }
}

TEST(HostClipboardName, WholeMillisecondsSince1970) {
    // Sub-millisecond parts are cut off (999'999 ns gives 0), and times before 1970 give 0, not a
    // negative number.
    const std::pair<system_clock::time_point, std::string> cases[] = {
        {system_clock::time_point{}, "粘贴图片-0.png"},
        {system_clock::time_point{nanoseconds{999'999}}, "粘贴图片-0.png"},
        {system_clock::time_point{nanoseconds{1'000'000}}, "粘贴图片-1.png"},
        {kNow, kPictureName},
        {system_clock::time_point{} - milliseconds{5}, "粘贴图片-0.png"},
        {system_clock::time_point{} - nanoseconds{1}, "粘贴图片-0.png"},
    };
    for (const auto& [now, name] : cases) EXPECT_EQ(pasted_picture_name(now), name);
}

// Sets or clears TMPDIR for one test and puts the old value back.
class ScopedTmpdir {
public:
    // Records the old value so the destructor can restore it; when TMPDIR was unset, original_
    // stays empty and the destructor unsets it again.
    explicit ScopedTmpdir(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TMPDIR")) original_ = old;
        set(value);
    }
    ~ScopedTmpdir() { set(original_); }
    ScopedTmpdir(const ScopedTmpdir&) = delete;
    ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

private:
    static void set(const std::optional<std::string>& value) {
        if (value)
            setenv("TMPDIR", value->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    std::optional<std::string> original_;
};

TEST(HostClipboardTemp, TmpdirWhenSetAndAbsoluteElseTmp) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "/tmp"}, {"/var/tmp/me", "/var/tmp/me"}, {"", "/tmp"}, {"relative/dir", "/tmp"}};
    for (const auto& [value, want] : cases) {
        ScopedTmpdir tmpdir(value);
        EXPECT_EQ(temporary_directory(), want) << value.value_or("(unset)");
    }
}

TEST(HostClipboardCommand, TheCommandUsesTheAppsPasteboardAndTmpdir) {
    TempDir temp;
    // The command takes its folder from TMPDIR, so the picture must land in this temporary folder.
    ScopedTmpdir tmpdir(temp.path().string());
    auto app = host_test::make_app();
    app->pasteboard_.png = kPng;
    auto reply = std::make_shared<host_test::Reply>();
    ASSERT_TRUE(dispatch_command(host_test::make_call(app, "read_clipboard_files", Json::object(), reply)));
    ASSERT_TRUE(reply->ok);
    // The answer is a JSON array holding the one saved path.
    ASSERT_EQ(reply->value.size(), 1u);
    const fs::path saved_path = reply->value[0].get<std::string>();
    EXPECT_EQ(saved_path.parent_path(), temp.path() / "quz-clipboard");
    EXPECT_EQ(read_bytes(saved_path), kPng);
}

}  // namespace
