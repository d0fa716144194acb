// The page's shell and plug-in commands that the window shell lets through: the compiled-in
// permission set, the decision on each call, and the path and address scopes that the
// file-system and opener facilities apply to an admitted call.
//
// Everything here is plain data and pure functions, except ScopeExtensions, which the shell
// fills with the paths the user picks or drops and which may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantle::config {

// ---- command names ----

inline constexpr std::string_view kPluginPrefix = "plugin:";

// The shell's own command through which the page collects the messages of its channels. It
// needs no grant, but is answered only for the app's own content.
inline constexpr std::string_view kChannelCommand = "plugin:__vantle|channel";

// The command of the "app" group that reports the window shell's own version.
inline constexpr std::string_view kShellVersionCommand = "shell_version";

// A command name as the page sent it. Plug-in and core commands are "plugin:" + group + "|" +
// command, split at the first "|" after the prefix; every other name is a host command.
struct CommandName {
    enum class Kind { Host, Plugin };
    Kind kind = Kind::Host;
    std::string_view group;    // Plugin: up to the first "|" (all of the rest when there is none)
    std::string_view command;  // Plugin: after the first "|"; empty when there is none
};

// Views into `full_name`, which must outlive the result.
CommandName classify_command(std::string_view full_name);

// "Command <full name> not allowed by the permission set": the answer to a refused call.
std::string not_allowed_message(std::string_view full_name);

// ---- glob patterns over labels ----

// "*" any run of characters, "?" one character, "[abc]", "[a-z]", "[!a]" (or "[^a]") one
// character of (or not of) a class, "\x" the character x. Anything else stands for itself, so
// "main" matches only "main". Works on bytes; window and webview labels are ASCII.
class Glob {
public:
    // Fails on an unterminated class, a reversed range or a trailing "\".
    static std::optional<Glob> parse(std::string_view pattern, std::string* error = nullptr);

    // With `literal_leading_dot`, a text that begins with "." matches only a pattern that begins
    // with a literal "." (used for path components, so "*" never matches a hidden name).
    bool matches(std::string_view text, bool literal_leading_dot = false) const;

    const std::string& pattern() const noexcept { return pattern_; }

private:
    struct Token {
        enum class Kind { Literal, AnyOne, Star, Class } kind = Kind::Literal;
        unsigned char c = 0;
        bool negated = false;
        std::vector<std::pair<unsigned char, unsigned char>> ranges;
    };
    static bool matches_one(const Token& t, unsigned char c);

    std::string pattern_;
    std::vector<Token> tokens_;
};

// ---- the permission set ----

// A JSON-like scope value; every value of this set is a map with one text entry ("path" for
// the file system, "url" for the opener).
using ScopeValue = nlohmann::json;

struct AccessScope {
    std::vector<ScopeValue> allow;
    std::vector<ScopeValue> deny;
};

// Where the calling page's content came from.
struct Origin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string url;  // the page's address; Remote only

    static Origin local() { return {}; }
    static Origin remote(std::string address) { return {Kind::Remote, std::move(address)}; }
    bool is_local() const noexcept { return kind == Kind::Local; }
};

// The context a grant admits: the app's own content (pages served from the embedded asset
// table), or remote pages whose address matches the URL pattern (same syntax as url_allowed).
struct LocalContext {
    friend bool operator==(const LocalContext&, const LocalContext&) = default;
};
struct RemoteContext {
    std::string url_pattern;
    friend bool operator==(const RemoteContext&, const RemoteContext&) = default;
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
    std::optional<std::uint64_t> scope;  // an entry of CommandPermissions::command_scopes
    std::vector<Glob> windows;           // patterns over window labels
    std::vector<Glob> webviews;          // patterns over webview labels
    GrantContext context;
};

using GrantMap = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandPermissions {
    GrantMap allowed;  // full command name -> its grants
    GrantMap denied;   // refused whatever `allowed` says
    std::map<std::uint64_t, AccessScope> command_scopes;             // numbered from 1
    std::map<std::string, AccessScope, std::less<>> global_scopes;  // plug-in name -> scope
    bool app_command_check = false;  // host commands under the same check as plug-in commands
};

// What the window shell's core groups and the plug-ins offer: facility -> its commands,
// sorted. The set is resolved against it: a grant of a command no facility offers is a fault
// of the build.
struct PermissionCatalogues {
    std::map<std::string, std::vector<std::string>, std::less<>> commands;

