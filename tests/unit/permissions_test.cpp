/*
 * Tests the command permission layer: the granted set built from the facility catalogues, the
 * splitting of command names, the route decided for each call, glob matching, and the path and
 * address scopes handed to the facilities. granted_set builds the set once, and from_main runs
 * decide as a local call from the main window and webview. scope_of then merges the scopes of the
 * grants that admitted the call, through call_scope. The path tests use normalize_path,
 * admitted_path, path_allowed and folder_covers with ScopeExtensions, which also takes picked
 * paths from several threads at once. The address tests use url_allowed and url_pattern_matches.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.hpp"
#include "config/permissions.hpp"

namespace {

using namespace vantle::config;
using ::testing::HasSubstr;

// The static local is built on first use, and C++ makes that initialisation thread-safe. If the
// catalogues fail to offer a granted command, it throws with the builder's error text, failing
// whichever test calls it first.
const CommandPermissions& granted_set() {
    static const CommandPermissions set = [] {
        std::string error;
        auto s = make_command_permissions(make_permission_catalogues(), &error);
        if (!s) throw std::runtime_error(error);
        return std::move(*s);
    }();
    return set;
}

// Window "main", webview "main" and a local origin are the one context that every grant in the set
// admits.
Decision from_main(std::string_view name, const Origin& origin = Origin::local()) {
    return decide(granted_set(), name, "main", "main", origin);
}

// Puts together the "plugin:group|command" form that classify_command splits.
std::string full(std::string_view group, std::string_view command) {
    return "plugin:" + std::string(group) + "|" + std::string(command);
}

// Throws instead of returning an empty optional, so a malformed pattern in a test fails loudly.
Glob glob(std::string_view pattern) {
    auto g = Glob::parse(pattern);
    if (!g) throw std::runtime_error("bad test pattern");
    return *g;
}

// Builds a grant with the given window patterns, no webview patterns and a local context. The
// optional number refers to an entry of command_scopes.
CommandGrant local_grant(std::vector<std::string_view> windows,
                         std::optional<std::uint64_t> scope = std::nullopt) {
    CommandGrant g;
    g.scope = scope;
    for (auto w : windows) g.windows.push_back(glob(w));
    g.context = LocalContext{};
    return g;
}

// A refused decision carries no grants, so the scope comes out empty for it (see
// OnlyAdmittingGrantsCarryTheirScopes).
AccessScope scope_of(std::string_view name) {
    auto d = from_main(name);
    auto parts = classify_command(name);
    return call_scope(granted_set(), d, parts.group);
}

// ---- the granted set, as data ----

TEST(PermSet, GrantsExactlyTheCommandsOfEachGroup) {
    // The counts add up to the total checked below: 8+3+3+4+12+5+22+2+8+1+12+4+4+34 = 122.
    const std::map<std::string, std::size_t> expected = {
        {"app", 8},   {"autostart", 3}, {"dialog", 3},    {"event", 4},   {"fs", 12},
        {"image", 5}, {"menu", 22},     {"opener", 2},    {"path", 8},    {"resources", 1},
        {"tray", 12}, {"updater", 4},   {"webview", 4},   {"window", 34},
    };
    std::map<std::string, std::size_t> counted;
    for (const auto& [name, grants] : granted_set().allowed) {
        auto parts = classify_command(name);
        // Every granted name is a plugin command; the set holds no host commands.
        ASSERT_EQ(parts.kind, CommandName::Kind::Plugin) << name;
        ++counted[std::string(parts.group)];
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(granted_set().allowed.size(), 122u);
}

TEST(PermSet, NamedCommandsAreGranted) {
    const std::string names[] = {
        "plugin:autostart|is_enabled", "plugin:autostart|enable", "plugin:autostart|disable",
        "plugin:app|version", full("app", kShellVersionCommand), "plugin:dialog|save",
        "plugin:fs|read_text_file_lines_next", "plugin:fs|write_file",
        "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:opener|open_url",
        "plugin:opener|reveal_item_in_dir", "plugin:resources|close",
        "plugin:updater|download_and_install", "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize", "plugin:webview|internal_toggle_devtools",
    };
    for (const auto& name : names) EXPECT_TRUE(granted_set().allowed.contains(name)) << name;
}

TEST(PermSet, EveryGrantIsOneLocalGrantToTheMainWindow) {
    // Six commands carry a numbered scope, and scope 1 is shared by three of them. Every other
    // grant must carry none.
    const std::map<std::string, std::uint64_t> scoped = {
        {"plugin:fs|open", 1},  {"plugin:fs|write", 1},  {"plugin:fs|write_file", 1},
        {"plugin:fs|write_text_file", 2}, {"plugin:fs|mkdir", 3}, {"plugin:fs|remove", 4},
    };
    for (const auto& [name, grants] : granted_set().allowed) {
        ASSERT_EQ(grants.size(), 1u) << name;
        const CommandGrant& g = grants[0];
        ASSERT_EQ(g.windows.size(), 1u) << name;
        EXPECT_EQ(g.windows[0].pattern(), "main") << name;
        EXPECT_TRUE(g.webviews.empty()) << name;
        EXPECT_TRUE(std::holds_alternative<LocalContext>(g.context)) << name;
        auto it = scoped.find(name);
        if (it == scoped.end()) {
            EXPECT_FALSE(g.scope.has_value()) << name;
        } else {
            EXPECT_EQ(g.scope, it->second) << name;
        }
    }
    // The reverse check notices a scoped command that has gone missing from the set.
    for (const auto& [name, number] : scoped) EXPECT_TRUE(granted_set().allowed.contains(name));
}

TEST(PermSet, ScopesDeniedMapAndAppCommandCheck) {
    const auto& set = granted_set();
    // A single entry whose "path" key holds "**".
    const std::vector<ScopeValue> any_path = {{{"path", "**"}}};
    // Scopes 1 to 4 each allow any path and deny nothing. Hidden components are still refused by
    // the path rules (see AnyPathWithoutAHiddenComponent).
    ASSERT_EQ(set.command_scopes.size(), 4u);
    for (std::uint64_t n = 1; n <= 4; ++n) {
        ASSERT_TRUE(set.command_scopes.contains(n)) << n;
        EXPECT_EQ(set.command_scopes.at(n).allow, any_path) << n;
        EXPECT_TRUE(set.command_scopes.at(n).deny.empty()) << n;
    }
    ASSERT_EQ(set.global_scopes.size(), 2u);
    EXPECT_EQ(set.global_scopes.at("fs").allow, any_path);
    EXPECT_TRUE(set.global_scopes.at("fs").deny.empty());
    const std::vector<ScopeValue> urls = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(set.global_scopes.at("opener").allow, urls);
    EXPECT_TRUE(set.global_scopes.at("opener").deny.empty());
    // With app_command_check false, host commands reach the dispatcher without being looked up in
    // allowed.
    EXPECT_TRUE(set.denied.empty());
    EXPECT_FALSE(set.app_command_check);
}

TEST(PermSet, EveryGrantedCommandIsOfferedByItsFacility) {
    const auto catalogues = make_permission_catalogues();
    for (const auto& [name, grants] : granted_set().allowed) {
        auto parts = classify_command(name);
        EXPECT_TRUE(catalogues.offers(parts.group, parts.command)) << name;
    }
}

// Removing one offered command, or a whole group, must make the build fail. The error text names
// the missing "group|command".
TEST(PermSet, BuildFailsWhenAGrantIsNotOffered) {
    struct Case {
        std::string group, command;  // removed from the catalogues
    };
    const Case cases[] = {{"autostart", "enable"}, {"window", "title"}, {"fs", "write_file"}};
    for (const auto& c : cases) {
        auto catalogues = make_permission_catalogues();
        auto& list = catalogues.commands.at(c.group);
        list.erase(std::find(list.begin(), list.end(), c.command));
        std::string error;
        EXPECT_FALSE(make_command_permissions(catalogues, &error).has_value()) << c.command;
        EXPECT_THAT(error, HasSubstr(c.group + "|" + c.command));
    }
    auto without_group = make_permission_catalogues();
    without_group.commands.erase("tray");
    EXPECT_FALSE(make_command_permissions(without_group).has_value());
}

TEST(PermSet, TheContextCarriesTheSetAndCatalogues) {
    const auto& t = embedded_assets();
    // The application context carries a set equal in size to the one built here, and the
    // catalogues it was built from.
    auto ctx = make_app_context(t.map, t.script_hashes, t.pages);
    EXPECT_EQ(ctx.permissions.allowed.size(), granted_set().allowed.size());
    auto d = decide(ctx.permissions, "plugin:autostart|is_enabled", "main", "main",
                    Origin::local());
    EXPECT_EQ(d.route, Route::Facility);
    EXPECT_TRUE(ctx.catalogues.offers("window", "create"));
}

// ---- command names ----

TEST(PermNames, Classify) {
    struct Case {
        std::string name;
        CommandName::Kind kind;
        std::string group, command;
    };
    // The "plugin:" prefix is case-sensitive. The name splits at the first '|', so "read|file"
    // stays one command. Without a '|' the command is empty, and empty parts are kept as they are.
    const Case cases[] = {
        {"check_for_update", CommandName::Kind::Host, "", ""},
        {"", CommandName::Kind::Host, "", ""},
        {"Plugin:fs|read_file", CommandName::Kind::Host, "", ""},
        {"plugin:fs|read_file", CommandName::Kind::Plugin, "fs", "read_file"},
        {"plugin:fs|read|file", CommandName::Kind::Plugin, "fs", "read|file"},
        {"plugin:fs", CommandName::Kind::Plugin, "fs", ""},
        {"plugin:|x", CommandName::Kind::Plugin, "", "x"},
        {"plugin:", CommandName::Kind::Plugin, "", ""},
    };
    for (const auto& c : cases) {
        auto n = classify_command(c.name);
        EXPECT_EQ(n.kind, c.kind) << c.name;
        EXPECT_EQ(n.group, c.group) << c.name;
        EXPECT_EQ(n.command, c.command) << c.name;
    }
}

// ---- decisions ----

TEST(PermDecision, EveryGrantedCommandIsAdmittedFromTheMainWindowsOwnContent) {
    for (const auto& [name, grants] : granted_set().allowed) {
        auto d = from_main(name);
        EXPECT_EQ(d.route, Route::Facility) << name;
        ASSERT_EQ(d.grants.size(), 1u) << name;
        // Pointer equality shows the decision refers to the grant inside the set rather than a
        // copy, so the set must outlive the decision.
        EXPECT_EQ(d.grants[0], &grants[0]) << name;
    }
}

TEST(PermDecision, EveryGrantedCommandIsRefusedFromRemoteContent) {
    // Every grant has a local context, so any remote origin is refused, including the app's own
    // scheme given as remote and an empty URL.
    const Origin remotes[] = {Origin::remote("https://api.example.com/index.html"),
                              Origin::remote("app://localhost/index.html"), Origin::remote("")};
    for (const auto& origin : remotes) {
        for (const auto& [name, grants] : granted_set().allowed) {
            auto d = from_main(name, origin);
            EXPECT_EQ(d.route, Route::Refused) << name << " from " << origin.url;
            EXPECT_TRUE(d.grants.empty());
        }
    }
}

TEST(PermDecision, OnlyTheMainWindowIsAdmitted) {
    struct Case {
        std::string window, webview;
        Route route;
    };
    // The window pattern "main" matches exactly and is case-sensitive. The webview is not looked
    // at, because the grants carry no webview patterns.
    const Case cases[] = {
        {"main", "main", Route::Facility},   {"main", "", Route::Facility},
        {"main", "other", Route::Facility},  {"settings", "settings", Route::Refused},
        {"Main", "Main", Route::Refused},    {"main2", "main2", Route::Refused},
        {"mai", "mai", Route::Refused},      {"", "", Route::Refused},
        {"other", "main", Route::Refused},  // the grants carry no webview pattern
    };
    for (const auto& c : cases) {
        auto d = decide(granted_set(), "plugin:window|hide", c.window, c.webview, Origin::local());
        EXPECT_EQ(d.route, c.route) << c.window << " / " << c.webview;
    }
}

TEST(PermDecision, UngrantedAndMisspelledCommandsAreRefusedAsNotAllowed) {
    const auto catalogues = make_permission_catalogues();
    // offered by a facility, but not granted
    const std::string offered[] = {
        "plugin:window|create", "plugin:window|destroy", "plugin:window|set_size",
        "plugin:window|set_position", "plugin:window|set_title", "plugin:window|set_decorations",
        "plugin:webview|create_webview", "plugin:webview|create_webview_window",
        "plugin:opener|open_path", "plugin:fs|copy_file", "plugin:fs|rename",
        "plugin:fs|truncate", "plugin:fs|stat", "plugin:fs|create",
    };
    for (const auto& name : offered) {
        auto parts = classify_command(name);
        EXPECT_TRUE(catalogues.offers(parts.group, parts.command)) << name;
    }
    // The lookup is exact. Case, stray spaces, an extra '|' part, an unknown group or an embedded
    // NUL all miss. The 20-character constructors keep the NUL inside the string.
    const std::string unknown[] = {
        "plugin:fs|read_fil", "plugin:fs|Read_File", "plugin:FS|read_file",
        "plugin:fs|read_file ", "plugin:fs |read_file", "plugin:fs|read_file|x",
        "plugin:fs", "plugin:fs|", "plugin:|read_file", "plugin:", "plugin:shell|execute",
        std::string("plugin:fs|read_file\0", 20), std::string("plugin:fs\0|read_file", 20),
        "plugin:autostart|is_enabled2", "plugin:app|app_version",
    };
    std::vector<std::string> names(std::begin(offered), std::end(offered));
    names.insert(names.end(), std::begin(unknown), std::end(unknown));
    for (const auto& name : names) {
        auto d = from_main(name);
        EXPECT_EQ(d.route, Route::Refused) << name;
        EXPECT_TRUE(d.grants.empty()) << name;
        // The refusal text is the same whether a facility offers the command or not.
        EXPECT_EQ(d.refusal, not_allowed_message(name));
    }
}

TEST(PermDecision, RefusalNamesTheCommand) {
    for (std::string name : {"plugin:fs|copy_file", "read_clipboard_files"}) {
        auto text = not_allowed_message(name);
        EXPECT_THAT(text, HasSubstr(name));
        EXPECT_THAT(text, HasSubstr("not allowed"));
    }
}

TEST(PermDecision, HostCommandsReachTheDispatcherOnlyFromTheAppsOwnContent) {
    // Names without the "plugin:" prefix are host commands. They go to the dispatcher from any
    // window, but only for local content.
    const std::string host[] = {
        "check_for_update", "install_update", "install_update_simple", "read_clipboard_files",
        "read_auth_file", "set_new_chat_enabled", "show_main_window", "hide_main_window",
        "no_such_command",  // the dispatcher answers "not found" itself
    };
    for (const auto& name : host) {
        auto local = from_main(name);
        EXPECT_EQ(local.route, Route::Dispatcher) << name;
        EXPECT_TRUE(local.grants.empty());
        // the window does not matter for host commands
        EXPECT_EQ(decide(granted_set(), name, "other", "other", Origin::local()).route,
                  Route::Dispatcher);
        auto remote = from_main(name, Origin::remote("https://api.example.com/"));
        EXPECT_EQ(remote.route, Route::Refused) << name;
        EXPECT_EQ(remote.refusal, not_allowed_message(name));
    }
}

TEST(PermDecision, ChannelCommandPassesWithoutAGrantForTheAppsOwnContent) {
    // The channel command is not in the set, yet passes as Internal from any window with a local
    // origin. A remote origin and near misses, such as a trailing character or a different case,
    // are refused.
    EXPECT_FALSE(granted_set().allowed.contains(std::string(kChannelCommand)));
    EXPECT_EQ(from_main(kChannelCommand).route, Route::Internal);
    EXPECT_EQ(decide(granted_set(), kChannelCommand, "other", "", Origin::local()).route,
              Route::Internal);
    EXPECT_EQ(from_main(kChannelCommand, Origin::remote("https://evil.example/")).route,
              Route::Refused);
    for (std::string near : {std::string(kChannelCommand) + "x", std::string(kChannelCommand) + " ",
                             std::string("plugin:__vantle|Channel")})
        EXPECT_EQ(from_main(near).route, Route::Refused) << near;
}

TEST(PermDecision, DeniedCommandsAreRefusedWhateverTheGrants) {
    // A copy, so the added denial does not reach the shared set used by the other tests.
    CommandPermissions set = granted_set();
    // A denied entry whose grant matches the main window refuses read_file even though it is
    // granted; other commands are unaffected.
    set.denied["plugin:fs|read_file"].push_back(local_grant({"main"}));
    EXPECT_EQ(decide(set, "plugin:fs|read_file", "main", "main", Origin::local()).route,
              Route::Refused);
    EXPECT_EQ(decide(set, "plugin:fs|exists", "main", "main", Origin::local()).route,
              Route::Facility);
}

// The remote grant matches the scheme without regard to case, refuses a host that merely begins
// with the allowed one, refuses http and refuses local content. "panel-*" is matched against the
// webview only, and its star also matches nothing, as in "panel-".
TEST(PermDecision, GrantContextsAndWebviewPatterns) {
    CommandPermissions set;
    CommandGrant remote;
    remote.windows.push_back(glob("main"));
    remote.context = RemoteContext{"https://app.example.com/*"};
    set.allowed["plugin:event|emit"].push_back(remote);
    CommandGrant panel;
    panel.webviews.push_back(glob("panel-*"));
    panel.context = LocalContext{};
    set.allowed["plugin:event|listen"].push_back(panel);

    struct Case {
        std::string name, window, webview;
        Origin origin;
        Route route;
    };
    const Case cases[] = {
        {"plugin:event|emit", "main", "", Origin::remote("https://app.example.com/chat"), Route::Facility},
        {"plugin:event|emit", "main", "", Origin::remote("HTTPS://app.example.com/chat"), Route::Facility},
        {"plugin:event|emit", "main", "", Origin::remote("https://app.example.com.evil.net/"), Route::Refused},
        {"plugin:event|emit", "main", "", Origin::remote("http://app.example.com/chat"), Route::Refused},
        {"plugin:event|emit", "main", "", Origin::local(), Route::Refused},
        {"plugin:event|emit", "other", "", Origin::remote("https://app.example.com/chat"), Route::Refused},
        {"plugin:event|listen", "any", "panel-1", Origin::local(), Route::Facility},
        {"plugin:event|listen", "any", "panel-", Origin::local(), Route::Facility},
        {"plugin:event|listen", "panel-1", "panel", Origin::local(), Route::Refused},
        {"plugin:event|listen", "any", "panel-1", Origin::remote("https://app.example.com/"), Route::Refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide(set, c.name, c.window, c.webview, c.origin).route, c.route)
            << c.name << " " << c.window << "/" << c.webview << " " << c.origin.url;
    }
}

// Once app_command_check is set, a host command needs a grant like a plugin command:
// show_main_window passes only from "main", and the ungranted hide_main_window is refused.
TEST(PermDecision, AppCommandCheckPutsHostCommandsUnderTheSet) {
    CommandPermissions set;
    set.app_command_check = true;
    set.allowed["show_main_window"].push_back(local_grant({"main"}));
    EXPECT_EQ(decide(set, "show_main_window", "main", "", Origin::local()).route,
              Route::Dispatcher);
    EXPECT_EQ(decide(set, "show_main_window", "other", "", Origin::local()).route,
              Route::Refused);
    EXPECT_EQ(decide(set, "hide_main_window", "main", "", Origin::local()).route,
              Route::Refused);
}

TEST(PermDecision, OnlyAdmittingGrantsCarryTheirScopes) {
    CommandPermissions set;
    set.command_scopes[1] = AccessScope{{{{"path", "/a/**"}}}, {}};
    set.command_scopes[2] = AccessScope{{{{"path", "/b/**"}}}, {{{"path", "/b/x"}}}};
    set.command_scopes[3] = AccessScope{{{{"path", "/c/**"}}}, {}};
    set.global_scopes["fs"] = AccessScope{{{{"path", "/g/**"}}}, {}};
    auto& grants = set.allowed["plugin:fs|read_file"];
    grants.push_back(local_grant({"main"}, 1));
    grants.push_back(local_grant({"other"}, 3));
    grants.push_back(local_grant({"ma*"}, 2));
    auto d = decide(set, "plugin:fs|read_file", "main", "", Origin::local());
    ASSERT_EQ(d.route, Route::Facility);
    ASSERT_EQ(d.grants.size(), 2u);
    auto scope = call_scope(set, d, "fs");
    const std::vector<ScopeValue> allow = {{{"path", "/a/**"}}, {{"path", "/b/**"}},
                                           {{"path", "/g/**"}}};
    const std::vector<ScopeValue> deny = {{{"path", "/b/x"}}};
    EXPECT_EQ(scope.allow, allow);
    EXPECT_EQ(scope.deny, deny);

    // Window "x" matches no grant, so the refused decision yields an empty scope.
    auto refused = decide(set, "plugin:fs|read_file", "x", "", Origin::local());
    auto none = call_scope(set, refused, "fs");
    EXPECT_TRUE(none.allow.empty());
    EXPECT_TRUE(none.deny.empty());
}

TEST(PermDecision, ScopesHandedToTheFacilities) {
    struct Case {
        std::string name;
        std::size_t allow_entries;
    };
    // write_file gets scope 1 plus the global fs scope, so 2 entries. read_file has no numbered
    // scope, so 1. open_url gets the 4 global address patterns, and window|hide has no global
    // scope, so 0.
    const Case cases[] = {
        {"plugin:fs|write_file", 2},  // scope 1 and the global scope
        {"plugin:fs|mkdir", 2},       // scope 3 and the global scope
        {"plugin:fs|read_file", 1},   // the global scope alone
        {"plugin:opener|open_url", 4},
        {"plugin:window|hide", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(scope_of(c.name).allow.size(), c.allow_entries) << c.name;
}

// ---- globs ----

TEST(PermGlob, Matches) {
    struct Case {
        std::string pattern, text;
        bool match;
    };
    // A glob must match the whole text, and "" matches only "". '?' takes exactly one character.
    // "[!" and "[^" negate a class, a ']' first in a class is literal, and so is a '-' at its end.
    // A backslash makes the next character literal.
    const Case cases[] = {
        {"main", "main", true},      {"main", "mainx", false},     {"main", "xmain", false},
        {"main", "", false},         {"main", "Main", false},      {"", "", true},
        {"", "a", false},            {"*", "", true},              {"*", "anything", true},
        {"m*", "main", true},        {"m*n", "main", true},        {"m*n", "mai", false},
        {"*-*-x", "a-b-c-x", true},  {"*a*a", "aaa", true},        {"*ab", "aab", true},
        {"ma?n", "main", true},      {"ma?n", "man", false},       {"[mn]ain", "nain", true},
        {"[mn]ain", "rain", false},  {"[!m]ain", "main", false},   {"[^m]ain", "rain", true},
        {"w[0-9]", "w7", true},      {"w[0-9]", "wa", false},      {"[]]", "]", true},
        {"[a-]", "-", true},         {"\\*", "*", true},           {"\\*", "x", false},
        {"a\\?", "a?", true},        {"a\\?", "ab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob(c.pattern).matches(c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(PermGlob, LeadingDotMustBeLiteral) {
    struct Case {
        std::string pattern, text;
        bool match;
    };
    // With true as the second argument, a leading '.' must be matched by a literal dot, not by
    // '*', '?' or a class. With false, every case matches.
    const Case cases[] = {
        {"*", ".ssh", false}, {"?ssh", ".ssh", false}, {"[.]ssh", ".ssh", false},
        {".*", ".ssh", true}, {".ssh", ".ssh", true},  {"*", "a.b", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(glob(c.pattern).matches(c.text, true), c.match) << c.pattern << " ~ " << c.text;
        EXPECT_TRUE(glob(c.pattern).matches(c.text, false)) << c.pattern << " ~ " << c.text;
    }
}

TEST(PermGlob, MalformedPatternsFail) {
    // An unclosed class, a trailing backslash, a reversed range and an escape left open inside a
    // class each fail with a non-empty error.
    for (std::string pattern : {"[ab", "[", "[!", "ab\\", "[z-a]", "[a\\"}) {
        std::string error;
        EXPECT_FALSE(Glob::parse(pattern, &error).has_value()) << pattern;
        EXPECT_FALSE(error.empty()) << pattern;
    }
}

// ---- paths ----

TEST(PermPathScope, Normalize) {
    struct Case {
        std::string path;
        std::optional<std::string> normal;
    };
    // Only absolute paths normalize. Repeated slashes and "." vanish, ".." drops the previous
    // component but never climbs above "/", and "..." is an ordinary name. An empty path, a
    // relative path, "~" or a NUL gives nullopt.
    const Case cases[] = {
        {"/", "/"},
        {"/a/b", "/a/b"},
        {"//a///b/", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../..", "/"},
        {"/../etc/passwd", "/etc/passwd"},
        {"/a/.../b", "/a/.../b"},
        {"", std::nullopt},
        {"a/b", std::nullopt},
        {"./a", std::nullopt},
        {"~/a", std::nullopt},
        {std::string("/a\0/b", 5), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.path), c.normal) << c.path;
}

TEST(PermPathScope, AnyPathWithoutAHiddenComponent) {
    struct Case {
        std::string path;
        std::optional<std::string> admitted;
    };
    // The check runs on the normalized path. "/home/u/.ssh/../docs/x" becomes "/home/u/docs/x" and
    // is admitted, while any remaining component that starts with '.', "..." included, is refused.
    const Case cases[] = {
        {"/home/u/docs/report.docx", "/home/u/docs/report.docx"},
        {"/tmp/quz-clipboard/p.png", "/tmp/quz-clipboard/p.png"},
        {"/home/u/a.b/c.d", "/home/u/a.b/c.d"},
        {"//home//u/./docs/", "/home/u/docs"},
        {"/home/u/.ssh/../docs/x", "/home/u/docs/x"},
        {"/home/u/.ssh/id_rsa", std::nullopt},
        {"/home/u/.config", std::nullopt},
        {"/home/u/.../x", std::nullopt},
        {"/home/u/ok/../.ssh/id", std::nullopt},
        {"/home/u/ok/./../../u/.ssh/id", std::nullopt},
        {"~/ok/../.ssh/id", std::nullopt},
        {"docs/report.docx", std::nullopt},
        {"", std::nullopt},
        {std::string("/home/u/a\0/.ssh", 15), std::nullopt},
    };
    const ScopeExtensions none;
    for (std::string command : {"plugin:fs|read_file", "plugin:fs|write_file", "plugin:fs|mkdir",
                                "plugin:fs|remove", "plugin:fs|write_text_file"}) {
        const AccessScope scope = scope_of(command);
        for (const auto& c : cases) {
            // admitted_path returns the normalized form, and path_allowed must agree with whether
            // it returned anything.
            EXPECT_EQ(admitted_path(scope, c.path, none), c.admitted) << command << " " << c.path;
            EXPECT_EQ(path_allowed(scope, c.path, none), c.admitted.has_value());
        }
    }
}

TEST(PermPathScope, PickedAndDroppedPaths) {
    ScopeExtensions picked;
    // allow normalizes its argument, so ".cache//./tool/" is stored as ".cache/tool". Relative and
    // "~" paths are rejected with false.
    ASSERT_TRUE(picked.allow("/home/u/.config/app", ScopeExtensions::Kind::Folder));
    ASSERT_TRUE(picked.allow("/home/u/.cache//./tool/", ScopeExtensions::Kind::Folder));
    ASSERT_TRUE(picked.allow("/home/u/.ssh/id.pub", ScopeExtensions::Kind::File));
    ASSERT_TRUE(picked.allow("/home/u", ScopeExtensions::Kind::Folder));
    EXPECT_FALSE(picked.allow("relative/.secret", ScopeExtensions::Kind::Folder));
    EXPECT_FALSE(picked.allow("~/.secret", ScopeExtensions::Kind::Folder));

    struct Case {
        std::string path;
        bool allowed;
    };
    // A picked folder covers itself and what lies below it, except entries below it that are
    // hidden. A picked file covers exactly that path. The match is by whole components, so "app2"
    // is not inside "app".
    const Case cases[] = {
        {"/home/u/.config/app", true},                // the picked hidden folder itself
        {"/home/u/.config/app/settings.json", true},  // and what it holds
        {"/home/u/.config/app/sub/deep/f", true},
        {"/home/u/.cache/tool/x", true},
        {"/home/u/.config/app/.token", false},  // hidden below the picked folder
        {"/home/u/.config/app/sub/.git/config", false},
        {"/home/u/.config/other", false},
        {"/home/u/.config/app2/f", false},  // shares a prefix, not the folder
        {"/home/u/.config", false},
        {"/home/u/.config/app/../other/f", false},
        {"/home/u/.ssh/id.pub", true},  // a picked file
        {"/home/u/.ssh/id", false},
        {"/home/u/.ssh/id.pub/x", false},
        {"/home/u/.ssh/id.pu", false},
        {"/home/u/.ssh/.pub", false},
        {"/home/u/.bashrc", false},  // the picked home folder opens no hidden entry
        {"relative/.secret", false},
    };
    const AccessScope scope = scope_of("plugin:fs|read_file");
    for (const auto& c : cases) EXPECT_EQ(path_allowed(scope, c.path, picked), c.allowed) << c.path;

    // with nothing granted by pattern, the picked paths alone decide
    const AccessScope empty;
    // With an empty scope, the picked paths alone decide: the picked "/home/u" admits
    // "/home/u/docs/f", and nothing admits "/srv/f".
    EXPECT_TRUE(path_allowed(empty, "/home/u/.config/app/f", picked));
    EXPECT_TRUE(path_allowed(empty, "/home/u/docs/f", picked));
    EXPECT_FALSE(path_allowed(empty, "/srv/f", picked));

    // A picked root folder admits every path without a hidden component.
    ScopeExtensions root;
    root.allow("/", ScopeExtensions::Kind::Folder);
    EXPECT_TRUE(path_allowed(empty, "/", root));
    EXPECT_TRUE(path_allowed(empty, "/srv/f", root));
    EXPECT_FALSE(path_allowed(empty, "/.hidden", root));
    EXPECT_FALSE(path_allowed(empty, "/srv/.hidden/f", root));
}

// The program's own folders (the application-data folder) open like a picked folder: the
// folder's own path may be hidden, nothing below it may; denies still come first.
TEST(PermPathScope, OwnFoldersOpenTheirContentsOnly) {
    // The program's own folders are passed as the fourth argument of path_allowed.
    const std::vector<std::string> own{"/home/u/.local/share/com.quzassistant"};
    const ScopeExtensions none;
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {"/home/u/.local/share/com.quzassistant", true},
        {"/home/u/.local/share/com.quzassistant/auth.json", true},
        {"/home/u/.local/share/com.quzassistant//logs/./a.txt", true},
        {"/home/u/.local/share/com.quzassistant/.hidden/x", false},
        {"/home/u/.local/share/com.quzassistant/logs/.x", false},
        {"/home/u/.local/share/com.quzassistant/../other/x", false},
        {"/home/u/.local/share/com.quzassistant2/x", false},
        {"/home/u/.local/share", false},
        {"/home/u/.local", false},
        {"/home/u/.ssh/id_rsa", false},
        {"/home/u/docs/a.txt", true},  // the pattern's own
    };
    const AccessScope scope = scope_of("plugin:fs|write_text_file");
    for (const auto& c : cases) EXPECT_EQ(path_allowed(scope, c.path, none, own), c.allowed) << c.path;
    // Own folders do not stand in for the scope outside them: with an empty scope,
    // "/home/u/docs/a.txt" is refused.
    EXPECT_FALSE(path_allowed(AccessScope{}, "/home/u/docs/a.txt", none, own));
    // A deny pattern in the scope beats the own folder.
    EXPECT_FALSE(path_allowed(AccessScope{{}, {{{"path", "**/auth.json"}}}},
                              "/home/u/.local/share/com.quzassistant/auth.json", none, own));

    // folder_covers matches whole components, refuses relative folders and refuses hidden names
    // below the folder, even below "/".
    EXPECT_TRUE(folder_covers("/a/.b", "/a/.b/c/d"));
    EXPECT_FALSE(folder_covers("/a/.b", "/a/.bc"));
    EXPECT_FALSE(folder_covers("relative", "relative/x"));
    EXPECT_TRUE(folder_covers("/", "/srv/x"));
    EXPECT_FALSE(folder_covers("/", "/srv/.x"));
}

