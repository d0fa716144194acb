/*
 * Tests the autostart commands against an XDG autostart folder inside a temporary directory.
 * enable writes a desktop entry naming the program path and its arguments, and disable removes it.
 * is_enabled reads whatever sits under the entry name and judges whether it launches this program.
 * Also covers the Exec quoting helpers and the refusals when the program path or the backend is
 * unusable.
 */
#include <sys/stat.h>

#include <fstream>

#include "src/shell/linux/xdg_autostart.hpp"
#include "tests/unit/facility_fixture.hpp"

namespace {

using namespace vantle;
using facility_test::Answer;
using facility_test::shown;
using shell::Json;
namespace fac = shell::facilities;
namespace xdg = shell::linux_desktop;
namespace stdfs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string slurp(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// temp, folder and h are declared in that order, so folder can be built from temp's path. install
// clears the harness's facilities before registering, so each install replaces the earlier
// commands.
struct FacilityAutostart : ::testing::Test {
    // The folder does not exist yet: enable makes it.
    void install(std::string executable) {
        h.facilities = {};
        fac::add_autostart_commands(h.facilities, {std::make_shared<xdg::XdgAutostart>(folder.string()),
                                                   std::move(executable), {"--autostart"}});
    }
    Answer autostart(const std::string& command) { return h.call("plugin:autostart|" + command); }
    stdfs::path entry() const { return folder / "com.quzassistant.desktop"; }
    host_test::TempDir temp;
    stdfs::path folder = temp.path() / "config/autostart";
    facility_test::Harness h;
};

TEST_F(FacilityAutostart, EnableDisableRoundTrip) {
    // The blank, quote, dollar, backslash and percent test the escaping. In the expected Exec line
    // the path is double-quoted, and the quote, dollar and backslash each get a backslash that is
    // then doubled again. % becomes %%.
    const std::string exe = "/opt/砚澜 助手/a\"b$c\\d/%x/quz_assistant";
    install(exe);
    EXPECT_EQ(autostart("is_enabled").value, false);
    // disable also succeeds when no entry exists.
    EXPECT_TRUE(autostart("disable").ok);  // nothing to remove

    for (int round = 0; round < 2; ++round) {  // the second enable replaces the first entry
        Answer on = autostart("enable");
        ASSERT_TRUE(on.ok) << shown(on);
    }
    EXPECT_EQ(slurp(entry()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=砚澜助手\n"
              "Exec=\"/opt/砚澜 助手/a\\\\\"b\\\\$c\\\\\\\\d/%%x/quz_assistant\" --autostart\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Two enables leave a single file, so the second entry replaced the first.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), {}), 1) << "no temporary file is left behind";
    EXPECT_EQ(autostart("is_enabled").value, true);

    ASSERT_TRUE(autostart("disable").ok);
    EXPECT_FALSE(stdfs::exists(entry()));
    EXPECT_EQ(autostart("is_enabled").value, false);
}

// is_enabled needs, inside the [Desktop Entry] group, Type=Application and an Exec whose first
// word, quoted or bare, is exactly the program path. Hidden=true and
// X-GNOME-Autostart-enabled=false both turn it off. Keys before the group or in other groups are
// ignored, and an unclosed quote, a missing Exec or an empty file all give false.
TEST_F(FacilityAutostart, IsEnabledReadsTheEntry) {
    install("/opt/quz/quz_assistant");
    struct Case {
        const char* name;
        std::string text;
        bool enabled;
    };
    const std::string head = "[Desktop Entry]\nType=Application\nName=x\n";
    const Case cases[] = {
        {"ours, quoted", head + "Exec=\"/opt/quz/quz_assistant\" --autostart\n", true},
        {"ours, unquoted, spaces around =", head + "Exec = /opt/quz/quz_assistant --autostart\n", true},
        {"comments and other groups", "# note\n[Desktop Entry]\nType=Application\nExec=/opt/quz/quz_assistant\n"
                                      "[Desktop Action x]\nExec=/other\n", true},
        {"another program", head + "Exec=/usr/bin/other --autostart\n", false},
        {"our path as a mere argument", head + "Exec=/usr/bin/env /opt/quz/quz_assistant\n", false},
        {"a longer path", head + "Exec=/opt/quz/quz_assistant2\n", false},
        {"hidden", head + "Exec=/opt/quz/quz_assistant\nHidden=true\n", false},
        {"turned off", head + "Exec=/opt/quz/quz_assistant\nX-GNOME-Autostart-enabled=false\n", false},
        {"not an application", "[Desktop Entry]\nType=Link\nExec=/opt/quz/quz_assistant\n", false},
        {"no entry group", "[Other]\nType=Application\nExec=/opt/quz/quz_assistant\n", false},
        {"keys outside the group", "Type=Application\nExec=/opt/quz/quz_assistant\n[Desktop Entry]\n", false},
        {"unterminated quote", head + "Exec=\"/opt/quz/quz_assistant\n", false},
        {"no Exec", head, false},
        {"empty file", "", false},
    };
    stdfs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same entry file before the query.
        std::ofstream(entry(), std::ios::binary) << c.text;
        EXPECT_EQ(autostart("is_enabled").value, c.enabled);
    }
    // A foreign entry under our name goes with disable, and enable puts ours in its place.
    ASSERT_TRUE(autostart("disable").ok);
    EXPECT_FALSE(stdfs::exists(entry()));
}

// A FIFO or a folder under the entry name reads as not enabled, and enable replaces a FIFO with a
// regular file.
TEST_F(FacilityAutostart, AnEntryThatIsNoRegularFileIsNotOurs) {
    // Opening a FIFO for reading would wait for a writer; a folder cannot be read at all.
    install("/opt/quz/quz_assistant");
    stdfs::create_directories(folder);
    ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
    EXPECT_EQ(autostart("is_enabled").value, false);
    ASSERT_TRUE(autostart("enable").ok) << "the new entry replaces the FIFO";
    EXPECT_TRUE(stdfs::is_regular_file(entry()));
    EXPECT_EQ(autostart("is_enabled").value, true);
    ASSERT_TRUE(autostart("disable").ok);
    stdfs::create_directory(entry());
    EXPECT_EQ(autostart("is_enabled").value, false);
}

// desktop_exec_value and parse_desktop_exec must round-trip argument lists holding blanks, quotes,
// shell characters, percent signs, empty arguments and non-ASCII text. The program path is quoted,
// while a plain argument stays bare. Any value holding a newline, a carriage return or '=' is
// refused.
TEST_F(FacilityAutostart, ExecQuotingRoundTrips) {
    const std::vector<std::vector<std::string>> cases = {
        {"/usr/bin/quz", "--autostart"},
        {"/a b/c", "two words", ""},
        {"/q\"u`o$t\\e", "100%", "%%", "a'b", "x>y", "~", "#", "tab\there"},
        {"/汉字/程序"},
    };
    for (const auto& argv : cases) {
        auto value = xdg::desktop_exec_value(argv);
        ASSERT_TRUE(value) << argv[0];
        EXPECT_EQ(xdg::parse_desktop_exec(*value), argv) << *value;
    }
    EXPECT_EQ(xdg::desktop_exec_value({"/usr/bin/quz", "--autostart"}), "\"/usr/bin/quz\" --autostart");
    for (const auto& bad : std::vector<std::vector<std::string>>{{"/a\nb"}, {"/a", "b\rc"}, {"/a=b"}})
        EXPECT_FALSE(xdg::desktop_exec_value(bad)) << bad.back();
}

// enable fails and writes nothing for an empty path, a bare name with no slash, or a path holding
// a newline. With no autostart backend at all, every command fails.
TEST_F(FacilityAutostart, EnableFailsWithoutAUsableProgramPath) {
    for (const char* exe : {"", "quz_assistant", "/opt/a\nb"}) {
        SCOPED_TRACE(exe);
        install(exe);
        EXPECT_FALSE(autostart("enable").ok);
        EXPECT_FALSE(stdfs::exists(entry()));
    }
    h.facilities = {};
    fac::add_autostart_commands(h.facilities, {nullptr, "/opt/quz/quz_assistant", {"--autostart"}});
    for (const char* command : {"enable", "disable", "is_enabled"}) EXPECT_FALSE(autostart(command).ok) << command;
}

}  // namespace
