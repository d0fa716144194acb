// Menus: a menu bar of submenus holding custom items (with ids), the platform's predefined
// items and separators. Items may be enabled or disabled later; one callback receives the id
// of every chosen custom item.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/result.hpp"

namespace vantle::shell {

enum class MenuItemKind { Submenu, Custom, Predefined, Check, Icon, Separator };

// The standard actions. On GTK they act on the application's windows and the focused web view.
enum class PredefinedItem {
    About, Hide, HideOthers, ShowAll, Quit, CloseWindow,
    Undo, Redo, Cut, Copy, Paste, SelectAll,
    Fullscreen, Minimize, Maximize, BringAllToFront,
};

struct AboutMetadata {
    std::optional<std::string> name, version, short_version, authors, comments, copyright, license, website,
        website_label, credits;
};

class MenuItem;
using MenuItemPtr = std::shared_ptr<MenuItem>;

class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual MenuItemKind kind() const = 0;
    virtual std::string id() const = 0;
    virtual std::string text() const = 0;
    virtual bool is_enabled() const = 0;
    virtual Status set_enabled(bool enabled) = 0;
    // Predefined items: which one.
    virtual std::optional<PredefinedItem> predefined() const = 0;
    // The key equivalent as the platform shows it, for example "Ctrl+W"; empty when none.
    virtual std::string accelerator() const = 0;
    // Submenus: their entries in order; other items: an empty list.
    virtual Result<std::vector<MenuItemPtr>> items() const = 0;
};

class Menu {
public:
    virtual ~Menu() = default;
    virtual Result<std::vector<MenuItemPtr>> items() const = 0;
};
using MenuPtr = std::shared_ptr<Menu>;

// Creates menu parts. Any thread; the parts are realised on the main thread.
class MenuFactory {
public:
    virtual ~MenuFactory() = default;
    virtual Result<MenuItemPtr> custom_item(std::string id, std::string text, bool enabled) = 0;
    virtual Result<MenuItemPtr> predefined_item(PredefinedItem which, std::optional<std::string> text,
                                                std::optional<AboutMetadata> about = std::nullopt) = 0;
    virtual Result<MenuItemPtr> separator() = 0;
    virtual Result<MenuItemPtr> submenu(std::string text, bool enabled, std::vector<MenuItemPtr> items) = 0;
    virtual Result<MenuPtr> menu(std::vector<MenuItemPtr> items) = 0;
};

}  // namespace vantle::shell