TEST(PermPathScope, DenyBeatsAllowAndPickedPaths) {
    const AccessScope scope{{{{"path", "**"}}},
                            {{{"path", "/home/u/secret/**"}}, {{"path", "/data/*.key"}}}};
    ScopeExtensions picked;
    picked.allow("/home/u/secret/keep.txt", ScopeExtensions::Kind::File);
    picked.allow("/home/u/secret/.hidden", ScopeExtensions::Kind::Folder);
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {"/home/u/secret", false},
        {"/home/u/secret/a/b", false},
        {"/home/u/secret/keep.txt", false},
        {"/home/u/secret/.hidden/x", false},  // deny patterns match hidden components too
        {"/home/u/docs/../secret/x", false},
        {"/home/u/secrets/x", true},
        {"/data/a.key", false},
        {"/data/.a.key", false},
        {"/data/a.keys", true},
    };
    for (const auto& c : cases) EXPECT_EQ(path_allowed(scope, c.path, picked), c.allowed) << c.path;
}

TEST(PermPathScope, PathPatterns) {
    struct Case {
        std::string pattern, path;
        bool allowed;
    };
    // "**" also matches zero components, so the folder itself passes. Wildcards do not match
    // hidden names, but a hidden name written out in the pattern does.
    const Case cases[] = {
        {"/home/u/docs/**", "/home/u/docs", true},
        {"/home/u/docs/**", "/home/u/docs/a/b", true},
        {"/home/u/docs/**", "/home/u/docs/.a/b", false},
        {"/home/u/docs/**", "/home/u/docsx", false},
        {"/home/u/docs/**", "/home/u", false},
        {"/data/*.txt", "/data/a.txt", true},
        {"/data/*.txt", "/data/.a.txt", false},
        {"/data/*.txt", "/data/x/a.txt", false},
        {"/data/.cfg/*", "/data/.cfg/a", true},  // a hidden name written out is allowed
        {"**/out/*", "/a/b/out/f", true},
        {"**/out/*", "/a/.b/out/f", false},
        {"**", "/", true},
        {"relative/**", "/relative/x", false},  // relative patterns admit nothing
        {"/a/../b/**", "/b/x", false},          // nor do patterns with "." or ".."
        {"/a/[b", "/a/[b", false},              // nor malformed ones
    };
    const ScopeExtensions none;
    for (const auto& c : cases) {
        const AccessScope scope{{{{"path", c.pattern}}}, {}};
        EXPECT_EQ(path_allowed(scope, c.path, none), c.allowed) << c.pattern << " ~ " << c.path;
    }
    // A deny pattern that cannot be parsed makes path_allowed refuse the path.
    const AccessScope broken_deny{{{{"path", "**"}}}, {{{"path", "/a/[b"}}}};
    EXPECT_FALSE(path_allowed(broken_deny, "/x/y", none));
    // An entry under another key, a "path" with a non-string value, and a bare string value each
    // count as no pattern, so nothing is admitted.
    const AccessScope wrong_key{{{{"url", "**"}}, {{"path", 7}}, ScopeValue("**")}, {}};
    EXPECT_FALSE(path_allowed(wrong_key, "/x/y", none));
}

