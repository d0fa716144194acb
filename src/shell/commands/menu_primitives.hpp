// What a backend offers the page's menu commands: menu parts it makes and changes, menus of
// them, a pop-up and the menu bar. The rules (arguments, resource ids, answers, errors) live in
// menu_commands.cpp; a backend implements these and nothing more.
//
// Threads: the commands call every primitive inside MenuPrimitives::run(), on the thread the
// backend's widgets live on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/icons.hpp"
#include "src/shell/menu.hpp"
#include "src/shell/result.hpp"

namespace vantle::shell::commands {

// A key combination as the page writes it ("CmdOrCtrl+Shift+N"): Command and Control both
// mean the platform's command key. `key` is one lower-case character or a key name as written
// ("F11", "Delete", "+").
struct Accelerator {
    bool control = false, shift = false, alt = false, super = false;
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

// The combination `text` names; nothing when a modifier is unknown or no key follows.
std::optional<Accelerator> parse_accelerator(std::string_view text);

// One entry of a menu: an item, a check or icon item, a submenu, a predefined item or a
// separator.
class MenuPart : public MenuItem {
public:
    virtual void set_text(const std::string& text) = 0;
    virtual bool is_checked() const = 0;
    virtual void set_checked(bool checked) = 0;  // check items; others ignore it
    // Nothing removes the key; false when this platform has no such key.
    virtual bool set_accelerator(const std::optional<Accelerator>& accelerator) = 0;
    // Icon items; nothing shows none.
    virtual void set_icon(const config::Picture* icon) = 0;
    // A choice of this item goes to `chosen` instead of the application's menu handler.
    virtual void set_on_chosen(std::function<void(const std::string& id)> chosen) = 0;
    // Submenus: their entries. insert() is false past the end or for a part of another backend.
    virtual std::vector<std::shared_ptr<MenuPart>> children() const = 0;
    virtual bool insert(std::size_t position, std::shared_ptr<MenuPart> part) = 0;
    virtual std::shared_ptr<MenuPart> remove_at(std::size_t position) = 0;
};
using MenuPartPtr = std::shared_ptr<MenuPart>;

// A menu: the entries of a menu bar or a pop-up.
class MenuBar : public Menu {
public:
    virtual std::vector<MenuPartPtr> parts() const = 0;
    virtual bool insert(std::size_t position, MenuPartPtr part) = 0;
    virtual MenuPartPtr remove_at(std::size_t position) = 0;
};
using MenuBarPtr = std::shared_ptr<MenuBar>;

// What making a menu of parts, or installing a menu, fails with when a part or the menu was
// made by another backend.
inline constexpr const char* kPartOfAnotherBackend = "a menu part of another backend";
inline constexpr const char* kMenuOfAnotherBackend = "a menu of another backend";

class MenuPrimitives {
public:
    virtual ~MenuPrimitives() = default;
    // Runs `body` where the parts live and returns once it has run.
    virtual void run(const std::function<void()>& body) = 0;
    // `kind`: Custom, Check or Icon.
    virtual MenuPartPtr item(MenuItemKind kind, std::string id, std::string text, bool enabled) = 0;
    // Fails with kPartOfAnotherBackend when an entry is not one of these primitives' parts.
    virtual Result<MenuPartPtr> submenu(std::string text, bool enabled, std::vector<MenuPartPtr> items) = 0;
    // `text`: nothing for the platform's own.
    virtual MenuPartPtr predefined(PredefinedItem which, std::optional<std::string> text,
                                   std::optional<AboutMetadata> about) = 0;
    virtual MenuPartPtr separator() = 0;
    virtual MenuBarPtr menu(std::vector<MenuPartPtr> items) = 0;
    // Shows the menu (or the submenu's entries) as a pop-up at the pointer.
    virtual void popup(const MenuBarPtr& menu) = 0;
    virtual void popup_submenu(const MenuPartPtr& submenu) = 0;
    // Makes `menu` the menu bar; the one it replaces, nothing when none or not a menu of these
    // primitives.
    virtual Result<MenuBarPtr> install(const MenuBarPtr& menu) = 0;
    virtual MenuBarPtr installed() = 0;
};

// Where the pictures an icon argument names come from. Pictures are straight-alpha RGBA.
struct RgbaPicture {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
    config::Picture view() const { return {rgba, width, height}; }
};

class IconSource {
public:
    virtual ~IconSource() = default;
    // The picture the window holds under this image resource id; nothing when none.
    virtual std::optional<RgbaPicture> held(std::string_view window, std::uint32_t rid) = 0;
    // A file's bytes, when the file-system scope admits the path.
    virtual Result<std::vector<std::uint8_t>> read(const std::string& path) = 0;
    // A picture file (PNG, JPEG, ... what the platform reads).
    virtual Result<RgbaPicture> decode(const std::vector<std::uint8_t>& bytes) = 0;
};

}  // namespace vantle::shell::commands