    bool offers(std::string_view group, std::string_view command) const;
};

PermissionCatalogues make_permission_catalogues();

// The set this program grants, from constants, with every pattern parsed. Fails (nullopt,
// with the reason in `error`) when a pattern does not parse, a grant names a command that the
// catalogues do not offer, or a scope number that has no scope.
std::optional<CommandPermissions> make_command_permissions(const PermissionCatalogues& catalogues,
                                                           std::string* error = nullptr);

// ---- the decision on each call ----

enum class Route {
    Refused,     // answer the call with Decision::refusal; it reaches nothing
    Dispatcher,  // a host command: hand it to the host's dispatcher
    Internal,    // the shell's own channel command
    Facility,    // a core or plug-in command the set admits: hand it over with the grants
};

struct Decision {
    Route route = Route::Refused;
    std::vector<const CommandGrant*> grants;  // the admitting grants; point into the set
    std::string refusal;                      // Refused only: not_allowed_message(full name)
};

// One call from the page: its full command name, the calling window's and webview's labels
// and the calling page's origin.
Decision decide(const CommandPermissions& set, std::string_view full_name,
                std::string_view window_label, std::string_view webview_label,
                const Origin& origin);

// The scope an admitted call carries to its facility: the command scopes named by its grants'
// scope numbers, then the facility's global scope, allow and deny lists each concatenated.
AccessScope call_scope(const CommandPermissions& set, const Decision& decision,
                       std::string_view plugin);

// ---- path and address scopes ----

// Lexical normal form of an absolute path: "." and empty components dropped, ".." removes the
// component before it (at the root it stays at the root), no trailing "/". Relative paths
// (including "~/..."), empty paths and paths holding a NUL byte give nullopt.
std::optional<std::string> normalize_path(std::string_view path);

// The paths the user picked in a dialog or dropped on the window since start. A folder opens
// itself, hidden or not, and everything below it whose path below the folder has no component
// beginning with "."; a file opens exactly that file. Any thread.
class ScopeExtensions {
public:
    enum class Kind { File, Folder };

    // Records a path; false (and nothing recorded) for a path normalize_path refuses. When the
    // shell cannot tell a dropped item's kind, File is the safe choice.
    bool allow(std::string_view path, Kind kind);
    bool covers(std::string_view path) const;

private:
    mutable std::shared_mutex mutex_;
    std::set<std::string, std::less<>> files_;
    std::set<std::string, std::less<>> folders_;
};

// Whether `path` is the folder `folder` itself or lies below it with no component below the
// folder that begins with "."; what the folder's own path holds does not matter. Both are
// normalised first; false when either is not an absolute path.
bool folder_covers(std::string_view folder, std::string_view path);

// Whether the file-system facility may touch `path`, given the call's scope: the path is
// normalised first; then a deny entry that matches refuses it (deny patterns also match hidden
// components); else an allow entry that matches, a picked or dropped path that covers it, or
// one of the program's own folders that covers it (folder_covers: the application-data
// folder, whose own path may hold a hidden component) admits it. In a path pattern "**"
// matches any run of components none of which begins with ".", and other components are
// Globs whose "*" and "?" do not match a leading ".". Patterns are absolute or begin with "**".
// Returns the normalised path, which is the one the facility must operate on.
std::optional<std::string> admitted_path(const AccessScope& scope, std::string_view path,
                                         const ScopeExtensions& picked_or_dropped,
                                         std::span<const std::string> own_folders = {});
bool path_allowed(const AccessScope& scope, std::string_view path,
                  const ScopeExtensions& picked_or_dropped, std::span<const std::string> own_folders = {});

// In a URL pattern "*" stands for any run of characters and everything else for itself; the
// address's scheme is compared in lower case. An address holding a control character never
// matches.
bool url_pattern_matches(std::string_view pattern, std::string_view address);

// Whether the opener may open `address`: a matching "url" entry of the deny list refuses it,
// else a matching one of the allow list admits it.
bool url_allowed(const AccessScope& scope, std::string_view address);

// The facilities' own refusals of an admitted call whose path or address lies outside scope.
std::string path_refused_message(std::string_view path);
std::string url_refused_message(std::string_view address);

}  // namespace vantle::config
