// The opener ("plugin:opener|<command>"): addresses to the system's handlers, items to the
// file manager.
//
// | command            | arguments                          | result |
// |--------------------|------------------------------------|--------|
// | open_url           | {url, with?}                       | null   |
// | reveal_item_in_dir | {paths: [absolute path]} or {path} | null   |
//
// - open_url opens only an address the call's scope admits; any other fails with
//   "forbidden address: <url> is outside the allowed scope" and reaches nothing. `with`
//   names the application to use by its desktop-entry id ("org.gnome.Epiphany", with or
//   without ".desktop"); without it the system's default handler for the scheme opens it.
// - reveal_item_in_dir shows existing items, given as absolute paths, in the file manager.
//   Each path takes the file system's scope (the fs plug-in's scope, the picked or dropped
//   paths and the application's data folder), checked as written and where it leads, as
//   plugin:fs|exists checks it; a path outside it is refused with "forbidden path: <path> is
//   outside the allowed scope" before anything looks at the disk, so the answer is the same
//   whether it exists or not. A path that is relative fails as an invalid argument; one in
//   scope that does not exist fails the whole call. Nothing is shown unless every path passes.
#include <algorithm>

#include "src/shell/facilities/common.hpp"
#include "src/shell/facilities/facilities.hpp"
#include "src/shell/facilities/scoped_path.hpp"

namespace vantle::shell::facilities {
namespace {

using Shared = std::shared_ptr<Invoke>;

bool desktop_id(std::string_view id) {
    return !id.empty() && id.size() <= 255 && id[0] != '.' && id[0] != '-' &&
           id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
               std::string_view::npos;
}

}  // namespace

void add_opener_commands(Facilities& facilities, OpenerDeps deps) {
    auto shared = std::make_shared<const OpenerDeps>(std::move(deps));

    facilities.add("plugin:opener|open_url", [shared](const Shared& call, const config::AccessScope& scope) {
        auto url = detail::text_arg(*call, "url");
        if (!url) return;
        std::optional<std::string> with;
        if (const Json* w = detail::member(call->args(), "with")) {
            if (!w->is_string() || !desktop_id(w->get_ref<const std::string&>()))
                return call->reject(invalid_args_message(call->name(), "with", "expected an application's desktop-entry id"));
            with = w->get<std::string>();
        }
        if (!config::url_allowed(scope, *url)) return call->reject(config::url_refused_message(*url));
        if (!shared->open_uri) return call->reject("failed to open " + *url + ": no handler");
        detail::run_async(call, [call, shared, url = *url, with] {
            if (auto opened = shared->open_uri(url, with); !opened)
                return call->reject("failed to open " + url + ": " + opened.error().message);
            call->resolve(nullptr);
        });
    });

    facilities.add("plugin:opener|reveal_item_in_dir", [shared](const Shared& call, const config::AccessScope&) {
        std::vector<std::string> paths;
        const Json* many = detail::member(call->args(), "paths");
        const Json* one = detail::member(call->args(), "path");
        if (many && many->is_array() && !many->empty() &&
            std::all_of(many->begin(), many->end(), [](const Json& p) { return p.is_string(); }))
            paths = many->get<std::vector<std::string>>();
        else if (!many && one && one->is_string())
            paths.push_back(one->get<std::string>());
        else
            return call->reject(invalid_args_message(call->name(), many ? "paths" : "path",
                                          "expected a path or a non-empty array of paths"));
        for (const auto& path : paths)
            if (!config::normalize_path(path))
                return call->reject(invalid_args_message(call->name(), many ? "paths" : "path", "expected absolute paths"));
        if (!shared->reveal_items) return call->reject("failed to reveal the items: no file manager");
        detail::run_async(call, [call, shared, paths = std::move(paths)]() mutable {
            const PathGate gate(fs_global_scope(call->app()), shared->picked_or_dropped.get(), call->app());
            // Every path is checked before any is looked at, so that a refusal never depends
            // on what exists.
            std::vector<Walk> walks;
            for (const auto& path : paths) {
                std::string refusal;
                auto walk = gate.check(path, true, &refusal);
                if (!walk) return call->reject(refusal);
                walks.push_back(std::move(*walk));
            }
            for (std::size_t i = 0; i < paths.size(); ++i) {
                if (!walks[i].reached() || !walks[i].exists)
                    return call->reject("failed to reveal " + paths[i] + ": it does not exist");
                paths[i] = *config::normalize_path(paths[i]);
            }
            if (auto shown = shared->reveal_items(paths); !shown)
                return call->reject("failed to reveal the items: " + shown.error().message);
            call->resolve(nullptr);
        });
    });
}

}  // namespace vantle::shell::facilities
