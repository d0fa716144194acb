// The rules of the page's "dialog" commands.
#include "src/shell/commands/dialog_commands.hpp"

#include <filesystem>

#include "config/utf8.hpp"
#include "src/shell/facilities/common.hpp"

namespace vantle::shell::commands {
namespace {

using facilities::detail::member;

// An absent or non-string member gives nullopt, so a numeric title falls back to the default like
// a missing one.
std::optional<std::string> optional_text(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool flag_arg(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    // Only the JSON boolean true counts; the text "true" does not.
    return value && *value == true;
}

MessageKind kind_arg(const Json& args) {
    const std::string kind = optional_text(args, "kind").value_or("info");
    // Any unknown or missing kind shows as Info.
    return kind == "warning" ? MessageKind::Warning : kind == "error" ? MessageKind::Error : MessageKind::Info;
}

// Filters that are no object are passed over, as are extensions that are no text.
std::vector<FileFilter> filters_arg(const Json& args) {
    std::vector<FileFilter> filters;
    const Json* list = member(args, "filters");
    if (!list || !list->is_array()) return filters;
    for (const auto& f : *list) {
        if (!f.is_object()) continue;
        // A filter without a name gets an empty one; the extension "png" becomes the pattern
        // "*.png".
        FileFilter filter{optional_text(f, "name").value_or(""), {}};
        if (const Json* extensions = member(f, "extensions"); extensions && extensions->is_array())
            for (const auto& ext : *extensions)
                if (ext.is_string()) filter.patterns.push_back("*." + ext.get<std::string>());
        filters.push_back(std::move(filter));
    }
    return filters;
}

FileChooser chooser_arg(const Invoke& call, bool save) {
    const Json& args = call.args();
    FileChooser c;
    c.window = call.window_label();
    // "directory" is ignored for a save, which is always a Save chooser.
    c.action = save ? ChooserAction::Save : flag_arg(args, "directory") ? ChooserAction::OpenFolder : ChooserAction::OpenFiles;
    c.title = optional_text(args, "title").value_or("");
    // Multiple selection is forced off for a save, whatever the page asked.
    c.multiple = !save && flag_arg(args, "multiple");
    c.confirm_overwrite = save;
    if (auto start = optional_text(args, "defaultPath")) {
        // A folder starts there; a file starts in its folder and, for a save, with its name.
        std::filesystem::path p(*start);
        std::error_code ec;
        // A path that does not exist is not a directory (the error is swallowed), so it is treated
        // as a file. "/home/u/report.txt" starts in "/home/u", named "report.txt" for a save; a
        // bare "report.txt" has no parent and sets no folder.
        if (std::filesystem::is_directory(p, ec)) c.folder = p.string();
        else {
            if (p.has_parent_path()) c.folder = p.parent_path().string();
            if (save) c.name = p.filename().string();
        }
    }
    c.filters = filters_arg(args);
    return c;
}

// Runs an answer; nothing it throws leaves the backend's callback: the call is rejected
// instead.
template <class F>
void answering(Invoke& call, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        call.reject(std::string("command ") + call.name() + " failed: " + e.what());
    } catch (...) {
        call.reject(std::string("command ") + call.name() + " failed");
    }
}

}  // namespace

void remember_picked(config::ScopeExtensions& picked, const std::string& path, bool folder) {
    const auto kind = folder ? config::ScopeExtensions::Kind::Folder : config::ScopeExtensions::Kind::File;
    // The path is allowed exactly as the dialog gave it, and also under its resolved form when
    // that differs.
    picked.allow(path, kind);
    std::error_code ec;
    // canonical fails for a path that does not exist yet, such as a new save target, so only the
    // path as given is allowed then.
    auto resolved = std::filesystem::canonical(path, ec);
    if (!ec && resolved.string() != path) picked.allow(resolved.string(), kind);
}

void add_dialog_commands(Facilities& facilities, std::shared_ptr<DialogSystem> dialogs,
                         std::shared_ptr<config::ScopeExtensions> picked, DialogTexts texts) {
    facilities.add("plugin:dialog|message", [dialogs, texts](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        auto message = optional_text(call->args(), "message");
        // Only `message` is required; the title and button label fall back to DialogTexts.
        if (!message) {
            call->reject(invalid_args_message(call->name(), "message", "expected a string"));
            return;
        }
        MessageBox box{call->window_label(), *message, optional_text(call->args(), "title").value_or(texts.product_name),
                       optional_text(call->args(), "okLabel").value_or(texts.ok_label), kind_arg(call->args())};
        // The call is answered with true only once the box is closed, on the dialog system's
        // callback.
        dialogs->message(std::move(box), [call] { answering(*call, [&] { call->resolve(true); }); });
    });

    // Shared by open and save; `multiple` and `folder` are read out before the chooser is moved
    // into the backend.
    auto chooser = [dialogs, picked](const std::shared_ptr<Invoke>& call, bool save) {
        FileChooser c = chooser_arg(*call, save);
        const bool multiple = c.multiple, folder = c.action == ChooserAction::OpenFolder;
        dialogs->choose(std::move(c), [call, picked, multiple, folder](std::optional<std::vector<std::string>> chosen) {
            answering(*call, [&] {
                // A cancelled dialog leaves the answer null.
                Json answer = nullptr;
                if (chosen) {
                    Json paths = Json::array();
                    for (const auto& path : *chosen) {
                        // The scope opens the path as the dialog returned it; the page gets a
                        // repaired copy.
                        remember_picked(*picked, path, folder);
                        paths.push_back(utf8::to_valid(path));
                    }
                    if (multiple) answer = std::move(paths);
                    else if (!paths.empty()) answer = paths[0];
                }
                call->resolve(std::move(answer));
            });
        });
    };
    facilities.add("plugin:dialog|open", [chooser](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        chooser(call, false);
    });
    facilities.add("plugin:dialog|save", [chooser](const std::shared_ptr<Invoke>& call, const config::AccessScope&) {
        chooser(call, true);
    });
}

}  // namespace vantle::shell::commands
