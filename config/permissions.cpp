// The permission set this program grants, the catalogues it is resolved against, and the
// decision on each call from the page.
#include "permissions.hpp"

#include <algorithm>
#include <span>

namespace vantle::config {
namespace {

using Names = std::span<const std::string_view>;

// One facility's name with a view of its constant command list.
struct Group {
    std::string_view name;
    Names commands;
};

// ---- what this program grants to the main window's own content ----

constexpr std::string_view kGrantApp[] = {
    "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", "version", kShellVersionCommand};
// Every kGrant list must be a subset of the kOffer list of the same group. Otherwise
// make_command_permissions fails. The fs and opener grants here leave out some commands that are
// offered, such as rename and open_path.
constexpr std::string_view kGrantAutostart[] = {"disable", "enable", "is_enabled"};
constexpr std::string_view kGrantDialog[] = {"message", "open", "save"};
constexpr std::string_view kGrantEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kGrantFs[] = {
    "exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "remove", "write", "write_file", "write_text_file"};
constexpr std::string_view kGrantImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kGrantMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view kGrantOpener[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view kGrantPath[] = {"basename", "dirname", "extname", "is_absolute",
                                           "join", "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kGrantResources[] = {"close"};
constexpr std::string_view kGrantTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr std::string_view kGrantUpdater[] = {"check", "download", "download_and_install",
                                              "install"};
constexpr std::string_view kGrantWebview[] = {"get_all_webviews", "internal_toggle_devtools",
                                              "webview_position", "webview_size"};
constexpr std::string_view kGrantWindow[] = {
    "activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
    "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "minimize", "monitor_from_point", "outer_position",
    "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "show",
    "start_dragging", "theme", "title"};

// Each group's commands become one grant apiece, keyed "plugin:" + group + "|" + command.
constexpr Group kGranted[] = {
    {"app", kGrantApp},         {"autostart", kGrantAutostart}, {"dialog", kGrantDialog},
    {"event", kGrantEvent},     {"fs", kGrantFs},               {"image", kGrantImage},
    {"menu", kGrantMenu},       {"opener", kGrantOpener},       {"path", kGrantPath},
    {"resources", kGrantResources}, {"tray", kGrantTray},       {"updater", kGrantUpdater},
    {"webview", kGrantWebview}, {"window", kGrantWindow},
};

// The file-system commands whose grant names a command scope.
struct Scoped {
    std::string_view command;
    // The number must be a key of CommandPermissions::command_scopes, which
    // make_command_permissions fills with keys 1 to 4.
    std::uint64_t scope;
};
// Only these fs commands receive a command scope. The other granted fs commands carry only the fs
// global scope.
constexpr Scoped kFsScoped[] = {
    {"open", 1}, {"write", 1}, {"write_file", 1}, {"write_text_file", 2}, {"mkdir", 3},
    {"remove", 4}};

// This pattern has no wildcard characters, so the grants admit only the window labelled exactly
// "main".
constexpr std::string_view kGrantWindowPattern = "main";

// ---- what the shell's core groups and the plug-ins offer ----

constexpr std::string_view kOfferApp[] = {
    "bundle_type", "default_window_icon", "hide", "identifier", "name", "register_listener",
    "remove_listener", "set_theme", kShellVersionCommand, "show", "supports_multiple_windows",
    "version"};
constexpr std::string_view kOfferAutostart[] = {"disable", "enable", "is_enabled"};
constexpr std::string_view kOfferDialog[] = {"message", "open", "save"};
constexpr std::string_view kOfferEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kOfferFs[] = {
    "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
    "read_dir", "read_file", "read_text_file", "read_text_file_lines",
    "read_text_file_lines_next", "remove", "rename", "seek", "stat", "truncate", "write",
    "write_file", "write_text_file"};
constexpr std::string_view kOfferImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kOfferMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::string_view kOfferOpener[] = {"open_path", "open_url", "reveal_item_in_dir"};
constexpr std::string_view kOfferPath[] = {"basename", "dirname", "extname", "is_absolute",
                                           "join", "normalize", "resolve", "resolve_directory"};
constexpr std::string_view kOfferResources[] = {"close"};
constexpr std::string_view kOfferTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr std::string_view kOfferUpdater[] = {"check", "download", "download_and_install",
                                              "install"};
constexpr std::string_view kOfferWebview[] = {
    "create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
    "reparent", "set_webview_focus", "set_webview_position", "set_webview_size", "webview_close",
    "webview_position", "webview_size"};
constexpr std::string_view kOfferWindow[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
    "set_always_on_top", "set_decorations", "set_focus", "set_fullscreen", "set_max_size",
    "set_min_size", "set_position", "set_resizable", "set_size", "set_title", "show",
    "start_dragging", "theme", "title", "unmaximize"};

// The order of the lists does not matter, because make_permission_catalogues sorts each one.
constexpr Group kOffered[] = {
    {"app", kOfferApp},         {"autostart", kOfferAutostart}, {"dialog", kOfferDialog},
    {"event", kOfferEvent},     {"fs", kOfferFs},               {"image", kOfferImage},
    {"menu", kOfferMenu},       {"opener", kOfferOpener},       {"path", kOfferPath},
    {"resources", kOfferResources}, {"tray", kOfferTray},       {"updater", kOfferUpdater},
    {"webview", kOfferWebview}, {"window", kOfferWindow},
};

// The deny list is left empty.
AccessScope allow_only(std::vector<ScopeValue> allow) { return AccessScope{std::move(allow), {}}; }

// This builds a map of the form {"path": pattern}, which is the shape entry_text reads.
ScopeValue path_value(const char* pattern) { return ScopeValue{{"path", pattern}}; }
ScopeValue url_value(const char* pattern) { return ScopeValue{{"url", pattern}}; }

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// A local grant admits only local pages. A remote grant admits only remote pages whose URL matches
// its pattern, under the same rules as url_allowed.
bool context_admits(const GrantContext& context, const Origin& origin) {
    if (std::holds_alternative<LocalContext>(context)) return origin.is_local();
    return !origin.is_local() &&
           url_pattern_matches(std::get<RemoteContext>(context).url_pattern, origin.url);
}

// An empty pattern list matches no label.
bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [label](const Glob& g) { return g.matches(label); });
}

// Steps 3 and 4 of the decision: the denied map, then the admitting grants.
Decision check(const CommandPermissions& set, std::string_view full_name,
               std::string_view window_label, std::string_view webview_label,
               const Origin& origin, Route admitted_route) {
    Decision d;
    // A name listed in `denied` skips the grant search entirely, so it ends up refused even if it
    // also has grants.
    if (set.denied.find(full_name) == set.denied.end()) {
        if (auto it = set.allowed.find(full_name); it != set.allowed.end()) {
            // A grant admits when its context fits and either its window patterns or its webview
            // patterns match. Every admitting grant is kept, as a pointer into `set`, so the set
            // must outlive the Decision.
            for (const CommandGrant& grant : it->second) {
                if (context_admits(grant.context, origin) &&
                    (any_matches(grant.windows, window_label) ||
                     any_matches(grant.webviews, webview_label)))
                    d.grants.push_back(&grant);
            }
        }
    }
    if (d.grants.empty()) {
        d.route = Route::Refused;
        d.refusal = not_allowed_message(full_name);
    } else {
        d.route = admitted_route;
    }
    return d;
}

}  // namespace

CommandName classify_command(std::string_view full_name) {
    // A name without the prefix is a host command, and both of its views are left empty.
    if (!full_name.starts_with(kPluginPrefix)) return CommandName{CommandName::Kind::Host, {}, {}};
    std::string_view rest = full_name.substr(kPluginPrefix.size());
    std::size_t bar = rest.find('|');
    // With no "|", the group is all of the rest. "plugin:fs|read_file" splits into "fs" and
    // "read_file".
    if (bar == std::string_view::npos) return CommandName{CommandName::Kind::Plugin, rest, {}};
    return CommandName{CommandName::Kind::Plugin, rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string not_allowed_message(std::string_view full_name) {
    return "Command " + std::string(full_name) + " not allowed by the permission set";
}

// std::less<> lets a string_view look up string keys directly, without building a string.
bool PermissionCatalogues::offers(std::string_view group, std::string_view command) const {
    auto it = commands.find(group);
    // The binary search relies on each list having been sorted by make_permission_catalogues.
    return it != commands.end() &&
           std::binary_search(it->second.begin(), it->second.end(), command, std::less<>{});
}

PermissionCatalogues make_permission_catalogues() {
    PermissionCatalogues catalogues;
    for (const Group& group : kOffered) {
        auto& list = catalogues.commands[std::string(group.name)];
        list.assign(group.commands.begin(), group.commands.end());
        // Sorted here so that offers() can use a binary search.
        std::sort(list.begin(), list.end());
    }
    return catalogues;
}

std::optional<CommandPermissions> make_command_permissions(const PermissionCatalogues& catalogues,
                                                           std::string* error) {
    CommandPermissions set;

    // All four command scopes allow "**", meaning any absolute path with no hidden component. The
    // actual limit therefore comes from what a grant's scope names and from the deny lists.
    set.command_scopes[1] = allow_only({path_value("**")});
    set.command_scopes[2] = allow_only({path_value("**")});
    set.command_scopes[3] = allow_only({path_value("**")});
    set.command_scopes[4] = allow_only({path_value("**")});

    set.global_scopes["fs"] = allow_only({path_value("**")});
    set.global_scopes["opener"] = allow_only(
        {url_value("mailto:*"), url_value("tel:*"), url_value("http://*"), url_value("https://*")});

    std::string why;
    // The window pattern is parsed once and copied into every grant.
    auto window = Glob::parse(kGrantWindowPattern, &why);
    if (!window) {
        fail(error, why);
        return std::nullopt;
    }

    for (const Group& group : kGranted) {
        for (std::string_view command : group.commands) {
            // Checking against the catalogues turns a grant of an unoffered command into a failure
            // at build time instead of a grant that is never used.
            if (!catalogues.offers(group.name, command)) {
                fail(error, "granted command " + std::string(group.name) + "|" +
                                std::string(command) + " is not offered by any facility");
                return std::nullopt;
            }
            CommandGrant grant;
            // The grants have no webview patterns, so only the window label can admit a call.
            grant.windows.push_back(*window);
            // Every grant is local, so no remote page is admitted by any plug-in grant.
            grant.context = LocalContext{};
            if (group.name == "fs") {
                // Each command appears at most once in kFsScoped, so at most one scope number is
                // assigned.
                for (const Scoped& s : kFsScoped)
                    if (s.command == command) grant.scope = s.scope;
            }
            // Ensures call_scope never meets a scope number that has no entry.
            if (grant.scope && !set.command_scopes.contains(*grant.scope)) {
                fail(error, "grant of " + std::string(command) + " names the missing scope " +
                                std::to_string(*grant.scope));
                return std::nullopt;
            }
            std::string full = std::string(kPluginPrefix) + std::string(group.name) + "|" +
                               std::string(command);
            // A command listed twice would gain a second grant here rather than replacing the
            // first.
            set.allowed[std::move(full)].push_back(std::move(grant));
        }
    }
    // With this off, local host commands go straight to the dispatcher in decide().
    set.app_command_check = false;
    return set;
}

Decision decide(const CommandPermissions& set, std::string_view full_name,
                std::string_view window_label, std::string_view webview_label,
                const Origin& origin) {
    // A name without the plug-in prefix is classified as a host command.
    if (classify_command(full_name).kind == CommandName::Kind::Host) {
        // 1. Host commands: the app's own content reaches the dispatcher unchecked unless the
        //    app-command check is on; any other origin needs a grant, which no host command has.
        if (origin.is_local() && !set.app_command_check) return Decision{Route::Dispatcher, {}, {}};
        // Non-local callers, or any caller once the check is on, go through `allowed`. Every key
        // there carries the plug-in prefix, so the result is Refused.
        return check(set, full_name, window_label, webview_label, origin, Route::Dispatcher);
    }
    // 2. The shell's channel command needs no grant; it only ever serves the app's own content.
    if (full_name == kChannelCommand) {
        // The channel command is recognised by its exact full name, before any lookup in
        // `allowed`.
        if (origin.is_local()) return Decision{Route::Internal, {}, {}};
        return Decision{Route::Refused, {}, not_allowed_message(full_name)};
    }
    // 3. and 4.
    return check(set, full_name, window_label, webview_label, origin, Route::Facility);
}

// The scope is built only from the grants already recorded in the decision.
AccessScope call_scope(const CommandPermissions& set, const Decision& decision,
                       std::string_view plugin) {
    AccessScope out;
    // A refused call carries an empty scope, which admits no path and no address.
    if (decision.route == Route::Refused) return out;
    auto add = [&out](const AccessScope& scope) {
        out.allow.insert(out.allow.end(), scope.allow.begin(), scope.allow.end());
        out.deny.insert(out.deny.end(), scope.deny.begin(), scope.deny.end());
    };
    for (const CommandGrant* grant : decision.grants) {
        // Grants without a scope number contribute nothing from command_scopes.
        if (!grant->scope) continue;
        if (auto it = set.command_scopes.find(*grant->scope); it != set.command_scopes.end())
            add(it->second);
    }
    // For example, an admitted write_text_file call gets "**" from command scope 2 plus "**" from
    // the fs global scope. The duplicate does no harm, because allow entries are tried in turn and
    // the first match admits.
    if (auto it = set.global_scopes.find(plugin); it != set.global_scopes.end()) add(it->second);
    return out;
}

}  // namespace vantle::config