// Eight threads each add 200 folders and check each one at once through covers, so misses must
// stay 0. Afterwards every 37th folder of each thread is checked again from this thread.
TEST(PermPathScope, ExtensionsAreSharedAcrossThreads) {
    ScopeExtensions picked;
    constexpr int kThreads = 8, kEach = 200;
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string folder = "/picked/.t" + std::to_string(t) + "/" + std::to_string(i);
                picked.allow(folder, ScopeExtensions::Kind::Folder);
                if (!picked.covers(folder + "/file")) ++misses;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(misses.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; i += 37)
            EXPECT_TRUE(picked.covers("/picked/.t" + std::to_string(t) + "/" + std::to_string(i)));
}

// ---- addresses ----

TEST(PermUrlScope, OpenerAcceptsMailTelephoneAndWebAddressesOnly) {
    struct Case {
        std::string address;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/page?q=1#x", true},
        {"http://example.com", true},
        {"https://", true},
        {"mailto:someone@example.com", true},
        {"tel:+86-10-1234-5678", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"MailTo:a@b.c", true},
        {"file:///etc/passwd", false},
        {"ftp://example.com/f", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>", false},
        {"app://localhost/index.html", false},
        {"https:example.com", false},
        {"http:/example.com", false},
        {"httpsx://example.com", false},
        {" https://example.com", false},
        {"https://example.com/\n", false},
        {std::string("https://a\0b", 11), false},
        {"/usr/bin/true", false},
        {"", false},
    };
    const AccessScope scope = scope_of("plugin:opener|open_url");
    for (const auto& c : cases) EXPECT_EQ(url_allowed(scope, c.address), c.allowed) << c.address;
}

TEST(PermUrlScope, DenyBeatsAllow) {
    // The deny pattern wins, and it too ignores the case of the scheme.
    const AccessScope scope{{{{"url", "https://*"}}}, {{{"url", "https://evil.example/*"}}}};
    EXPECT_TRUE(url_allowed(scope, "https://good.example/x"));
    EXPECT_FALSE(url_allowed(scope, "https://evil.example/x"));
    EXPECT_FALSE(url_allowed(scope, "HTTPS://evil.example/x"));
}

TEST(PermUrlScope, OnlyTheStarIsAWildcard) {
    struct Case {
        std::string pattern, address;
        bool match;
    };
    const Case cases[] = {
        {"https://a.example/?x", "https://a.example/?x", true},
        {"https://a.example/?x", "https://a.example/yx", false},
        {"https://[ab].example/", "https://a.example/", false},
        {"https://*.example/*", "https://www.example/p", true},
        {"https://*.example/*", "https://www.example.evil/p", false},
        {"*", "anything:at-all", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_pattern_matches(c.pattern, c.address), c.match) << c.pattern << " ~ " << c.address;
}

}  // namespace
