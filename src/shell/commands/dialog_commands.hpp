// The rules of the page's "dialog" commands, against a backend's dialogs.
//
//   plugin:dialog|message {message, title?, kind?: "info"|"warning"|"error", okLabel?}
//       -> true once the box is closed (the page need not wait)
//   plugin:dialog|open {title?, multiple?, directory?, defaultPath?, filters?: [{name, extensions}]}
//       -> a path, a list of paths (multiple) or null (cancelled)
//   plugin:dialog|save {title?, defaultPath?, filters?} -> a path or null
//
// What the user picks opens the file-system scope for it.
//
// File names are bytes; the page gets text. A chosen path that is not UTF-8 reaches the page
// with each ill-formed part as one U+FFFD (utf8::to_valid), while the scope opens the path as it
// really is. The page can show that text, but it names another path, which was not chosen: a
// file-system call with it finds no such file (or, where the scope admits it anyway, works on
// that other path) and never reaches the chosen one. Nothing is guessed back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/bridge.hpp"

namespace vantle::shell::commands {

enum class MessageKind { Info, Warning, Error };

struct MessageBox {
    std::string window;  // the label of the window it belongs to (may be gone)
    std::string message, title, ok_label;
    MessageKind kind = MessageKind::Info;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;  // "*.png", ...
};

enum class ChooserAction { OpenFiles, OpenFolder, Save };

struct FileChooser {
    std::string window;
    ChooserAction action = ChooserAction::OpenFiles;
    std::string title;
    bool multiple = false;       // never for Save
    bool confirm_overwrite = false;
    std::optional<std::string> folder;  // where it starts
    std::optional<std::string> name;    // the name a save starts with
    std::vector<FileFilter> filters;
};

// The backend's dialogs. Both show and return at once (any thread); the answer comes later,
// exactly once, on the main thread.
class DialogSystem {
public:
    virtual ~DialogSystem() = default;
    virtual void message(MessageBox box, std::function<void()> closed) = 0;
    // The chosen paths, or nothing when cancelled.
    virtual void choose(FileChooser chooser, std::function<void(std::optional<std::vector<std::string>>)> chosen) = 0;
};

// Opens the file-system scope for a path the user picked or dropped (and for where it leads).
void remember_picked(config::ScopeExtensions& picked, const std::string& path, bool folder);

// `product_name` titles a message box the page gives no title; `ok_label` labels its button.
struct DialogTexts {
    std::string product_name;
    std::string ok_label;
};

void add_dialog_commands(Facilities& facilities, std::shared_ptr<DialogSystem> dialogs,
                         std::shared_ptr<config::ScopeExtensions> picked, DialogTexts texts);

}  // namespace vantle::shell::commands
