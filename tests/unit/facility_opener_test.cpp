/*
 * Tests the opener facility's open_url and reveal_item_in_dir commands against fake callbacks that
 * record what would have been opened or revealed. SetUp registers the callbacks, and each test
 * sends a "plugin:opener|<command>" call through opener(). Each test then compares the answer and
 * the recorded lists with what it expects. A refused call is checked twice: by its answer text,
 * and by the recorded lists staying empty, so a refusal must never reach a callback. The final
 * test grants a path through picked after SetUp and expects the registered commands to honour it.
 */
#include <filesystem>
#include <fstream>
#include <mutex>

#include "tests/unit/facility_fixture.hpp"

namespace {

using namespace vantle;
using facility_test::Answer;
using facility_test::shown;
using shell::Json;
namespace fac = shell::facilities;

// h is declared last, so it is destroyed first, before the mutex and the lists that the registered
// lambdas reach through this.
struct FacilityOpener : ::testing::Test {
    void SetUp() override {
        // Records each open as (url, with), with an absent application stored as "". While fail is
        // set it answers with the error "no handler", so tests can see both the arguments passed
        // on and how a failure is reported.
        fac::add_opener_commands(h.facilities, {[this](const std::string& url, const std::optional<std::string>& with) {
                                                    std::lock_guard lock(mutex);
                                                    opened.emplace_back(url, with.value_or(""));
                                                    // The error text reappears in the answer checked
                                                    // near the end of OpenUrlArguments.
                                                    return fail ? shell::Status(shell::Error{"no handler"}) : shell::Status{};
                                                },
                                                [this](const std::vector<std::string>& paths) {
                                                    // Records each path list exactly as the command
                                                    // hands it over, so tests can see normalisation and
                                                    // grouping.
                                                    std::lock_guard lock(mutex);
                                                    revealed.push_back(paths);
                                                    return shell::Status{};
                                                },
                                                picked});
    }
    // Every command name is prefixed with "plugin:opener|" before the harness dispatches it.
    Answer opener(const std::string& command, Json args) { return h.call("plugin:opener|" + command, std::move(args)); }
    std::mutex mutex;
    bool fail = false;
    std::vector<std::pair<std::string, std::string>> opened;
    std::vector<std::vector<std::string>> revealed;
    std::shared_ptr<config::ScopeExtensions> picked = std::make_shared<config::ScopeExtensions>();
    facility_test::Harness h;
};

TEST_F(FacilityOpener, OpensOnlyAddressesInScope) {
    struct Case {
        const char* url;
        bool opens;
    };
    // Only the https, http, mailto and tel schemes open, and the scheme is matched without regard
    // to case. Other schemes, an embedded newline, an empty string, a missing scheme and a leading
    // blank are all refused.
    const Case cases[] = {
        {"https://example.com/a?b=c", true}, {"http://example.com", true},  {"mailto:someone@example.com", true},
        {"tel:+861234", true},               {"HTTPS://EXAMPLE.COM", true}, {"file:///etc/passwd", false},
        {"ftp://example.com/x", false},      {"javascript:alert(1)", false}, {"https:\n//example.com", false},
        {"", false},                         {"example.com", false},        {" https://example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared for each case, so the comparison below sees only this call.
        opened.clear();
        Answer a = opener("open_url", {{"url", c.url}});
        EXPECT_EQ(a.ok, c.opens) << shown(a);
        if (c.opens) {
            // The URL reaches the callback exactly as given, upper case included.
            EXPECT_EQ(opened, (std::vector<std::pair<std::string, std::string>>{{c.url, ""}}));
        } else {
            // The refusal text comes from config::url_refused_message with the URL as it was
            // given.
            EXPECT_EQ(a.value, config::url_refused_message(c.url));
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(FacilityOpener, OpenUrlArguments) {
    Answer with = opener("open_url", {{"url", "https://example.com"}, {"with", "org.gnome.Epiphany"}});
    ASSERT_TRUE(with.ok) << shown(with);
    EXPECT_EQ(opened.back().second, "org.gnome.Epiphany");
    opened.clear();
    // A with that is relative, starts with a dash or is a number fails argument checking, and so
    // do a numeric url and a missing url. The emptiness check after the loop shows that none of
    // them reached the callback.
    for (const Json& args : {Json{{"url", "https://example.com"}, {"with", "../../bin/sh"}},
                             Json{{"url", "https://example.com"}, {"with", "-x"}},
                             Json{{"url", "https://example.com"}, {"with", 3}}, Json{{"url", 3}}, Json::object()}) {
        SCOPED_TRACE(args.dump());
        Answer a = opener("open_url", args);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(facility_test::text(a).starts_with("invalid args `")) << shown(a);
    }
    EXPECT_TRUE(opened.empty());
    // Makes the callback fail, so the answer becomes "failed to open " plus the URL and the
    // callback's error.
    fail = true;
    Answer failed = opener("open_url", {{"url", "https://example.com"}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "failed to open https://example.com: no handler");
}

TEST_F(FacilityOpener, RevealsExistingAbsolutePaths) {
    host_test::TempDir temp;
    const std::string a = (temp.path() / "a.txt").string(), dir = temp.path().string();
    // The file must exist before it can be revealed.
    std::ofstream(a) << "a";

    EXPECT_TRUE(opener("reveal_item_in_dir", {{"path", a}}).ok);
    // "paths" takes a list. dir + "/./a.txt" arrives as a and dir + "/" arrives as dir, so the
    // paths are normalised before the callback sees them.
    EXPECT_TRUE(opener("reveal_item_in_dir", {{"paths", Json::array({dir + "/./a.txt", dir + "/"})}}).ok);
    EXPECT_EQ(revealed, (std::vector<std::vector<std::string>>{{a}, {a, dir}}));

    revealed.clear();
    // The refused cases are a missing file, one missing path among existing ones (which refuses
    // the whole list), a relative path, an empty list, a non-string element, "paths" given as a
    // string, and no key at all.
    const Json refused[] = {
        {{"path", dir + "/missing"}},
        {{"paths", Json::array({a, dir + "/missing"})}},
        {{"path", "a.txt"}},
        {{"paths", Json::array()}},
        {{"paths", Json::array({1})}},
        {{"paths", a}},
        Json::object(),
    };
    for (const Json& args : refused) {
        SCOPED_TRACE(args.dump());
        EXPECT_FALSE(opener("reveal_item_in_dir", args).ok);
    }
    EXPECT_TRUE(revealed.empty());
}

// Revealing takes the file system's scope: a hidden item, or a visible name leading to one, is
// refused with the same answer whether it exists or not, and nothing reaches the file manager.
TEST_F(FacilityOpener, RevealRefusesWhatTheFileSystemScopeRefusesWhetherItExistsOrNot) {
    host_test::TempDir temp;
    const auto at = [&](const std::string& rel) { return (temp.path() / rel).string(); };
    std::filesystem::create_directories(temp.path() / ".ssh");
    std::filesystem::create_directories(temp.path() / "open");
    std::ofstream(temp.path() / ".ssh/id_rsa") << "key";
    // Links inside open/ lead into the hidden .ssh folder: one to a file, one dangling, one to the
    // folder itself.
    std::filesystem::create_symlink(temp.path() / ".ssh/id_rsa", temp.path() / "open/key-link");
    std::filesystem::create_symlink(temp.path() / ".ssh/missing", temp.path() / "open/missing-link");
    std::filesystem::create_symlink(temp.path() / ".ssh", temp.path() / "open/folder-link");

    // Pairs of paths the page cannot tell apart: one exists, the other does not.
    const std::pair<std::string, std::string> pairs[] = {
        {at(".ssh/id_rsa"), at(".ssh/id_dsa")},
        {at(".ssh"), at(".gnupg")},
        {at("open/key-link"), at("open/missing-link")},
        {at("open/folder-link/id_rsa"), at("open/folder-link/id_dsa")},
        {at("open/../.ssh/id_rsa"), at("open/../.ssh/id_dsa")},
    };
    for (const auto& [there, missing] : pairs) {
        for (const auto& path : {there, missing}) {
            SCOPED_TRACE(path);
            // Both members of each pair get path_refused_message built from the path as given, so
            // whether the target exists cannot be told from the answer.
            Answer a = opener("reveal_item_in_dir", {{"path", path}});
            EXPECT_FALSE(a.ok);
            EXPECT_EQ(a.value, config::path_refused_message(path));
            // One refused path among allowed ones refuses the whole call.
            Answer many = opener("reveal_item_in_dir", {{"paths", Json::array({at("open"), path})}});
            EXPECT_EQ(many.value, config::path_refused_message(path)) << shown(many);
        }
    }
    EXPECT_TRUE(revealed.empty());

    // What the user picked opens, as it does for the file system.
    ASSERT_TRUE(picked->allow(at(".ssh/id_rsa"), config::ScopeExtensions::Kind::File));
    Answer shown_now = opener("reveal_item_in_dir", {{"path", at(".ssh/id_rsa")}});
    EXPECT_TRUE(shown_now.ok) << shown(shown_now);
    // The granted file reaches the callback as a single one-path list.
    EXPECT_EQ(revealed, (std::vector<std::vector<std::string>>{{at(".ssh/id_rsa")}}));
    EXPECT_EQ(opener("reveal_item_in_dir", {{"path", at(".ssh/id_dsa")}}).value,
              config::path_refused_message(at(".ssh/id_dsa")));
}

}  // namespace
